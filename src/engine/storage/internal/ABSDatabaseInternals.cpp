// Creating, opening and closing a database's internal structures, and the rules by which
// sessions of one process take slots in the shared sessions file.
#include "engine/storage/internal/ABSDatabaseInternals.h"

#include <algorithm>
#include <mutex>

#include "engine/types/ABSExcept.h"

// References the page manager only; the sessions file, directory and table list stay closed until
// Open.
TABSDatabaseInternals::TABSDatabaseInternals(TABSDiskPageManager& pageManager)
    : FPageManager(pageManager), FSystemDirectory(pageManager), FSessionsFile(pageManager), FTableList(pageManager) {}

// Close may raise from UnlockAllSlots, and a destructor must not throw, so every failure is
// swallowed here.
TABSDatabaseInternals::~TABSDatabaseInternals() {
  try {
    Close();
  } catch (...) {
    // The handles go with the process at the latest, and the slots with them.
  }
}

// Every write goes through the system session and is committed once at the end; any failure rolls
// the whole session back, so no partial set of structures is left behind.
void TABSDatabaseInternals::CreateStructures(TABSDiskPageManager& pageManager, int32_t maxConnections) {
  try {
    TABSSystemDirectory directory(pageManager);
    directory.Create();
    TABSActiveSessionsFile sessions(pageManager);
    const int32_t sessionsStartPageNo = sessions.Create(maxConnections);
    TABSTableListFile tableList(pageManager);
    const int32_t tableListStartPageNo = tableList.Create();
    // The directory entries need the start pages returned by the two Create calls, which is why
    // they come after them; Open later finds the files through FindEntry.
    directory.AddEntry(kABSDirectoryEntrySessions, sessionsStartPageNo);
    directory.AddEntry(kABSDirectoryEntryTableList, tableListStartPageNo);
    directory.Write();
    pageManager.CommitSession(kABSSystemSessionID);
  } catch (...) {
    pageManager.RollbackSession(kABSSystemSessionID);
    throw;
  }
}

void TABSDatabaseInternals::CreateDatabase(const std::string& fileName, const TABSPassword& password,
                                           uint16_t pageCountInExtent, uint16_t pageSize, int32_t maxConnections) {
  TABSDiskPageManager pageManager;
  pageManager.CreateDatabaseFile(fileName, password, pageCountInExtent, pageSize);
  CreateStructures(pageManager, maxConnections);
  pageManager.Close();
  pageManager.CloseDatabaseFile();
}

void TABSDatabaseInternals::Open(bool multiUser) {
  std::lock_guard guard(FCriticalSection);
  // Opening again first drops the lock manager and any files already open.
  CloseFiles();
  try {
    FSystemDirectory.Open();
    FSessionsFile.Open(FSystemDirectory.FindEntry(kABSDirectoryEntrySessions));
    FTableList.Open(FSystemDirectory.FindEntry(kABSDirectoryEntryTableList));
    FTableList.Load();
    FRequestedMultiUser = multiUser;
    // Both conditions must hold: asking for multi-user on a page manager that does not share the
    // file gives single-user sessions.
    FMultiUser = multiUser && FPageManager.MultiUser();
    FReadOnly = false;
    FSingleUserHolder = false;
    // The lock manager keeps one lock list per slot id, 0 to MaxConnections-1.
    FLockManager = std::make_unique<TABSDatabaseTableLockManager>(FPageManager, FSessionsFile.MaxConnections(),
                                                                  FMultiUser);
  } catch (...) {
    CloseFiles();
    throw;
  }
}

void TABSDatabaseInternals::CloseFiles() {
  FLockManager.reset();
  FTableList.Close();
  FSessionsFile.Close();
  FSystemDirectory.Close();
}

void TABSDatabaseInternals::Close() {
  std::lock_guard guard(FCriticalSection);
  if (FSessionsFile.Opened()) {
    // Single-user sessions all carry id 0 and hold no slot of their own, so only a holder gives
    // the slots back, all at once.
    if (FMultiUser) {
      for (int32_t sessionID : FSessions) {
        try {
          FSessionsFile.DisconnectSession(sessionID);
        } catch (const EABSException&) {
          // Closing goes on: the slot is freed with the file handle at the latest.
        }
      }
    } else if (FSingleUserHolder) {
      FSessionsFile.UnlockAllSlots();
    }
  }
  // State is reset even when disconnects failed, so a later Open starts with no sessions.
  FSessions.clear();
  FSingleUserHolder = false;
  FReadOnly = false;
  CloseFiles();
}

int32_t TABSDatabaseInternals::AddSession(bool multiUser) {
  std::lock_guard guard(FCriticalSection);
  if (multiUser != FRequestedMultiUser) {
    throw EABSException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
  }
  if (FMultiUser) {
    const int32_t sessionID = FSessionsFile.ConnectSession();
    FSessions.push_back(sessionID);
    return sessionID;
  }
  if (FSessions.empty()) {
    FSingleUserHolder = FSessionsFile.LockAllSlots();
    // LockAllSlots returns false with nothing locked when some slot is taken, e.g. by another
    // process's session 3, so this process goes read-only.
    FReadOnly = !FSingleUserHolder;
  }
  // Id 0 is pushed once per session; erase removes one copy at a time, so the slots stay held
  // until the last session leaves.
  FSessions.push_back(0);
  return 0;
}

void TABSDatabaseInternals::RemoveSession(int32_t sessionID) {
  std::lock_guard guard(FCriticalSection);
  const auto found = std::find(FSessions.begin(), FSessions.end(), sessionID);
  if (found == FSessions.end()) throw EABSException(20095, "Cannot disconnect session");
  if (FMultiUser) {
    // This raises 20201 before the slot is freed, leaving the session connected and listed.
    if (FLockManager) FLockManager->CheckSessionLocksReleased(sessionID);
    FSessionsFile.DisconnectSession(sessionID);
  }
  FSessions.erase(found);
  if (!FMultiUser && FSessions.empty() && FSingleUserHolder) {
    FSingleUserHolder = false;
    FSessionsFile.UnlockAllSlots();
  }
}

int32_t TABSDatabaseInternals::SessionCount() const {
  std::lock_guard guard(FCriticalSection);
  return int32_t(FSessions.size());
}
