#include "host/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "host/http_host.h"
#include "host/method_table.h"
#include "host/token_store.h"
#include "platform/error.h"

namespace tallo::host {

int RunServeCommand(const HostSettings& settings, std::ostream& out, std::ostream& log) {
  CheckHostSettings(settings);
  if (settings.tokens_file.empty())
    throw Error(errors::kInvalidProcedureCall, "tallo-bank", "serve needs --tokens (or \"tokens\"): the tokens file");
  TokenStore tokens = TokenStore::Load(settings.tokens_file);

  // Every thread the host starts inherits this mask, so the stop signals reach only the sigwait below
  // and never interrupt a call.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  HttpHost host(settings, std::move(tokens), MethodTable(), &log);
  const int port = host.Start();
  const std::string address =
      settings.address.find(':') != std::string::npos ? "[" + settings.address + "]" : settings.address;
  out << "tallo-bank serve: listening on " << (settings.tls_cert_file.empty() ? "http" : "https") << "://" << address
      << ":" << port << std::endl;

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  log << "tallo-bank serve: " << (signal_number == SIGTERM ? "SIGTERM" : "SIGINT")
      << ": no new connections; finishing the calls under way" << std::endl;
  host.RequestStop();
  host.Wait();
  log << "tallo-bank serve: stopped" << std::endl;
  return 0;
}

int RunTokenCommand(const TokenOptions& options, std::ostream& out, std::ostream& err) {
  TokenGrant grant{options.user_id, options.methods};
  NewToken made = GenerateToken();
  nlohmann::ordered_json entry = TokenEntry(made.digest, grant);
  TokenStore::FromJson(nlohmann::json::parse(nlohmann::ordered_json{{"tokens", {entry}}}.dump()));  // as the host reads it
  if (!options.add_to.empty()) {
    AddTokenEntry(options.add_to, entry);
    out << made.token << std::endl;
    err << "tallo-bank token: added its digest to " << options.add_to
        << "; the token is shown only now and is not stored anywhere" << std::endl;
    return 0;
  }
  out << made.token << "\n" << entry.dump() << std::endl;
  err << "tallo-bank token: the first line is the token, shown only now; the second goes into the tokens file"
      << std::endl;
  return 0;
}

}  // namespace tallo::host
