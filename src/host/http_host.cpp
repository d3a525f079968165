#include "host/http_host.h"

#include "host/internal/http_library.h"

#if TALLO_HTTP_SERVER

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "engine/sqlite/sqlite_engine.h"
#include "host/call_descriptor.h"
#include "host/database_setup.h"
#include "host/internal/rpc_service.h"
#include "host/method_call.h"
#include "host/internal/rpc_metrics.h"
#include "host/internal/worker_pool.h"
#include "platform/connection.h"
#include "platform/error.h"
#include "platform/fingerprint_key.h"

namespace tallo::host {

namespace {

constexpr const char* kJson = "application/json";

[[noreturn]] void Refuse(std::string description) {
  throw Error(errors::kInvalidProcedureCall, "tallo-bank", std::move(description));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool ValidLanguage(const std::string& language) {
  if (language.empty() || language.size() > 16) return false;
  for (char c : language) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ValidIdempotencyKey(const std::string& key) {
  if (key.empty() || key.size() > 255) return false;
  for (char c : key)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "HTTP error";
  }
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Hands httplib's connections to the host's pool, which outlives the queue object httplib makes and
// deletes around each listen.
class PoolQueue final : public httplib::TaskQueue {
 public:
  explicit PoolQueue(internal::WorkerPool& pool) : pool_(pool) {}
  void enqueue(std::function<void()> fn) override { pool_.Submit(std::move(fn)); }
  void shutdown() override { pool_.Shutdown(); }

 private:
  internal::WorkerPool& pool_;
};

// The server with its listening socket in reach: the library listens with a backlog of 5, which a burst
// of connecting callers overflows (their connections then stall for a second or fail), so the host
// listens again on the bound socket with the system's limit.
// Only SO_REUSEADDR, so that a restart can bind while old connections linger in TIME_WAIT. The
// library's default adds SO_REUSEPORT, under which a second host binds the same port and the system
// splits the callers between the two (and their databases) without a word.
void ExclusiveSocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

template <class Base>
class ListeningServer final : public Base {
 public:
  using Base::Base;
  bool WidenBacklog() { return ::listen(this->svr_sock_, SOMAXCONN) == 0; }
};

}  // namespace

struct HttpHost::Impl {
  Impl(HostSettings s, TokenStore t, const std::vector<MethodEntry>& m, std::ostream* l)
      : settings(std::move(s)), tokens(std::move(t)), methods(m), log(l), metrics(m) {}

  void Log(const std::string& line) {
    if (!log) return;
    std::lock_guard lock(log_mutex);
    *log << line << '\n';
    log->flush();
  }

  // The caller's grant, or nullptr after filling `res` with the 401 answer.
  const TokenGrant* Authenticate(const httplib::Request& req, httplib::Response& res) const {
    const std::string header = req.get_header_value("Authorization");
    const TokenGrant* grant = nullptr;
    if (StartsWithNoCase(header, "Bearer ")) {
      std::string_view token(header);
      token.remove_prefix(7);
      while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
      while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
      if (!token.empty()) grant = tokens.Authenticate(token);
    }
    if (!grant) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Bearer realm=\"tallo-bank\"");
      res.set_content(internal::ErrorBody(internal::kUnauthenticated, "Unauthorized: a valid bearer token is required"),
                      kJson);
    }
    return grant;
  }

  void HandleRpc(const httplib::Request& req, httplib::Response& res, bool transaction) {
    internal::RpcCaller caller;
    caller.grant = Authenticate(req, res);
    if (!caller.grant) return;
    const auto bad_request = [&](const std::string& message) {
      res.status = 400;
      res.set_content(internal::ErrorBody(internal::kInvalidRequest, message), kJson);
    };
    if (req.has_header("Tallo-Language")) {
      caller.language = req.get_header_value("Tallo-Language");
      if (!ValidLanguage(caller.language))
        return bad_request("Invalid Request: Tallo-Language must be 1 to 16 letters, digits, '-' or '_'");
    }
    if (req.has_header("Idempotency-Key")) {
      caller.idempotency_key = req.get_header_value("Idempotency-Key");
      if (!ValidIdempotencyKey(caller.idempotency_key))
        return bad_request("Invalid Request: an Idempotency-Key is 1 to 255 visible ASCII characters");
      caller.request_digest = Sha256Hex(req.path + "\n" + req.body);
    }
    caller.peer_address = req.remote_addr;
    internal::RpcReply reply =
        transaction ? service->HandleTransaction(caller, req.body) : service->HandleCalls(caller, req.body);
    res.status = reply.status;
    if (reply.replayed) res.set_header("Idempotent-Replayed", "true");
    if (!reply.body.empty()) res.set_content(reply.body, kJson);
  }

