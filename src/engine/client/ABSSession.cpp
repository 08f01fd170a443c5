// Sessions: naming (automatic names from the list's numbers), starting and stopping, the
// process-wide lock, and the database components a session holds or makes for datasets.
#include "engine/client/ABSSession.h"

#include <algorithm>
#include <utility>

#include "engine/client/ABSDatabase.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

constexpr char kDefaultSessionName[] = "Default";

}  // namespace

// The owner check runs before Add, so a constructor that throws leaves the list unchanged; a
// session without owner skips it.
TABSSession::TABSSession(const void* owner, std::string name)
    : FList(SessionList()), FOwner(owner), FName(std::move(name)) {
  if (FOwner != nullptr) {
    for (TABSSession* session : FList.Sessions()) {
      if (session->FOwner == FOwner && session->FAutoSessionName) {
        throw EDatabaseError("Cannot add a session to the form or data-module while session '" +
                             session->SessionName() + "' has AutoSessionName enabled");
      }
    }
  }
  FList.Add(*this);
}

// The default session gets "Default" directly and never takes an automatic number.
TABSSession::TABSSession(TABSSessionList& list, TABSSessionList::TDefaultTag)
    : FList(list), FSessionName(kDefaultSessionName) {
  FList.Add(*this);
}

// Order matters: stop first, which closes every database, then destroy the ones the session made,
// then hand the remaining ones over.
TABSSession::~TABSSession() {
  try {
    SetActive(false);
  } catch (...) {
    // The session goes all the same; its databases were closed as far as they could be.
  }
  FOwnedDatabases.clear();
  {
    std::lock_guard lock(FList.ProcessLock());
    // The default session has no heir: its remaining databases are left with a null FSession and
    // keep their old session name.
    TABSSession* heir = FIsDefault ? nullptr : &FList.DefaultSession();
    for (TABSDatabase* database : FDatabases) {
      database->FSession = heir;
      if (heir == nullptr) continue;
      database->FSessionName = heir->SessionName();
      heir->FDatabases.push_back(database);
    }
    FDatabases.clear();
  }
  // The number goes back to the list before the session leaves it, so a later session may reuse
  // it.
  if (FAutoNumber >= 0) FList.ReleaseAutoNumber(FAutoNumber);
  FList.Remove(*this);
}

// ---- Properties ----

void TABSSession::CheckInactive() const {
  if (FActive) throw EDatabaseError("Cannot perform this operation on an active session");
}

// The whole start or stop runs under the process lock; OnStartup runs before the name check, so a
// handler may still set the name, and FActive turns true only after every step succeeded.
void TABSSession::SetActive(bool active) {
  std::lock_guard lock(FList.ProcessLock());
  if (active == FActive) return;
  if (active) {
    if (OnStartup) OnStartup(*this);
    if (FSessionName.empty()) throw EDatabaseError("Session name missing");
    if (!FIsDefault) FList.DefaultSession().SetActive(true);
    FActive = true;
  } else {
    CloseDatabases();
    FActive = false;
  }
}

void TABSSession::SetAutoSessionName(bool autoSessionName) {
  if (autoSessionName == FAutoSessionName) return;
  CheckInactive();
  // Turning it off keeps the generated SessionName; only the number is given back.
  if (!autoSessionName) {
    FList.ReleaseAutoNumber(FAutoNumber);
    FAutoNumber = -1;
    FAutoSessionName = false;
    return;
  }
  if (FOwner != nullptr) {
    for (const TABSSession* session : FList.Sessions()) {
      if (session != this && session->FOwner == FOwner) {
        throw EDatabaseError("Cannot enable AutoSessionName property with more than one session on a form or "
                             "data-module");
      }
    }
  }
  std::lock_guard lock(FList.ProcessLock());
  // A number whose name a program gave another session by hand is passed over.
  std::vector<int32_t> passedOver;
  std::string name;
  // Example: FName "Session1" and number 0 give "Session1_1"; if a hand-named session already has
  // it, 0 is held and 1 tried, giving "Session1_2". Held numbers are given back after the loop so
  // they are not lost.
  for (;;) {
    FAutoNumber = FList.TakeAutoNumber();
    name = FName + "_" + std::to_string(FAutoNumber + 1);
    if (!FList.NameTaken(name, this)) break;
    passedOver.push_back(FAutoNumber);
  }
  for (int32_t number : passedOver) FList.ReleaseAutoNumber(number);
  {
    // FSessionName is written under the list's own lock, the same one SetSessionName holds while
    // it checks for duplicates.
    std::lock_guard listLock(FList.FLock);
    FSessionName = name;
  }
  FAutoSessionName = true;
  PropagateName();
}

void TABSSession::SetSessionName(std::string_view sessionName) {
  if (FAutoSessionName) throw EDatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
  CheckInactive();
  {
    std::lock_guard listLock(FList.FLock);
    // An identical name returns without propagating; a change only in case passes, since the
    // duplicate check skips this session.
    if (sessionName == FSessionName) return;
    for (const TABSSession* session : FList.FSessions) {
      // Duplicates are found ignoring case, so "Main" clashes with "MAIN".
      if (session != this && SameText(session->FSessionName, sessionName)) {
        throw EDatabaseError("Duplicate session name '" + std::string(sessionName) + "'");
      }
    }
    FSessionName = std::string(sessionName);
  }
  PropagateName();
}

