// The engine's session as the storage layer sees it: the session id that names a client
// inside the engine (a connection slot, 0 in single-user and in-memory databases, -2 for
// the engine's own work, -1 invalid) and what the session remembers between statements,
// such as the last value each auto-increment field generated for it. The client layer's
// session handle builds on this.
//
// A session belongs to one thread at a time and has no lock.
#pragma once

#include <cstdint>
#include <unordered_map>

class TABSBaseSession {
 public:
  explicit TABSBaseSession(int32_t sessionID) : FSessionID(sessionID) {}
  virtual ~TABSBaseSession() = default;
  TABSBaseSession(const TABSBaseSession&) = delete;
  TABSBaseSession& operator=(const TABSBaseSession&) = delete;

  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t sessionID) { FSessionID = sessionID; }

  // The last value a sequence (an auto-increment field, by its ObjectID) gave this session.
  void SetLastSequenceValue(int32_t objectID, int64_t value) { FLastSequenceValues[objectID] = value; }
  bool HasLastSequenceValue(int32_t objectID) const { return FLastSequenceValues.contains(objectID); }
  // 0 when there is none.
  int64_t LastSequenceValue(int32_t objectID) const;

 private:
  int32_t FSessionID;
  std::unordered_map<int32_t, int64_t> FLastSequenceValues;
};
