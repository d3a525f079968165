// What `init` does with the payment fingerprints of a database it upgrades: untouched orders of the
// unframed rule move to the framed one (once), changed ones keep reporting as tampered, and without its
// key file a database holding fingerprinted orders is refused unless a new key is asked for.
#include "host/database_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/call_command.h"
#include "host/scratch_folder.h"
#include "model/payment_fingerprint.h"
#include "model/unframed_fingerprint.h"
#include "platform/connection.h"
#include "platform/fingerprint_key.h"
#include "platform/recordset.h"

namespace tallo::host {
namespace {

namespace fs = std::filesystem;

// Each test starts as a new process of the tool does: no key file set or in the environment.
class InitFingerprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(FingerprintKey::kEnvironmentVariable);
    FingerprintKey::SetKeyFile("");
  }
  void TearDown() override { FingerprintKey::SetKeyFile(""); }

  // Runs T-SQL on the database outside any call; returns the first result's rows, columns joined by '|'.
  static std::vector<std::string> Rows(const std::string& db, const std::string& sql) {
    auto connection = Connection::Create();
    connection->Open(SqliteConnectString(db));
    std::shared_ptr<Recordset> rs = connection->Execute(sql);
    std::vector<std::string> rows;
    if (rs->State() == ado::kStateOpen) {
      for (; !rs->Eof(); rs->MoveNext()) {
        std::string row;
        for (int i = 0; i < rs->FieldCount(); ++i) {
          const Variant v = rs->Fields(i).Value();
          row += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : ToText(v));
        }
        rows.push_back(row);
      }
    }
    connection->Close();
    return rows;
  }

  // An order inserted directly, with the fingerprint that the unframed rule gives its stored row.
  static int32_t AddUnframedOrder(const std::string& db, const std::string& rec_bank, const std::string& amount) {
    auto connection = Connection::Create();
    connection->Open(SqliteConnectString(db));
    connection->Execute(
        "INSERT INTO t_BK_Payment (FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecBranch,FRecName,FAmt,"
        "FCurrency,FPreparerID) VALUES (1,'0200001009000012345','6222','" + rec_bank + "','Branch','Payee'," +
        amount + ",'CNY',1)");
    const int32_t id = ToI4(connection->Execute("SELECT MAX(FInterID) FROM t_BK_Payment")->Fields(0).Value());
    const auto row = connection->Execute("SELECT * FROM t_BK_Payment WHERE FInterID=" + std::to_string(id));
    connection->Execute("UPDATE t_BK_Payment SET FHashCode='" + model::UnframedHashCodeForUpgrade(*row) +
                        "' WHERE FInterID=" + std::to_string(id));
    connection->Close();
    return id;
  }

  // VerifyPayment as `tallo-bank call` runs it.
  static bool Verified(const std::string& db, int32_t id) {
    CallOptions options;
    options.db_path = db;
    options.method = "Tallo_Bank.Info.VerifyPayment";
    options.parameters = "{\"PaymentID\":" + std::to_string(id) + "}";
    std::ostringstream out, err;
    EXPECT_EQ(RunCallCommand(options, out, err), kCallSucceeded) << out.str() << err.str();
    return nlohmann::json::parse(out.str()).value("result", false);
  }

  static std::string Fingerprints(const std::string& db) {
    std::string all;
    for (const std::string& row : Rows(db, "SELECT FInterID,FHashCode FROM t_BK_Payment ORDER BY FInterID")) {
      all += row + "\n";
    }
    return all;
  }
};

TEST_F(InitFingerprintTest, MovesOnlyTheUntouchedOrdersOfTheUnframedRuleAndOnlyOnce) {
  ScratchFolder folder("upgrade");
  const std::string db = (folder.path() / "bank.db").string();
  ASSERT_TRUE(InitializeDatabase(db, false).key_created);

  const int32_t untouched = AddUnframedOrder(db, "Bank 1", "100");
  const int32_t amount_changed = AddUnframedOrder(db, "Bank 2", "200");
  Rows(db, "UPDATE t_BK_Payment SET FAmt=201 WHERE FInterID=" + std::to_string(amount_changed));
  const int32_t not_fingerprinted = AddUnframedOrder(db, "Bank 3", "300");
  Rows(db, "UPDATE t_BK_Payment SET FHashCode=NULL WHERE FInterID=" + std::to_string(not_fingerprinted));
  const int32_t foreign = AddUnframedOrder(db, "Bank 4", "400");
  Rows(db, "UPDATE t_BK_Payment SET FHashCode='0000' WHERE FInterID=" + std::to_string(foreign));
  // Made under the framed rule already, as Create makes them now.
  const int32_t framed = AddUnframedOrder(db, "Bank 5", "500");
  {
    auto connection = Connection::Create();
    connection->Open(SqliteConnectString(db));
    const auto row = connection->Execute("SELECT * FROM t_BK_Payment WHERE FInterID=" + std::to_string(framed));
    connection->Execute("UPDATE t_BK_Payment SET FHashCode='" + model::HashCodeFromRecord(*row) +
                        "' WHERE FInterID=" + std::to_string(framed));
    connection->Close();
  }
  EXPECT_FALSE(Verified(db, untouched));
  const std::string before = Fingerprints(db);

  FingerprintKey::SetKeyFile("");
  const SetupReport report = InitializeDatabase(db, false);
  EXPECT_FALSE(report.key_created);
  EXPECT_EQ(report.fingerprinted_orders, 4);
  EXPECT_EQ(report.orders_refingerprinted, 1);
  const std::map<int32_t, bool> expected = {
      {untouched, true}, {amount_changed, false}, {not_fingerprinted, false}, {foreign, false}, {framed, true}};
  for (const auto& [id, verifies] : expected) EXPECT_EQ(Verified(db, id), verifies) << "order " << id;
  // Only the untouched order's fingerprint changed.
  const std::string after = Fingerprints(db);
  std::istringstream b(before), a(after);
  for (std::string lb, la; std::getline(b, lb) && std::getline(a, la);) {
    EXPECT_EQ(lb == la, la.rfind(std::to_string(untouched) + "|", 0) != 0) << lb << " / " << la;
  }

  FingerprintKey::SetKeyFile("");
  EXPECT_EQ(InitializeDatabase(db, false).orders_refingerprinted, 0);
  EXPECT_EQ(Fingerprints(db), after);
}

