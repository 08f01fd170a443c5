// A named session of the process: the group of database components (TABSDatabase) that
// work under one name, and through which datasets find the connection they use by
// database name. Sessions enter the process's session list when they are made and leave it
// when they go; the list makes the default session "Default" itself.
//
// A session is started (Active) when the first of its databases connects, or explicitly;
// stopping it closes its databases and frees those it made itself for datasets. While a
// session connects or creates a database it holds the process-wide lock (TLock), so that
// no two threads of the process connect at the same moment; the lock is re-entrant per
// thread, so a connect that runs a repair, which connects again, does not wait for itself.
//
// The components themselves are not locked: a program uses one session and its
// databases from one thread at a time, possibly a different one each time. The list of
// the session's databases changes only under the process-wide lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSSessionList.h"

class TABSDatabase;

class TABSSession {
 public:
  using TNotifyEvent = std::function<void(TABSSession& sender)>;

  // A session of the process's session list. `owner` is the form or data module the
  // component belongs to (nullptr: none), `name` the component's own name, from which an
  // automatic session name is made. Making a session on an owner that already holds a
  // session with AutoSessionName fails with "Cannot add a session to the form or
  // data-module while session '%s' has AutoSessionName enabled".
  explicit TABSSession(const void* owner = nullptr, std::string name = std::string());
  // Stops the session; the databases a program made on it move to the default session.
  ~TABSSession();
  // The default session of a new list (only the list can make the tag).
  TABSSession(TABSSessionList& list, TABSSessionList::TDefaultTag);
  TABSSession(const TABSSession&) = delete;
  TABSSession& operator=(const TABSSession&) = delete;

  // ---- Published properties ----

  bool Active() const { return FActive; }
  // Starting: OnStartup, then "Session name missing" for a session without a name; a
  // session other than the default one starts the default session first. Stopping closes
  // every database of the session and frees those the session made itself.
  void SetActive(bool active);
  bool AutoSessionName() const { return FAutoSessionName; }
  // "Cannot perform this operation on an active session" while active; "Cannot enable
  // AutoSessionName property with more than one session on a form or data-module" when
  // the owner holds other sessions. The name becomes "<component name>_<number>", the
  // lowest free number counting from 1; turning it off gives the number back.
  void SetAutoSessionName(bool autoSessionName);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool keepConnections) { FKeepConnections = keepConnections; }
  const std::string& SessionName() const { return FSessionName; }
  // "Cannot modify SessionName while AutoSessionName is enabled", "Cannot perform this
  // operation on an active session", "Duplicate session name '%s'".
  void SetSessionName(std::string_view sessionName);
  TNotifyEvent OnStartup;

  // ---- Operations ----

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The database component of this session with that database name (ignoring case): one
  // of `owner` with HandleShared set first, else any; nullptr when there is none.
  TABSDatabase* FindDatabase(std::string_view databaseName, const void* owner = nullptr);
  // For datasets: the database component of that name (FindDatabase), or one made here
  // (owned by the session, silent, KeepConnection as KeepConnections says), connected,
  // with one more reference counted. A component made here is freed again when it cannot
  // connect.
  TABSDatabase& OpenDatabase(std::string_view databaseName, const void* owner = nullptr);
  // Releases a reference of OpenDatabase; at none left, and without KeepConnection, a
  // component the session made is freed and any other disconnected.
  void CloseDatabase(TABSDatabase& database);

  // ---- State ----

  const std::string& Name() const { return FName; }
  const void* Owner() const { return FOwner; }
  bool IsDefault() const { return FIsDefault; }
  // A snapshot of the session's database components.
  std::vector<TABSDatabase*> Databases();
  TABSSessionList& List() const { return FList; }

  // Holds the process-wide lock for a scope and starts the session if it is not active.
  class TLock {
   public:
    explicit TLock(TABSSession& session);
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

   private:
    std::unique_lock<platform::CriticalSection> FLock;
  };

 private:
  friend class TABSDatabase;
  friend class TABSSessionList;

  // Database components join and leave the list themselves (under the process lock).
  void AddDatabase(TABSDatabase& database);
  void RemoveDatabase(TABSDatabase& database);
  // Frees a database component the session made, or answers false for any other.
  bool FreeOwnedDatabase(TABSDatabase& database);
  // Closes every database component; frees those the session made.
  void CloseDatabases();
  void CheckInactive() const;
  // Gives the new name to every database component of this session and to those of
  // the same owner.
  void PropagateName();

  TABSSessionList& FList;
  const void* FOwner = nullptr;
  std::string FName;
  bool FIsDefault = false;
  bool FActive = false;
  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  std::string FSessionName;
  // -1 without one.
  int32_t FAutoNumber = -1;
  std::vector<TABSDatabase*> FDatabases;
  // The database components the session made for datasets.
  std::vector<std::unique_ptr<TABSDatabase>> FOwnedDatabases;
};
