// The database component: one named connection to one database file inside a session
// (TABSSession), through which datasets reach the file. Connected, it owns a session
// handle (TABSLocalSession) that is attached to the process-wide database data object of
// the file; components with HandleShared set share one handle.
//
// Connecting runs under the session's process-wide lock: a wrong password (30445) asks
// OnPassword, or the password dialog when the component is not silent, and tries again
// with the new Password; a file that was not closed correctly is repaired when
// OnNeedRepair (or, not silent, the user) asks for it. A connect in the other mode than
// the one the process has the file open in fails with 20235.
//
// Repairing copies every table of the file, read in repair mode, into a new file beside
// it ("<file>.tmp"), which then takes the old file's place in one rename; a failed repair
// removes the new file and leaves the old one as it was.
//
// Dialogs are not part of the engine: the non-silent mode reaches them through the hooks
// of TABSDatabaseDialogs, and behaves as silent when none are installed.
//
// A component is used by one thread at a time, possibly a different one each time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSLocalSession.h"

class TABSSession;

// What a database component needs of a dataset attached to it: closing it when the
// database disconnects (queries first, which also release their prepared statements).
class TABSDatabaseClient {
 public:
  virtual ~TABSDatabaseClient() = default;
  virtual bool IsQuery() const { return false; }
  virtual void CloseForDatabase() = 0;
};

class TABSDatabase {
 public:
  using TNotifyEvent = std::function<void(TABSDatabase& sender)>;
  using TPasswordEvent = std::function<void(TABSDatabase& sender, bool& Continue)>;
  using TNeedRepairEvent = std::function<void(TABSDatabase& sender, bool& DoRepair)>;
  using TProgressEvent = std::function<void(TABSDatabase& sender, int32_t PercentDone, bool& Continue)>;

  static constexpr int32_t kDefaultPageSize = 4096;
  static constexpr int32_t kDefaultPageCountInExtent = 8;
  static constexpr int32_t kDefaultMaxConnections = 500;

  // A component of `session`, or of the default session when none is given. `owner` is
  // the form or data module the component belongs to (nullptr: none).
  explicit TABSDatabase(TABSSession* session = nullptr, const void* owner = nullptr);
  // Disconnects (failures then are swallowed) and leaves the session.
  ~TABSDatabase();
  TABSDatabase(const TABSDatabase&) = delete;
  TABSDatabase& operator=(const TABSDatabase&) = delete;

