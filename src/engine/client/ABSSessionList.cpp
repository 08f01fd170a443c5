// The session list: its entries and automatic numbers under the list's lock, the lookup
// by name, and the process's list made on first use.
#include "engine/client/ABSSessionList.h"

#include <algorithm>

#include "engine/client/ABSSession.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

}  // namespace

// Building the default session here, with the private tag, means it exists as soon as the list
// does, so SessionList() never hands out a list without one.
TABSSessionList::TABSSessionList() {
  FDefaultSession = std::make_unique<TABSSession>(*this, TDefaultTag{});
}

// Resetting in the body frees the default session while FLock, FSessions and the other members
// still exist, before any member is destroyed.
TABSSessionList::~TABSSessionList() { FDefaultSession.reset(); }

// Only a session that enters an empty list is marked default. Later ones are appended, so
// FSessions keeps the order in which sessions were added.
void TABSSessionList::Add(TABSSession& session) {
  std::lock_guard lock(FLock);
  if (FSessions.empty()) session.FIsDefault = true;
  FSessions.push_back(&session);
}

void TABSSessionList::Remove(TABSSession& session) {
  std::lock_guard lock(FLock);
  std::erase(FSessions, &session);
}

// Scans for the first false slot. With slots {used, free, used} it marks slot 1 and returns 1.
// With all three used it appends a slot and returns 3. Numbers therefore stay as low as possible.
int32_t TABSSessionList::TakeAutoNumber() {
  std::lock_guard lock(FLock);
  const auto free = std::find(FAutoNumbers.begin(), FAutoNumbers.end(), false);
  const auto number = int32_t(free - FAutoNumbers.begin());
  if (free == FAutoNumbers.end()) {
    FAutoNumbers.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TABSSessionList::ReleaseAutoNumber(int32_t number) {
  std::lock_guard lock(FLock);
  // A number outside the slots handed out is ignored, and releasing an already free number leaves
  // it free.
  if (number >= 0 && number < int32_t(FAutoNumbers.size())) FAutoNumbers[size_t(number)] = false;
}

// The caller must hold FLock. An empty name answers the default session without a scan; otherwise
// the first session whose name matches, ignoring case, wins.
TABSSession* TABSSessionList::LookupLocked(std::string_view sessionName) {
  if (sessionName.empty()) return FDefaultSession.get();
  for (TABSSession* session : FSessions) {
    if (SameText(session->SessionName(), sessionName)) return session;
  }
  return nullptr;
}

bool TABSSessionList::NameTaken(std::string_view sessionName, const TABSSession* except) {
  std::lock_guard lock(FLock);
  // Skipping `except` lets a session check its own name without finding itself.
  return std::any_of(FSessions.begin(), FSessions.end(), [&](const TABSSession* session) {
    return session != except && SameText(session->SessionName(), sessionName);
  });
}

TABSSession* TABSSessionList::LookupSession(std::string_view sessionName) {
  std::lock_guard lock(FLock);
  return LookupLocked(sessionName);
}

TABSSession& TABSSessionList::FindSession(std::string_view sessionName) {
  TABSSession* session = LookupSession(sessionName);
  if (session == nullptr) throw EABSException(20002, "Invalid session name '%s'", {sessionName});
  return *session;
}

// The copy is made under the lock, so the caller can walk it without holding FLock.
std::vector<TABSSession*> TABSSessionList::Sessions() {
  std::lock_guard lock(FLock);
  return FSessions;
}

int32_t TABSSessionList::Count() {
  std::lock_guard lock(FLock);
  return int32_t(FSessions.size());
}

TABSSessionList& SessionList() {
  // The registry first, so that it outlives the sessions and their databases.
  DatabaseDataRegistry();
  // A function-local static is built once, on the first call, even when threads race for it. It is
  // destroyed after main, in the reverse order of construction.
  static TABSSessionList list;
  return list;
}
