// A second process for the multi-user tests: opens a database, connects sessions and
// takes or releases table and record locks as told over standard input, one command a
// line, answering one line each (lock waits are short, so a lock in the way is answered
// at once):
//
//   open <path> <multi|single>             -> "opened <readonly 0|1>" | "error <code>"
//   connect                                -> "session <id>" | "error <code>"
//   disconnect <session>                   -> "ok" | "error <code>"
//   lock <session> <type> <table>          -> "locked" | "busy" | "error <code>"
//   unlock <session> <type> <table>        -> "ok" | "error <code>"
//   lockrecord <session> <table> <page> <slot>   -> "locked" | "busy" | "error <code>"
//   unlockrecord <session> <table> <page> <slot> -> "ok" | "missing" | "error <code>"
//   readonly                               -> "readonly <0|1>"
//   slots                                  -> "slots" followed by the locked slot ids
//   exit                                   (or end of input)
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/types/ABSExcept.h"
#include "support/CommandLoop.h"

namespace {

constexpr uint32_t kPause = 2;
constexpr int32_t kTries = 2;

void Answer(const std::string& text) { std::cout << text << std::endl; }

class Session {
 public:
  void Open(const std::string& path, bool multiUser) {
    FManager = std::make_unique<TABSDiskPageManager>();
    FManager->SetLockRetry(3, 1);
    bool repair = false;
    bool readOnly = false;
    FManager->OpenDatabaseFile(path, {}, multiUser, false, repair, readOnly);
    FInternals = std::make_unique<TABSDatabaseInternals>(*FManager);
    FInternals->Open(multiUser);
    FMultiUser = multiUser;
  }

  TABSDatabaseInternals& Internals() { return *FInternals; }
  bool MultiUser() const { return FMultiUser; }

  // The locks file of a table, opened once.
  TABSTableLocksFile& Table(const std::string& name) {
    auto found = FTables.find(name);
    if (found != FTables.end()) return *found->second;
    FInternals->TableList().Load();
    auto file = std::make_unique<TABSTableLocksFile>(*FManager);
    file->Open(FInternals->TableList().FindTable(name).LocksStartPageNo);
    return *FTables.emplace(name, std::move(file)).first->second;
  }

 private:
  std::unique_ptr<TABSDiskPageManager> FManager;
  std::unique_ptr<TABSDatabaseInternals> FInternals;
  std::map<std::string, std::unique_ptr<TABSTableLocksFile>> FTables;
  bool FMultiUser = true;
};

void Run(Session& session, std::istringstream& command, const std::string& verb) {
  if (verb == "open") {
    std::string path, mode;
    command >> path >> mode;
    session.Open(path, mode == "multi");
    Answer(std::string("opened ") + (session.Internals().ReadOnly() ? "1" : "0"));
    return;
  }
  if (verb == "connect") {
    Answer("session " + std::to_string(session.Internals().AddSession(session.MultiUser())));
    return;
  }
  if (verb == "disconnect") {
    int32_t id = -1;
    command >> id;
    session.Internals().RemoveSession(id);
    Answer("ok");
    return;
  }
  if (verb == "readonly") {
    Answer(std::string("readonly ") + (session.Internals().ReadOnly() ? "1" : "0"));
    return;
  }
  if (verb == "slots") {
    std::string text = "slots";
    TABSActiveSessionsFile& sessions = session.Internals().SessionsFile();
    for (int32_t slot = 0; slot < sessions.MaxConnections(); ++slot) {
      if (sessions.IsSlotLocked(slot)) text += " " + std::to_string(slot);
    }
    Answer(text);
    return;
  }
  TABSDatabaseTableLockManager& locks = *session.Internals().LockManager();
  int32_t id = -1;
  if (verb == "lock" || verb == "unlock") {
    int type = 0;
    std::string table;
    command >> id >> type >> table;
    TABSTableLocksFile& file = session.Table(table);
    if (verb == "lock") {
      Answer(locks.LockTable(id, uint8_t(type), false, kPause, kTries, file) ? "locked" : "busy");
    } else {
      locks.UnlockTable(id, uint8_t(type), false, false, file);
      Answer("ok");
    }
    return;
  }
  if (verb == "lockrecord" || verb == "unlockrecord") {
    std::string table;
    int32_t page = 0;
    uint32_t slot = 0;
    command >> id >> table >> page >> slot;
    TABSTableLocksFile& file = session.Table(table);
    const TABSRecordID record{page, uint16_t(slot)};
    if (verb == "lockrecord") {
      Answer(locks.LockRecord(id, file, kPause, kTries, record) ? "locked" : "busy");
    } else {
      Answer(locks.UnlockRecord(id, file, record) ? "ok" : "missing");
    }
    return;
  }
  Answer("unknown " + verb);
}

}  // namespace

int main() {
  Session session;
  testing_support::RunCommandLoop(
      [&session](std::istringstream& command, const std::string& verb) { Run(session, command, verb); });
  return 0;
}