  bool DatabaseAnswers() {
    try {
      std::shared_ptr<Connection> connection = Connection::Create();
      connection->Open(connect_string);
      connection->Execute("Select 1");
      connection->Close();
      return true;
    } catch (const Error& e) {
      Log("tallo-bank serve: health check: the database failed with error " + std::to_string(e.number()));
      return false;
    }
  }

  int64_t IdleDatabaseConnections() const {
    if (settings.db_path.empty()) return -1;
    auto* engine = dynamic_cast<engine::SqliteEngine*>(FindEngine(engine::kSqliteProvider).get());
    return engine ? static_cast<int64_t>(engine->IdleConnectionCount(settings.db_path)) : -1;
  }

  void Routes() {
    server->Post("/rpc", [this](const httplib::Request& req, httplib::Response& res) { HandleRpc(req, res, false); });
    server->Post("/rpc/transaction",
                 [this](const httplib::Request& req, httplib::Response& res) { HandleRpc(req, res, true); });
    server->Get("/rpc/methods", [this](const httplib::Request& req, httplib::Response& res) {
      if (Authenticate(req, res)) res.set_content(service->MethodList(), kJson);
    });
    server->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
      const char* status = stopping ? "stopping" : DatabaseAnswers() ? "ok" : "unavailable";
      res.status = std::string_view(status) == "ok" ? 200 : 503;
      res.set_content(std::string("{\"status\":\"") + status + "\"}", kJson);
    });
    server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(metrics.Render(pool->Snapshot(), IdleDatabaseConnections()), "text/plain; version=0.0.4");
    });
    server->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      std::string message = std::to_string(res.status) + " " + Reason(res.status);
      int code = internal::kInvalidRequest;
      if (res.status == 413) {
        code = internal::kTooLarge;
        message = "Request body larger than " + std::to_string(settings.max_body_bytes) + " bytes";
      }
      res.set_content(internal::ErrorBody(code, message), kJson);
      return httplib::Server::HandlerResponse::Handled;
    }));
    server->set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
      Log("tallo-bank serve: internal error while answering " + req.path);
      res.status = 500;
      res.set_content(internal::ErrorBody(internal::kInternalError, "Internal error"), kJson);
    });
    server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      metrics.RecordResponse(res.status);
      if (!settings.access_log) return;
      Log(UtcNow() + " " + req.remote_addr + ":" + std::to_string(req.remote_port) + " \"" + req.method + " " +
          req.path + "\" " + std::to_string(res.status) + " in=" + std::to_string(req.body.size()) +
          " out=" + std::to_string(res.body.size()));
    });
  }

  HostSettings settings;
  TokenStore tokens;
  const std::vector<MethodEntry>& methods;
  std::ostream* log;
  std::mutex log_mutex;
  internal::RpcMetrics metrics;
  std::string connect_string;
  std::unique_ptr<internal::RpcService> service;
  std::unique_ptr<internal::WorkerPool> pool;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_ended{false};
  int port = 0;
};

HttpHost::HttpHost(HostSettings settings, TokenStore tokens, const std::vector<MethodEntry>& methods, std::ostream* log)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(tokens), methods, log)) {}

HttpHost::~HttpHost() {
  RequestStop();
  Wait();
}

