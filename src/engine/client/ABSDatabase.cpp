// The database component: its session and name rules, connecting with the password and
// repair steps, the handle's table names and transactions, creating, deleting and
// repairing the file.
#include "engine/client/ABSDatabase.h"

#include <algorithm>
#include <utility>

#include "engine/client/ABSDatabaseDialogs.h"
#include "engine/client/ABSDatabaseRepair.h"
#include "engine/client/ABSLocalCursor.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSSessionList.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "engine/types/ABSExcept.h"
#include "platform/File.h"
#include "platform/Locale.h"

namespace {

// Compares names without regard to case by upper-casing both with the platform's ANSI rules; every
// database name comparison in this file goes through it.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// The native error on which Open asks for a password and tries to connect again, instead of
// passing the error on.
constexpr int32_t kWrongPasswordError = 30445;
constexpr char kRepairFailedMessage[] =
    "Cannot convert database to the new format. Please contact support support@dozo.example with this issue";
constexpr char kOldFormatNotice[] =
    "Database file you are opening is of old format. It will be converted to the current database format now. It is "
    "recommended to make a backup of the database before continuing.";
constexpr char kRepairQuestion[] = "Database file was not correctly closed last time. Do you want to repair it?";
constexpr char kRepairingMessage[] = "Repairing Database...";
constexpr char kTempDatabaseName[] = "TempDatabase";

// Names of the in-memory and the temporary database data; such databases have no file, so
// ConnectHandle skips the check that the file exists.
bool IsVolatileName(std::string_view databaseName) {
  return SameText(databaseName, TABSMemoryDatabaseData::kDatabaseName) ||
         SameText(databaseName, TABSTemporaryDatabaseData::kDatabaseName);
}

// Clamps before narrowing, so a value out of range lands on the nearest end instead of wrapping:
// 70000 gives 65535 rather than 4464, and -1 gives 0.
uint16_t ToUInt16(int32_t value) { return uint16_t(std::clamp<int32_t>(value, 0, UINT16_MAX)); }

// Restores a flag of the component when the scope ends.
class TFlagRestorer {
 public:
  // Saves the flag's current value before overriding it; the destructor puts it back even when an
  // exception leaves the scope, which is how RepairDatabase's temporary settings end with its
  // block.
  TFlagRestorer(bool& flag, bool value) : FFlag(flag), FSaved(flag) { flag = value; }
  ~TFlagRestorer() { FFlag = FSaved; }
  TFlagRestorer(const TFlagRestorer&) = delete;
  TFlagRestorer& operator=(const TFlagRestorer&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace

// Joins the given session, or the default one for nullptr, and keeps its name so that Open can
// find the session by name later.
TABSDatabase::TABSDatabase(TABSSession* session, const void* owner) : FOwner(owner) {
  TABSSession& joined = session != nullptr ? *session : SessionList().DefaultSession();
  FSession = &joined;
  FSessionName = joined.SessionName();
  joined.AddDatabase(*this);
}

// Close runs before LeaveSession, so the clients are closed while the component is still in its
// session's list, and the session never keeps a pointer to a destroyed component.
TABSDatabase::~TABSDatabase() {
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from a destructor; the handle has gone all the same.
  }
  LeaveSession();
}

// ---- Checks ----

void TABSDatabase::CheckDisconnected() const {
  if (FHandle) throw EDatabaseError("Cannot perform this operation on an open database");
}

void TABSDatabase::CheckConnected() const {
  if (!FHandle) throw EDatabaseError("Cannot perform this operation on a closed database");
}

// ---- Session and names ----

void TABSDatabase::LeaveSession() {
  if (FSession == nullptr) return;
  FSession->RemoveDatabase(*this);
  FSession = nullptr;
}

// An empty name never clashes. Under the process lock, another component with the same name is
// allowed only when both share their handle, or when it is a temporary component with no clients
// that the session agrees to free; any other match fails.
void TABSDatabase::CheckNameInSession(TABSSession& session, std::string_view databaseName) {
  if (databaseName.empty()) return;
  std::lock_guard lock(session.List().ProcessLock());
  for (TABSDatabase* other : session.Databases()) {
    if (other == this || !SameText(other->DatabaseName(), databaseName)) continue;
    if (other->HandleShared() && FHandleShared) continue;
    // A component the session made for datasets gives way while no dataset uses it.
    if (other->Temporary() && other->ClientCount() == 0 && session.FreeOwnedDatabase(*other)) continue;
    throw EDatabaseError("Cannot perform this operation on an open database");
  }
}

// The check comes first, so a clash leaves the component in its old session.
void TABSDatabase::JoinSession(TABSSession& session) {
  CheckNameInSession(session, FDatabaseName);
  LeaveSession();
  FSession = &session;
  session.AddDatabase(*this);
}

// The name is stored even when no session has it yet; Open resolves it through FindSession and
// joins then.
void TABSDatabase::SetSessionName(std::string_view sessionName) {
  CheckDisconnected();
  FSessionName = std::string(sessionName);
  TABSSession* session = SessionList().LookupSession(sessionName);
  if (session != nullptr && session != FSession) JoinSession(*session);
}

// Only the current session is checked; joining another session later checks the name there.
void TABSDatabase::SetDatabaseName(std::string_view databaseName) {
  CheckDisconnected();
  if (FSession != nullptr) CheckNameInSession(*FSession, databaseName);
  FDatabaseName = std::string(databaseName);
}

// Setting the same name does nothing; a new name first closes the component, so a connected handle
// never outlives the file name it was made for.
void TABSDatabase::SetDatabaseFileName(std::string_view fileName) {
  if (fileName == FDatabaseFileName) return;
  Close();
  FDatabaseFileName = std::string(fileName);
}

// ---- Connecting ----

void TABSDatabase::SetConnected(bool connected) {
  if (connected) {
    Open();
  } else {
    Close();
  }
}

// A new, unconnected handle built from the component's settings; the two 16-bit sizes go through
// ToUInt16.
std::shared_ptr<TABSLocalSession> TABSDatabase::MakeHandle() const {
  auto handle = std::make_shared<TABSLocalSession>();
  handle->SetDatabaseName(FDatabaseName);
  handle->SetDatabaseFileName(FDatabaseFileName);
  handle->SetPassword(TABSPassword{FPassword, FCryptoAlgorithm});
  handle->SetPageSize(ToUInt16(FPageSize));
  handle->SetPageCountInExtent(ToUInt16(FPageCountInExtent));
  handle->SetMaxConnections(FMaxConnections);
  handle->SetReadOnly(FReadOnly);
  handle->SetExclusive(FExclusive);
  handle->SetMultiUser(FMultiUser);
  handle->SetDisableTempFiles(FDisableTempFiles);
  return handle;
}

// Takes the handle's settings back into the component, so after connecting or sharing another
// component's handle the properties show what the handle reports.
void TABSDatabase::CopyBackFromHandle() {
  FReadOnly = FHandle->ReadOnly();
  FCryptoAlgorithm = FHandle->Password().CipherId;
  FPageSize = FHandle->PageSize();
  FPageCountInExtent = FHandle->PageCountInExtent();
  FMaxConnections = FHandle->MaxConnections();
}

void TABSDatabase::Open() {
  if (FHandle) return;
  if (!FTemporary && FDatabaseName.empty()) throw EDatabaseError("Database name missing");
  TABSSession& session = SessionList().FindSession(FSessionName);
  if (&session != FSession) JoinSession(session);
  TABSSession::TLock lock(session);
  // A component that shares its handle reuses the connected handle of another sharing component
  // with the same name, and skips connecting.
  if (FHandleShared) {
    for (TABSDatabase* other : session.Databases()) {
      if (other != this && other->FHandle && other->FHandleShared && SameText(other->FDatabaseName, FDatabaseName)) {
        FHandle = other->FHandle;
        CopyBackFromHandle();
        return;
      }
    }
  }
  // Leaves only by connecting or by throwing: the password error is retried for as long as
  // RequestPassword answers true, and every other error is rethrown at once.
  for (;;) {
    try {
      ConnectHandle();
      break;
    } catch (const EABSException& e) {
      if (e.NativeError() != kWrongPasswordError || !RequestPassword()) throw;
    }
  }
  CopyBackFromHandle();
}

void TABSDatabase::ConnectHandle() {
  // Temporary components and volatile names connect without a file on disk.
  if (!FTemporary && !IsVolatileName(FDatabaseName) && !platform::FileExists(FDatabaseFileName)) {
    throw EDatabaseError("Database file '" + FDatabaseFileName + "' does not exist");
  }
  std::shared_ptr<TABSLocalSession> handle = MakeHandle();
  handle->SetConnected(true);
  // FInRepair is set while RepairDatabase runs, and RepairDatabase itself calls Open; without this
  // check, connecting inside a repair would start another one.
  if (handle->NeedsRepair() && !FInRepair && WantsRepair(*handle)) {
    // The handle is disconnected and dropped before repairing, since the repair opens the file
    // exclusively on its own; a fresh handle then connects to the result.
    handle->SetConnected(false);
    handle.reset();
    RepairOnConnect();
    handle = MakeHandle();
    handle->SetConnected(true);
  }
  FHandle = std::move(handle);
}

bool TABSDatabase::WantsRepair(const TABSLocalSession& handle) {
  // In silent mode the dialogs are empty, so without an OnNeedRepair handler the answer is false.
  const TABSDatabaseDialogs dialogs = FSilentMode ? TABSDatabaseDialogs() : DatabaseDialogs();
  const TABSDiskDatabaseData* diskData = handle.DiskDatabaseData();
  // An old-format file is repaired without asking: outside silent mode only a notice is shown.
  if (!FSilentMode && diskData != nullptr && diskData->DiskPageManager().Header().Version < kABSOldFormatLimit) {
    if (dialogs.ShowInformation) dialogs.ShowInformation(kOldFormatNotice);
    return true;
  }
  // The program's own handler decides also in silent mode: it is no dialog of the engine.
  if (OnNeedRepair) {
    bool doRepair = false;
    OnNeedRepair(*this, doRepair);
    return doRepair;
  }
  return dialogs.AskYesNo && dialogs.AskYesNo(kRepairQuestion);
}

// Any exception from the repair becomes error 20238. A repair that fails without an exception only
// shows the warning when it can; ConnectHandle then reconnects to the unrepaired file.
void TABSDatabase::RepairOnConnect() {
  std::string errorText;
  bool repaired = false;
  try {
    repaired = RepairDatabase(errorText);
  } catch (const std::exception&) {
    throw EABSException(20238, kRepairFailedMessage);
  }
  if (repaired) return;
  const TABSDatabaseDialogs dialogs = FSilentMode ? TABSDatabaseDialogs() : DatabaseDialogs();
  // Silent, nobody would learn that the file is still as damaged as it was.
  if (FSilentMode || !dialogs.ShowWarning) throw EABSException(20238, kRepairFailedMessage);
  dialogs.ShowWarning(errorText);
}

// OnPassword's answer decides whether Open retries; without a handler, silent mode gives up and
// otherwise the password dialog decides.
bool TABSDatabase::RequestPassword() {
  if (OnPassword) {
    bool Continue = false;
    OnPassword(*this, Continue);
    return Continue;
  }
  if (FSilentMode) return false;
  const TABSDatabaseDialogs dialogs = DatabaseDialogs();
  return dialogs.ShowPasswordDialog && dialogs.ShowPasswordDialog(*this, std::string());
}

void TABSDatabase::ReleaseHandle() {
  // Moving the handle out disconnects the component first, even if SetConnected throws; a use
  // count of one means no other component still shares the handle.
  std::shared_ptr<TABSLocalSession> handle = std::move(FHandle);
  // The last component using a shared handle disconnects it.
  if (handle.use_count() == 1) handle->SetConnected(false);
}

void TABSDatabase::Close() {
  if (!FHandle) return;
  // Closing a client can remove clients from FClients, so the loop walks a copy. The first pass
  // closes the queries and the second the other clients, each pass going from the last client
  // attached to the first.
  const std::vector<TABSDatabaseClient*> clients = FClients;
  for (bool queries : {true, false}) {
    for (auto client = clients.rbegin(); client != clients.rend(); ++client) {
      // Closing a query frees its statements and with them the tables they opened on this
      // database, which leave the list: never reach a client that has gone.
      if (std::find(FClients.begin(), FClients.end(), *client) == FClients.end()) continue;
      if ((*client)->IsQuery() == queries) (*client)->CloseForDatabase();
    }
  }
  FRefCount = 0;
  ReleaseHandle();
}

void TABSDatabase::AttachClient(TABSDatabaseClient& client) {
  // Attaching a client twice keeps one entry.
  if (std::find(FClients.begin(), FClients.end(), &client) == FClients.end()) FClients.push_back(&client);
}

void TABSDatabase::DetachClient(TABSDatabaseClient& client) { std::erase(FClients, &client); }

// ---- Tables and transactions ----

bool TABSDatabase::TableExists(std::string_view tableName) {
  Open();
  return FHandle->TableExists(tableName);
}

// Any failure leaves the list empty rather than throwing, and a component that was not connected
// before the call is closed again.
void TABSDatabase::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  const bool wasConnected = Connected();
  try {
    Open();
    FHandle->GetTableNames(names);
  } catch (...) {
    names.clear();
  }
  if (wasConnected) return;
  try {
    Close();
  } catch (...) {
    // As documented: the list is the only outcome.
  }
}

void TABSDatabase::StartTransaction() {
  CheckConnected();
  // Nesting is refused here, before the handle is asked.
  if (FHandle->InTransaction()) throw EDatabaseError("Database already in transaction");
  FHandle->StartTransaction();
}

void TABSDatabase::Commit(bool flushBuffers) {
  CheckConnected();
  FHandle->Commit(flushBuffers);
}

void TABSDatabase::Rollback() {
  CheckConnected();
  FHandle->Rollback();
}

// ---- The file ----

void TABSDatabase::CheckCanCreate() const {
  if (FDatabaseName.empty()) throw EDatabaseError("Database name missing");
  // Called only for its error on an unknown session name; the session itself is not used.
  SessionList().FindSession(FSessionName);
  CheckDisconnected();
}

void TABSDatabase::CreateDatabase() {
  CheckCanCreate();
  TABSSession::TLock lock(SessionList().FindSession(FSessionName));
  // The handle that creates the file is not kept, so the component stays disconnected afterwards.
  MakeHandle()->CreateDatabase();
}

void TABSDatabase::DeleteDatabase() {
  CheckCanCreate();
  TABSSession::TLock lock(SessionList().FindSession(FSessionName));
  // Another component of the process working on the file would go on in a file that no
  // longer has a name.
  if (DatabaseDataRegistry().FindByFileName(FDatabaseFileName) != nullptr) {
    throw EDatabaseError("Error - database file " + FDatabaseFileName + " is in use.");
  }
  if (!platform::DeleteFile(FDatabaseFileName)) {
    throw EDatabaseError("Cannot delete database file '" + FDatabaseFileName + "'");
  }
}

bool TABSDatabase::RepairDatabase(std::string& errorText) {
  CheckDisconnected();
  errorText.clear();
  TABSSession& session = SessionList().FindSession(FSessionName);
  if (&session != FSession) JoinSession(session);
  // Nothing else of the process connects while the file is copied and replaced.
  TABSSession::TLock lock(session);
  const std::string newFile = FDatabaseFileName + ".tmp";
  const TABSDatabaseDialogs dialogs = FSilentMode ? TABSDatabaseDialogs() : DatabaseDialogs();
  const bool showWait = !BeforeRepair && dialogs.StartWait;
  // Asks OnRepairProgress, or else the wait dialog, whether to go on; the answer reaches
  // CopyTable, and a false result from it ends the loop without replacing the file.
  auto progress = [&](int32_t percentDone) {
    bool Continue = true;
    if (OnRepairProgress) {
      OnRepairProgress(*this, percentDone, Continue);
    } else if (showWait && dialogs.WaitProgress) {
      Continue = dialogs.WaitProgress(percentDone);
    }
    return Continue;
  };
  // A BeforeRepair handler replaces the wait dialog, and the dialog's closing as well.
  if (BeforeRepair) {
    BeforeRepair(*this);
  } else if (showWait) {
    dialogs.StartWait(kRepairingMessage);
    if (dialogs.WaitProgress) dialogs.WaitProgress(0);
  }

  bool repaired = false;
  {
    // For the repair only, the file is opened exclusively, writable, single-user and silently; all
    // five settings return when the block ends, on failure too.
    TFlagRestorer inRepair(FInRepair, true);
    TFlagRestorer exclusive(FExclusive, true);
    TFlagRestorer silent(FSilentMode, true);
    TFlagRestorer multiUser(FMultiUser, false);
    TFlagRestorer readOnly(FReadOnly, false);
    try {
      // A component of this process with the file open would go on in the old file.
      if (DatabaseDataRegistry().FindByFileName(FDatabaseFileName) != nullptr) {
        throw EDatabaseError("Error - database file " + FDatabaseFileName + " is in use.");
      }
      bool completed = true;
      {
        TABSDatabase target(&session);
        target.FTemporary = true;
        std::string targetName = kTempDatabaseName;
        // Picks an unused name in the session: TempDatabase, then TempDatabase1, TempDatabase2,
        // and so on.
        for (int32_t number = 1; session.FindDatabase(targetName) != nullptr; ++number) {
          targetName = kTempDatabaseName + std::to_string(number);
        }
        target.SetDatabaseName(targetName);
        target.SetDatabaseFileName(newFile);
        target.SetSilentMode(true);
        target.SetExclusive(true);

        // The old file stays open here, exclusively, until the new one has its name, so
        // that no other program opens the old one in between.
        Open();
        FHandle->SetRepairMode(true);
        // The password that opened the file (OnPassword may have corrected it) and the
        // settings the open file reported.
        target.SetPassword(FPassword);
        target.SetPageSize(FPageSize);
        target.SetPageCountInExtent(FPageCountInExtent);
        target.SetMaxConnections(FMaxConnections);
        target.SetCryptoAlgorithm(FCryptoAlgorithm);
        target.CreateDatabase();
        target.Open();
        std::vector<std::string> names;
        FHandle->GetTableNames(names);
        const auto count = int32_t(names.size());
        for (int32_t i = 0; i < count && completed; ++i) {
          {
            // Each table is opened through its own cursor first, closed at the end of this block;
            // a failure there throws and ends the repair.
            TABSLocalCursor probe(*FHandle, names[size_t(i)]);
            probe.OpenTable();
          }
          // Each table gets its own share of the percentages: with four tables, table 1 reports 25
          // to 49. With 200 tables, high for the first table is -1, so std::max makes the range 0
          // to 0.
          const int32_t low = i * 100 / count;
          const int32_t high = (i + 1) * 100 / count - 1;
          completed = TABSDatabaseRepair::CopyTable(*FHandle, *target.FHandle, names[size_t(i)], low,
                                                    std::max(low, high), progress);
        }
        if (completed) {
          progress(100);
          target.Close();
          // Opened once more on its own, the new file loses the unused pages at its end.
          target.Open();
          target.FHandle->DiskDatabaseData()->DiskPageManager().TruncateFreeTail();
          target.FHandle->FlushBuffers();
          target.Close();
        }
      }
      // The temporary component was destroyed with its block, so the new file is closed when it
      // replaces the old one.
      if (completed) {
        TABSDatabaseRepair::ReplaceFile(newFile, FDatabaseFileName);
        repaired = true;
      }
    } catch (const Exception& e) {
      errorText = e.Message();
    } catch (const std::exception& e) {
      errorText = e.what();
    }
    // Closing always happens; its error is kept only when no other error was recorded and the
    // repair did not succeed.
    try {
      Close();
    } catch (const Exception& e) {
      if (errorText.empty() && !repaired) errorText = e.Message();
    }
  }
  if (AfterRepair) {
    AfterRepair(*this);
  } else if (showWait && dialogs.FinishWait) {
    dialogs.FinishWait();
  }
  // After a failure the partial new file is removed, and errorText is never empty when false is
  // returned.
  if (!repaired) {
    platform::DeleteFile(newFile);
    if (errorText.empty()) errorText = "Unknown error";
  }
  return repaired;
}