void TABSSession::PropagateName() {
  std::lock_guard lock(FList.ProcessLock());
  for (TABSDatabase* database : FDatabases) database->FSessionName = FSessionName;
  if (FOwner == nullptr) return;
  // Databases() hands back a copy, so SetSessionName below does not walk the live vector; only
  // disconnected components of the same owner whose name differs are renamed.
  for (TABSSession* session : FList.Sessions()) {
    if (session == this) continue;
    for (TABSDatabase* database : session->Databases()) {
      if (database->Owner() == FOwner && !database->Connected() && !SameText(database->SessionName(), FSessionName)) {
        database->SetSessionName(FSessionName);
      }
    }
  }
}

// ---- Locking ----

TABSSession::TLock::TLock(TABSSession& session) : FLock(session.FList.ProcessLock()) {
  // The lock is taken in the initializer before SetActive locks it again, which works only because
  // the lock is re-entrant per thread.
  if (!session.FActive) session.SetActive(true);
}

// ---- Database components ----

std::vector<TABSDatabase*> TABSSession::Databases() {
  std::lock_guard lock(FList.ProcessLock());
  // A copy is returned so callers can iterate after the lock is released.
  return FDatabases;
}

void TABSSession::AddDatabase(TABSDatabase& database) {
  std::lock_guard lock(FList.ProcessLock());
  // Adding a component twice keeps a single entry.
  if (std::find(FDatabases.begin(), FDatabases.end(), &database) == FDatabases.end()) {
    FDatabases.push_back(&database);
  }
}

void TABSSession::RemoveDatabase(TABSDatabase& database) {
  std::lock_guard lock(FList.ProcessLock());
  std::erase(FDatabases, &database);
}

bool TABSSession::FreeOwnedDatabase(TABSDatabase& database) {
  std::unique_ptr<TABSDatabase> owned;
  {
    std::lock_guard lock(FList.ProcessLock());
    const auto found = std::find_if(FOwnedDatabases.begin(), FOwnedDatabases.end(),
                                    [&](const auto& item) { return item.get() == &database; });
    if (found == FOwnedDatabases.end()) return false;
    owned = std::move(*found);
    FOwnedDatabases.erase(found);
  }
  // The component is destroyed after the lock scope ends, outside the search.
  owned.reset();
  return true;
}

void TABSSession::CloseDatabases() {
  // Walks a snapshot, since freeing a component removes it from FDatabases.
  for (TABSDatabase* database : Databases()) {
    database->Close();
    // Only components made by OpenDatabase are marked Temporary; freeing any other would just
    // answer false.
    if (database->Temporary()) FreeOwnedDatabase(*database);
  }
}

TABSDatabase* TABSSession::FindDatabase(std::string_view databaseName, const void* owner) {
  const std::vector<TABSDatabase*> databases = Databases();
  for (TABSDatabase* database : databases) {
    // Example: with two components named "DB", the one of `owner` with HandleShared wins even when
    // the other comes first in the list.
    if (owner != nullptr && database->Owner() == owner && database->HandleShared() &&
        SameText(database->DatabaseName(), databaseName)) {
      return database;
    }
  }
  for (TABSDatabase* database : databases) {
    if (SameText(database->DatabaseName(), databaseName)) return database;
  }
  return nullptr;
}

TABSDatabase& TABSSession::OpenDatabase(std::string_view databaseName, const void* owner) {
  TLock lock(*this);
  TABSDatabase* database = FindDatabase(databaseName, owner);
  const bool made = database == nullptr;
  if (made) {
    auto owned = std::make_unique<TABSDatabase>(this);
    // The Temporary mark makes CloseDatabases free this component when the session stops.
    owned->FTemporary = true;
    owned->SetDatabaseName(databaseName);
    // A name that is not one of a component of the session is the path of the file,
    // except for the in-memory and temporary databases, which have none.
    if (!SameText(databaseName, TABSMemoryDatabaseData::kDatabaseName) &&
        !SameText(databaseName, TABSTemporaryDatabaseData::kDatabaseName)) {
      owned->SetDatabaseFileName(databaseName);
    }
    owned->SetKeepConnection(FKeepConnections);
    owned->SetSilentMode(true);
    database = owned.get();
    FOwnedDatabases.push_back(std::move(owned));
  }
  try {
    database->Open();
  } catch (...) {
    // A component made by this call is freed again, then the error is rethrown, so no unconnected
    // component stays behind.
    if (made) FreeOwnedDatabase(*database);
    throw;
  }
  // The reference is counted only after Open succeeded.
  ++database->FRefCount;
  return *database;
}

void TABSSession::CloseDatabase(TABSDatabase& database) {
  // The count never goes below zero, even on an extra CloseDatabase.
  if (database.FRefCount > 0) --database.FRefCount;
  // With KeepConnection the component stays open at zero references until the session stops.
  if (database.FRefCount > 0 || database.KeepConnection()) return;
  database.Close();
  // For a component the session did not make this answers false, so that one is only closed.
  FreeOwnedDatabase(database);
}
