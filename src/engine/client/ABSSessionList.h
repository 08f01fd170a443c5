// The list of every session of the process (TABSSession), one of the engine's
// process-wide registries: it hands out the automatic session numbers, finds sessions by
// name for the database components and datasets, and holds the process-wide re-entrant
// lock under which connecting and creating database files run, so that no two threads of
// the process connect at the same moment.
//
// The list is made on first use, right after the registry of database data objects, so
// that at shutdown the sessions (and through them their databases) go first and the data
// objects left in the registry after them. It makes the default session "Default", the
// first session of the process, which a database component without a session of its own
// belongs to. The list's own lock guards its entries and the automatic numbers; the
// process-wide lock is a separate one, so that looking a session up never waits for a
// connect in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Sync.h"

class TABSSession;

class TABSSessionList {
 public:
  // Makes the default session.
  TABSSessionList();
  // Frees the default session; the sessions a program made must be gone before.
  ~TABSSessionList();
  TABSSessionList(const TABSSessionList&) = delete;
  TABSSessionList& operator=(const TABSSessionList&) = delete;

  TABSSession& DefaultSession() { return *FDefaultSession; }
  // The session of that name (ignoring case); an empty name means the default session.
  // 20002 "Invalid session name '%s'" when there is none.
  TABSSession& FindSession(std::string_view sessionName);
  // The same without the error: nullptr when there is none.
  TABSSession* LookupSession(std::string_view sessionName);
  // A snapshot of the sessions in the order they were made.
  std::vector<TABSSession*> Sessions();
  int32_t Count();

  // The lock that serialises connecting and creating databases in the process.
  platform::CriticalSection& ProcessLock() { return FProcessLock; }

 private:
  friend class TABSSession;

  struct TDefaultTag {};

  // Sessions enter and leave the list themselves; the one added to an empty list is the
  // default session.
  void Add(TABSSession& session);
  void Remove(TABSSession& session);
  // The lowest automatic number not in use, marked as used; given back with
  // ReleaseAutoNumber.
  int32_t TakeAutoNumber();
  void ReleaseAutoNumber(int32_t number);
  // Whether another session than `except` carries the name (ignoring case).
  bool NameTaken(std::string_view sessionName, const TABSSession* except);
  TABSSession* LookupLocked(std::string_view sessionName);

  platform::CriticalSection FLock;
  platform::CriticalSection FProcessLock;
  std::vector<TABSSession*> FSessions;
  std::vector<bool> FAutoNumbers;
  std::unique_ptr<TABSSession> FDefaultSession;
};

// The process's session list, made (with the default session) on first use.
TABSSessionList& SessionList();
