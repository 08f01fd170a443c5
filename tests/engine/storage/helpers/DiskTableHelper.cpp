// A second process for the disk table tests: opens a database in multi-user mode and
// changes or reads table T as told over standard input, one command a line, answering
// one line each:
//
//   open <path> [hang]         -> "opened <session> <repair 0|1>" | "error <code>"
//                                 hang: after "arm", the next page written by a commit
//                                 stops the process inside the commit ("hanging")
//   arm                        -> "armed"
//   insert <count>             -> "inserted <first id> <last id>": rows "H<k>" with
//                                 RowData(k), k counting on from 1
//   update <id>                -> "updated": the row gets name "U<id>" and RowData(-id)
//   delete <id>                -> "deleted"
//   churn <rounds>             -> "churned": per round two inserts, then the oldest row
//                                 of the churn deleted
//   count                      -> "count <n>"
//   ids                        -> "ids" and the ids of every row in physical order
//   exit                       (or end of input)
#include <unistd.h>

#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/storage/support/DiskTableTestSupport.h"
#include "support/CommandLoop.h"

namespace {

using disk_table_test::TestCursor;
using disk_table_test::TestDatabase;

void Answer(const std::string& text) { testing_support::AnswerLine(text); }

// Stops the process right after a commit has written its first page: the file is then
// left in the middle of the commit.
class HangingPageManager : public TABSDiskPageManager {
 public:
  explicit HangingPageManager(const bool& armed) : FArmed(armed) {}
  void WritePage(TABSPage& page) override {
    TABSDiskPageManager::WritePage(page);
    if (!FArmed) return;
    Answer("hanging");
    for (;;) pause();
  }

 private:
  const bool& FArmed;
};

class Writer {
 public:
  void Open(const std::string& path, bool hang) {
    TABSDiskDatabaseData::TPageManagerFactory factory;
    if (hang) factory = [this] { return std::make_unique<HangingPageManager>(FArmed); };
    FDatabase = std::make_unique<TestDatabase>(path, true, false, factory);
    FCursor = std::make_unique<TestCursor>(*FDatabase);
    Answer("opened " + std::to_string(FDatabase->Session.SessionID()) + " " +
           (FDatabase->Result.NeedsRepair ? "1" : "0"));
  }

  TABSRecordID InsertOne() {
    ++FLastKey;
    return FCursor->Insert("H" + std::to_string(FLastKey), FLastKey, disk_table_test::RowData(FLastKey));
  }

  int32_t IdAt(const TABSRecordID& recordID) { return FCursor->ToRow(FCursor->ReadRecord(recordID)).ID; }

  TABSRecordID Find(int32_t id) {
    for (const auto& [recordID, row] : FCursor->ReadAllWithIDs()) {
      if (row.ID == id) return recordID;
    }
    throw EABSException(20143, "Record not found");
  }

  void Run(std::istringstream& command, const std::string& verb) {
    if (verb == "open") {
      std::string path, mode;
      command >> path >> mode;
      Open(path, mode == "hang");
    } else if (verb == "arm") {
      FArmed = true;
      Answer("armed");
    } else if (verb == "insert") {
      int32_t count = 0;
      command >> count;
      int32_t first = -1, last = -1;
      for (int32_t i = 0; i < count; ++i) {
        last = IdAt(InsertOne());
        if (first < 0) first = last;
      }
      Answer("inserted " + std::to_string(first) + " " + std::to_string(last));
    } else if (verb == "update") {
      int32_t id = 0;
      command >> id;
      Answer(FCursor->Update(Find(id), "U" + std::to_string(id), disk_table_test::RowData(-id)) ? "updated"
                                                                                               : "refused");
    } else if (verb == "delete") {
      int32_t id = 0;
      command >> id;
      Answer(FCursor->Delete(Find(id)) ? "deleted" : "refused");
    } else if (verb == "churn") {
      int32_t rounds = 0;
      command >> rounds;
      std::deque<TABSRecordID> churned;
      for (int32_t round = 0; round < rounds; ++round) {
        churned.push_back(InsertOne());
        churned.push_back(InsertOne());
        if (!FCursor->Delete(churned.front())) throw EABSException(20148, "churn delete refused");
        churned.pop_front();
      }
      Answer("churned");
    } else if (verb == "count") {
      Answer("count " + std::to_string(FCursor->Table.GetRecordCountForCursor(FCursor->State)));
    } else if (verb == "ids") {
      std::string text = "ids";
      for (const auto& row : FCursor->ReadAll()) text += " " + std::to_string(row.ID);
      Answer(text);
    } else {
      Answer("unknown " + verb);
    }
  }

 private:
  bool FArmed = false;
  int32_t FLastKey = 0;
  std::unique_ptr<TestDatabase> FDatabase;
  std::unique_ptr<TestCursor> FCursor;
};

}  // namespace

int main() {
  Writer writer;
  testing_support::RunCommandLoop(
      [&writer](std::istringstream& command, const std::string& verb) { writer.Run(command, verb); }, true);
  return 0;
}