// The tool built beside the test binaries.
fs::path ToolPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tallo-bank"; }

struct ToolRun {
  int exit_code;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool with `environment` ("NAME=value ...", or empty) and no key file of the test's own.
ToolRun RunTool(const ScratchFolder& folder, const std::string& arguments, const std::string& environment = {}) {
  const fs::path out = folder.path() / "out.txt", err = folder.path() / "err.txt";
  const std::string command = "env -u " + std::string(FingerprintKey::kEnvironmentVariable) + " " + environment +
                              " '" + ToolPath().string() + "' " + arguments + " >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

TEST_F(InitFingerprintTest, RefusesANewKeyOverFingerprintedOrdersUnlessAskedTo) {
  ScratchFolder folder("key");
  ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
  const std::string db = (folder.path() / "bank.db").string();
  const fs::path key = KeyFileBeside(db), kept = folder.path() / "kept.key";
  const std::string on_db = "--db '" + db + "'";
  ASSERT_EQ(RunTool(folder, "init " + on_db + " --demo").exit_code, 0);
  // With no order fingerprinted yet, a lost key is simply made again.
  fs::remove(key);
  ASSERT_EQ(RunTool(folder, "init " + on_db).exit_code, 0);
  ASSERT_TRUE(fs::exists(key));

  // Created from values in forms the builder converts; it verifies from birth.
  ToolRun created = RunTool(
      folder, "call " + on_db + " Tallo_Bank.Update.Create '{\"Properties\":{\"FPayAcntID\":\"007\","
              "\"FPayAcntNumber\":\"0200001009000012345\",\"FRecAcntNumber\":\"6222\",\"FRecBank\":\"Bank 9\","
              "\"FRecBranch\":\"Branch\",\"FRecName\":\"Payee\",\"FAmt\":\"100.00\",\"FCurrency\":\"CNY\","
              "\"FPreparerID\":1}}'");
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  const std::string id = std::to_string(nlohmann::json::parse(created.out)["result"].get<int>());
  const std::string verify = "call " + on_db + " Tallo_Bank.Info.VerifyPayment '{\"PaymentID\":" + id + "}'";
  EXPECT_EQ(RunTool(folder, verify).out, "{\"result\":true}\n");

  fs::rename(key, kept);
  ToolRun refused = RunTool(folder, "init " + on_db);
  EXPECT_EQ(refused.exit_code, 1);
  for (const char* part : {"fingerprint key file is missing", "report as tampered", "TALLO_FINGERPRINT_KEY_FILE",
                           "--new-fingerprint-key"}) {
    EXPECT_NE(refused.err.find(part), std::string::npos) << part << ": " << refused.err;
  }
  EXPECT_NE(refused.err.find(key.string()), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(key));

  // The key named in the environment is the one in force, and the order still verifies under it.
  ToolRun with_env = RunTool(folder, "init " + on_db, std::string(FingerprintKey::kEnvironmentVariable) + "='" +
                                                          kept.string() + "'");
  EXPECT_EQ(with_env.exit_code, 0) << with_env.err;
  EXPECT_FALSE(fs::exists(key));
  EXPECT_EQ(RunTool(folder, verify, std::string(FingerprintKey::kEnvironmentVariable) + "='" + kept.string() + "'").out,
            "{\"result\":true}\n");

  ToolRun forced = RunTool(folder, "init " + on_db + " --new-fingerprint-key");
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(forced.out.find("(created)"), std::string::npos) << forced.out;
  EXPECT_NE(forced.err.find("no longer verify"), std::string::npos) << forced.err;
  EXPECT_TRUE(fs::exists(key));
  EXPECT_EQ(RunTool(folder, verify).out, "{\"result\":false}\n");
}

}  // namespace
}  // namespace tallo::host
