// A second process that treats a whitelist file as the mail filter service does, for the
// data layer's multi-process tests, told what to do over standard input, one command a
// line, answering one line each:
//
//   open <path> <multi|exclusive>   -> "opened" | "error <code> <message>"
//   insert <first> <count>          adds pairs s<n>@mail.org / rcpt@here.net in lower case
//                                   -> "inserted <count>"
//   touch <first> <count>           sets DOZO_LASTHIT of those pairs to now -> "touched <rows>"
//   close                           -> "closed"
//   exit                            (or end of input)
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "support/CommandLoop.h"

namespace {

std::string Sender(int32_t n) { return "s" + std::to_string(n) + "@mail.org"; }

}  // namespace

int main() {
  std::unique_ptr<TABSDatabase> database;
  std::unique_ptr<TABSQuery> query;
  auto run = [&](const std::string& sql, int32_t n) {
    query->SetSQLText(sql);
    query->Params().ParamByName("Sender").SetAsString(Sender(n));
    query->ExecSQL();
    return query->RowsAffected();
  };
  testing_support::RunCommandLoop(
      [&](std::istringstream& command, const std::string& verb) {
        if (verb == "open") {
          std::string path, mode;
          command >> path >> mode;
          database = std::make_unique<TABSDatabase>();
          database->SetDatabaseName("Service");
          database->SetDatabaseFileName(path);
          database->SetSilentMode(true);
          database->SetMultiUser(mode == "multi");
          database->SetExclusive(mode == "exclusive");
          database->Open();
          query = std::make_unique<TABSQuery>();
          query->SetDatabaseName("Service");
          testing_support::AnswerLine("opened");
        } else if (verb == "insert" || verb == "touch") {
          int32_t first = 0, count = 0;
          command >> first >> count;
          int64_t rows = 0;
          for (int32_t n = first; n < first + count; ++n) {
            rows += verb == "insert"
                        ? run("INSERT INTO DOZO VALUES (:Sender, 'rcpt@here.net', CURRENT_TIMESTAMP)", n)
                        : run("UPDATE DOZO SET DOZO_LASTHIT = CURRENT_TIMESTAMP WHERE DOZO_SENDER_EMAIL = :Sender", n);
          }
          testing_support::AnswerLine((verb == "insert" ? "inserted " : "touched ") + std::to_string(rows));
        } else if (verb == "close") {
          query.reset();
          database.reset();
          testing_support::AnswerLine("closed");
        }
      },
      true);
  return 0;
}
