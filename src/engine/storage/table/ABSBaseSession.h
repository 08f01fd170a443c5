// The engine's session as the storage layer sees it, and the base of the client layer's
// session handle: the database the session is for (name, file, mode of opening), the
// session id that names it inside the engine (a connection slot, 0 in single-user and
// in-memory databases, -2 for the engine's own work, -1 until connected), whether it is
// inside a transaction, and what it remembers between statements: the last value each
// sequence (auto-increment field) gave it.
//
// The base itself is a session with no database behind it, as the engine's own work and
// the storage layer's tests use it: it never connects and sees no tables, and its
// transactions only keep the flag. The client layer's handle (TABSLocalSession) attaches
// to a database data object and fills in the operations.
//
// A session belongs to one thread at a time and has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The last value of one sequence that a session took: kept by the sequence's ObjectID
// (-1: none) and, for a record without one, by its name.
struct TABSSessionNamedObjectSequenceValue {
  static constexpr size_t kMaxNameLength = 255;

  int32_t ObjectID = -1;
  std::string Name;
  int64_t Value = 0;
};

class TABSBaseSession {
 public:
  static constexpr int32_t kDefaultMaxConnections = 500;

  explicit TABSBaseSession(int32_t sessionID = -1) : FSessionID(sessionID) {}
  virtual ~TABSBaseSession() = default;
  TABSBaseSession(const TABSBaseSession&) = delete;
  TABSBaseSession& operator=(const TABSBaseSession&) = delete;

  // ---- The database and how it is opened ----

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(std::string_view name) { FDatabaseName = std::string(name); }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(std::string_view fileName) { FDatabaseFileName = std::string(fileName); }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t sessionID) { FSessionID = sessionID; }
  bool InTransaction() const { return FInTransaction; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive) { FExclusive = exclusive; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t maxConnections) { FMaxConnections = maxConnections; }
  // Set by connecting: the file was not closed correctly last time.
  bool NeedsRepair() const { return FNeedsRepair; }
  void SetNeedsRepair(bool needsRepair) { FNeedsRepair = needsRepair; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }

  // ---- Operations ----

  // Attached to a database. Never, here.
  virtual bool IsConnected() const { return false; }
  // Attaches to the database or detaches from it. Here there is nothing to attach to.
  virtual void SetConnected(bool connected) {}
  // While set, record pages are read without checking their type and owning table.
  virtual bool GetRepairMode() const { return false; }
  virtual void SetRepairMode(bool repairMode) {}
  // Creates the database file.
  virtual void CreateDatabase() {}
  // The names of the database's tables (none here).
  virtual void GetTableNames(std::vector<std::string>& names);
  // Whether GetTableNames reports the name, compared ignoring case.
  virtual bool TableExists(std::string_view tableName);
  // Keeps a copy of the record, replacing the one with the same ObjectID or, for a
  // record without one, the same name (upper-cased). A longer name is cut to 255
  // characters.
  virtual void SetSequenceValue(const TABSSessionNamedObjectSequenceValue& value);
  // The record of that name (compared upper-cased), or nullptr.
  virtual const TABSSessionNamedObjectSequenceValue* FindSequenceValue(std::string_view name) const;
  // The record of that ObjectID, or nullptr.
  virtual const TABSSessionNamedObjectSequenceValue* FindSequenceValue(int32_t objectID) const;
  // Sets InTransaction.
  virtual void StartTransaction();
  // 20229 outside a transaction; the handle writes the session's changes, then
  // InTransaction is cleared. A failure leaves the transaction open.
  virtual void Commit(bool flushBuffers = false);
  // 20229 outside a transaction; the handle throws the session's changes away, then
  // InTransaction is cleared.
  virtual void Rollback();
  // Flushes the database file's buffers to disk.
  virtual void FlushBuffers() {}

  // ---- Sequence values by ObjectID, as the field manager keeps them ----

  void SetLastSequenceValue(int32_t objectID, int64_t value) { SetSequenceValue({objectID, std::string(), value}); }
  bool HasLastSequenceValue(int32_t objectID) const { return FindSequenceValue(objectID) != nullptr; }
  // 0 when there is none.
  int64_t LastSequenceValue(int32_t objectID) const;

 protected:
  void SetInTransaction(bool inTransaction) { FInTransaction = inTransaction; }
  // 20229 outside a transaction.
  void CheckInTransaction() const;

 private:
  TABSSessionNamedObjectSequenceValue* ItemByObjectID(int32_t objectID) const;

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID;
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FMaxConnections = kDefaultMaxConnections;
  bool FNeedsRepair = false;
  bool FMultiUser = false;
  std::vector<std::unique_ptr<TABSSessionNamedObjectSequenceValue>> FSequenceValues;
};