int HttpHost::Start() {
  Impl& s = *impl_;
  if (s.server) Refuse("the host has already started");
  CheckHostSettings(s.settings);
  RegisterCallables();

  if (!s.settings.db_path.empty()) RequireExistingDatabase(s.settings.db_path);
  if (!s.settings.fingerprint_key_file.empty()) {
    FingerprintKey::SetKeyFile(s.settings.fingerprint_key_file);
  } else if (!s.settings.db_path.empty()) {
    UseFingerprintKeyFor(s.settings.db_path);
  }
  if (FingerprintKey::ConfiguredPath().empty()) {
    s.Log("tallo-bank serve: no fingerprint key file; methods that fingerprint payments will fail");
  } else {
    FingerprintKey::Verify();
  }

  s.connect_string =
      s.settings.db_path.empty() ? s.settings.connect_string : DescriptorConnectString(s.settings.db_path);
  DescriptorFields base = DescribeDatabase(s.connect_string, 0, "chs");
  BuildDescriptor(base);  // refuses a connect string that no descriptor can carry, before any call
  s.service = std::make_unique<internal::RpcService>(s.methods, std::move(base), s.settings.max_batch,
                                                     s.settings.idempotency_retention, s.metrics, s.log);

  std::function<bool()> widen_backlog;
  if (s.settings.tls_cert_file.empty()) {
    auto server = std::make_unique<ListeningServer<httplib::Server>>();
    widen_backlog = [raw = server.get()] { return raw->WidenBacklog(); };
    s.server = std::move(server);
  } else {
    auto server = std::make_unique<ListeningServer<httplib::SSLServer>>(s.settings.tls_cert_file.c_str(),
                                                                        s.settings.tls_key_file.c_str());
    if (!server->is_valid()) Refuse("cannot use the TLS certificate " + s.settings.tls_cert_file + " with its key");
    widen_backlog = [raw = server.get()] { return raw->WidenBacklog(); };
    s.server = std::move(server);
  }
  s.pool = std::make_unique<internal::WorkerPool>(s.settings.threads, s.settings.queue);
  s.server->new_task_queue = [&s] { return new PoolQueue(*s.pool); };
  s.server->set_payload_max_length(s.settings.max_body_bytes);
  s.server->set_read_timeout(s.settings.read_timeout);
  s.server->set_write_timeout(s.settings.write_timeout);
  s.server->set_keep_alive_timeout(static_cast<time_t>(s.settings.keep_alive_timeout.count()));
  s.server->set_keep_alive_max_count(s.settings.keep_alive_max);
  s.server->set_tcp_nodelay(true);
  s.server->set_socket_options(ExclusiveSocketOptions);
  s.Routes();

  errno = 0;
  if (s.settings.port == 0) {
    s.port = s.server->bind_to_any_port(s.settings.address);
    if (s.port < 0) s.port = 0;
  } else if (s.server->bind_to_port(s.settings.address, s.settings.port)) {
    s.port = s.settings.port;
  }
  if (s.port == 0 || !widen_backlog()) {
    const int cause = errno;
    s.pool->Shutdown();
    std::string message = "cannot listen on " + s.settings.address + ":" + std::to_string(s.settings.port);
    if (cause == EADDRINUSE) {
      message += ": the address is already in use (is another tallo-bank serve listening there?)";
    } else if (cause != 0) {
      message += std::string(": ") + std::strerror(cause);
    }
    Refuse(message);
  }
  s.listener = std::thread([&s] {
    s.server->listen_after_bind();
    s.listen_ended = true;
  });
  // A stop asked for before the server runs would be lost; wait until it does.
  while (!s.server->is_running() && !s.listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s.port;
}

void HttpHost::RequestStop() {
  Impl& s = *impl_;
  if (s.stopping.exchange(true)) return;
  if (s.server) s.server->stop();
}

void HttpHost::Wait() {
  Impl& s = *impl_;
  if (s.listener.joinable()) s.listener.join();
  if (s.pool) s.pool->Shutdown();
}

int HttpHost::port() const { return impl_->port; }

}  // namespace tallo::host

#else  // a build without the HTTP library

#include "platform/error.h"

namespace tallo::host {

struct HttpHost::Impl {};

HttpHost::HttpHost(HostSettings, TokenStore, const std::vector<MethodEntry>&, std::ostream*) {}
HttpHost::~HttpHost() = default;

int HttpHost::Start() {
  throw Error(errors::kInvalidProcedureCall, "tallo-bank",
              "This build has no HTTP server: tallo_host must link cpp-httplib (pkg-config cpp-httplib)");
}
void HttpHost::RequestStop() {}
void HttpHost::Wait() {}
int HttpHost::port() const { return 0; }

}  // namespace tallo::host

#endif