  // ---- Published properties ----

  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool connected);
  static std::string CurrentVersion() { return "4.87 "; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  // A different file disconnects first.
  void SetDatabaseFileName(std::string_view fileName);
  const std::string& DatabaseName() const { return FDatabaseName; }
  // "Cannot perform this operation on an open database" while connected, or when another
  // component of the session has the name (unless both share handles; a component the
  // session made and no dataset uses gives way and is freed).
  void SetDatabaseName(std::string_view databaseName);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive) { FExclusive = exclusive; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string_view password) { FPassword = std::string(password); }
  // After connecting: whether the handle works read-only.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool handleShared) { FHandleShared = handleShared; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool keepConnection) { FKeepConnection = keepConnection; }
  // Used when a file is created; read back from the file after connecting.
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t maxConnections) { FMaxConnections = maxConnections; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }
  const std::string& SessionName() const { return FSessionName; }
  // "Cannot perform this operation on an open database" while connected; otherwise the
  // component moves to the session of that name when there is one.
  void SetSessionName(std::string_view sessionName);
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool silentMode) { FSilentMode = silentMode; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }

  // ---- Public settings, used when a file is created and read back after connecting ----

  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t pageSize) { FPageSize = pageSize; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t count) { FPageCountInExtent = count; }
  // The cipher of an encrypted database (one is encrypted only when a password is given).
  uint8_t CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(uint8_t cryptoAlgorithm) { FCryptoAlgorithm = cryptoAlgorithm; }

  // ---- Events ----

  TPasswordEvent OnPassword;
  TNeedRepairEvent OnNeedRepair;
  TNotifyEvent BeforeRepair;
  TNotifyEvent AfterRepair;
  TProgressEvent OnRepairProgress;
  // Not raised: compacting, changing the password and changing the settings of a
  // database are not operations of this engine.
  TNotifyEvent BeforeCompact;
  TNotifyEvent AfterCompact;
  TNotifyEvent BeforeChangePassword;
  TNotifyEvent AfterChangePassword;
  TNotifyEvent BeforeChangeDatabaseSettings;
  TNotifyEvent AfterChangeDatabaseSettings;
  TProgressEvent OnCompactProgress;
  TProgressEvent OnChangePasswordProgress;
  TProgressEvent OnChangeDatabaseSettingsProgress;

  // ---- Operations ----

  // Connects: "Database name missing", "Invalid session name '%s'" (20002), "Database file
  // '%s' does not exist", the handle's errors (20235 for the other mode, 30445 for a wrong
  // password nobody corrected).
  void Open();
  // Closes the attached datasets and releases the handle.
  void Close();
  // Connects when needed (and stays connected).
  bool TableExists(std::string_view tableName);
  // The table names; connects for the call when not connected. Failures leave the list
  // empty.
  void GetTableNames(std::vector<std::string>& names);
  // Creates the file from the settings and Password. "Database name missing", "Cannot
  // perform this operation on an open database", 20092 for a file the process has open.
  void CreateDatabase();
  // Deletes the file; the same checks.
  void DeleteDatabase();
  // Repairs the file of a disconnected component; false with `errorText` set when the
  // repair failed, in which case the file is as it was before.
  bool RepairDatabase(std::string& errorText);

  // "Cannot perform this operation on a closed database"; StartTransaction also "Database
  // already in transaction".
  void StartTransaction();
  // flushBuffers: the file's buffers are flushed to disk after the commit.
  void Commit(bool flushBuffers = false);
  void Rollback();
  bool InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }

  // ---- For sessions and datasets ----

  // The connection's handle; nullptr while disconnected.
  TABSLocalSession* Handle() const { return FHandle.get(); }
  // The session the component belongs to (nullptr only after the session list went).
  TABSSession* Session() const { return FSession; }
  const void* Owner() const { return FOwner; }
  // A component a session made for its datasets.
  bool Temporary() const { return FTemporary; }
  int32_t RefCount() const { return FRefCount; }
  // Datasets enter the list when they start using the database and leave it when done.
  void AttachClient(TABSDatabaseClient& client);
  void DetachClient(TABSDatabaseClient& client);
  int32_t ClientCount() const { return int32_t(FClients.size()); }

 private:
  friend class TABSSession;

  // The handle's connect with the repair step (repeated after a password prompt).
  void ConnectHandle();
  std::shared_ptr<TABSLocalSession> MakeHandle() const;
  // Asks whether to repair the file that `handle` found not closed correctly.
  bool WantsRepair(const TABSLocalSession& handle);
  // Runs the repair from connecting: 20238 when it raises.
  void RepairOnConnect();
  // OnPassword, or the password dialog when not silent: whether to try again.
  bool RequestPassword();
  void CopyBackFromHandle();
  void ReleaseHandle();
  // Joins `session` (leaving the current one) after checking the database name there.
  void JoinSession(TABSSession& session);
  void LeaveSession();
  // The name clash rule of a session for `databaseName`.
  void CheckNameInSession(TABSSession& session, std::string_view databaseName);
  void CheckDisconnected() const;
  void CheckConnected() const;
  // The checks of CreateDatabase and DeleteDatabase.
  void CheckCanCreate() const;

  TABSSession* FSession = nullptr;
  const void* FOwner = nullptr;
  std::shared_ptr<TABSLocalSession> FHandle;
  std::vector<TABSDatabaseClient*> FClients;
  int32_t FRefCount = 0;
  bool FTemporary = false;
  bool FInRepair = false;

  std::string FDatabaseFileName;
  std::string FDatabaseName;
  std::string FSessionName;
  std::string FPassword;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  int32_t FMaxConnections = kDefaultMaxConnections;
  bool FMultiUser = false;
  bool FSilentMode = false;
  bool FDisableTempFiles = false;
  int32_t FPageSize = kDefaultPageSize;
  int32_t FPageCountInExtent = kDefaultPageCountInExtent;
  uint8_t FCryptoAlgorithm = 0;
};
