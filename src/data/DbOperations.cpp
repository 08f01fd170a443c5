// The view statement asks for DISTINCT rows under TOP, which the engine answers through
// the table's primary key and stops after the rows the view shows; filters are LIKE
// patterns on the lower-cased text typed, as the service stores addresses in lower case,
// and a bound on the last hit, a parameter compared as a date-time (a scan: the table has
// no index on the time).
#include "data/DbOperations.h"

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSSession.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSDateTime.h"
#include "platform/File.h"
#include "platform/Locale.h"

TDbOperations::TDbOperations()
    : FSession(std::make_unique<TABSSession>()),
      FDatabase(std::make_unique<TABSDatabase>()),
      FQuery(std::make_unique<TABSQuery>()) {
  FSession->SetAutoSessionName(true);
}

TDbOperations::~TDbOperations() {
  // The query and the database go before the session they stand on.
  FQuery.reset();
  FDatabase.reset();
  FSession.reset();
}

bool TDbOperations::IsOpen() const { return FDatabase->Connected(); }

void TDbOperations::CheckOpen(bool mustBeOpen) const {
  if (mustBeOpen && !IsOpen()) throw EDbOperationError("Database must be open to perform this operation.");
}

void TDbOperations::Open() {
  CheckOpen(false);
  // The page settings and the connection limit count only when a file is created.
  FDatabase->SetPageSize(8112);
  FDatabase->SetPageCountInExtent(16);
  FDatabase->SetMaxConnections(100);
  FDatabase->SetExclusive(false);
  FDatabase->SetSilentMode(true);
  FDatabase->SetMultiUser(true);
  FDatabase->SetSessionName(FSession->SessionName());
  FDatabase->SetDatabaseFileName(FFileName);
  FDatabase->SetDatabaseName(kWhitelistTable);
  if (!platform::FileExists(FFileName)) throw EDbOperationError("Database file does not exist.");
  FDatabase->Open();
  if (FDatabase->TableExists(kWhitelistTable)) return;
  FDatabase->Close();
  throw EDbOperationError("File is not an Dozo database.");
}

void TDbOperations::Close() {
  if (FDatabase->Connected()) FDatabase->Close();
  if (FSession->Active()) FSession->Close();
}

std::string TDbOperations::ViewStatement(int32_t limit, const TFilter& filter) {
  // One row more than the view shows; computed wide, as a limit read from the settings
  // may be the largest 32-bit number.
  const std::string sql = "SELECT DISTINCT TOP " + std::to_string(int64_t{limit} + 1) + " * FROM DOZO";
  std::string condition;
  if (!filter.Expression.empty()) {
    switch (filter.Scope()) {
      case kScopeSender:
        condition = "(DOZO_SENDER_EMAIL LIKE :Sender)";
        break;
      case kScopeRecipient:
        condition = "(DOZO_RECIPIENT_EMAIL LIKE :Recipient)";
        break;
      default:
        condition = "(DOZO_SENDER_EMAIL LIKE :Sender) OR (DOZO_RECIPIENT_EMAIL LIKE :Recipient)";
        break;
    }
  }
  if (filter.NotSeenBefore != 0) {
    // The text condition as one term, whatever its OR, so the bound applies to all of it.
    const std::string bound = "(DOZO_LASTHIT < :Before)";
    condition = condition.empty() ? bound : "(" + condition + ") AND " + bound;
  }
  return condition.empty() ? sql : sql + " WHERE " + condition;
}

std::string TDbOperations::FilterPattern(const TFilter& filter) {
  const bool before = filter.MatchOption == kMatchContains || filter.MatchOption == kMatchEndsWith;
  const bool after = filter.MatchOption == kMatchContains || filter.MatchOption == kMatchStartsWith;
  return (before ? "%" : "") + platform::LowerAnsi(filter.Expression) + (after ? "%" : "");
}

void TDbOperations::BuildQuery(int32_t limit, const TFilter& filter) {
  if (FQuery->Active()) FQuery->Close();
  FQuery->SetDatabaseName(FDatabase->DatabaseName());
  FQuery->SetSessionName(FSession->SessionName());
  FQuery->SetSQLText(ViewStatement(limit, filter));
  const std::string pattern = FilterPattern(filter);
  for (const char* name : {"Sender", "Recipient"}) {
    if (TABSParam* param = FQuery->Params().FindParam(name)) param->SetAsString(pattern);
  }
  if (TABSParam* param = FQuery->Params().FindParam("Before")) {
    TABSDateTime before;
    // A bound beyond every date the engine holds leaves nothing out.
    if (!TryFractionalToDateTime(filter.NotSeenBefore, before)) before = TABSDateTime{kABSMaxDayNumber + 1, 0};
    param->SetAsDateTime(before);
  }
}

int64_t TDbOperations::Query(int32_t limit, const TFilter& filter) {
  CheckOpen(true);
  BuildQuery(limit, filter);
  FQuery->Open();
  return FQuery->RecordCount();
}

void TDbOperations::DeleteItem(const std::string& sender, const std::string& recipient) {
  TABSQuery remove;
  remove.SetDatabaseName(FDatabase->DatabaseName());
  remove.SetSessionName(FSession->SessionName());
  remove.SetSQLText(
      "DELETE FROM DOZO WHERE (DOZO_SENDER_EMAIL = :Sender) AND (DOZO_RECIPIENT_EMAIL = :Recipient)");
  // The values exactly as the row holds them: the comparison is exact, so lower-casing
  // them first would miss a row written with capitals and report it deleted.
  remove.Params().ParamByName("Sender").SetAsString(sender);
  remove.Params().ParamByName("Recipient").SetAsString(recipient);
  remove.ExecSQL();
}

void TDbOperations::DeleteMarked(TIntegerList& rows) {
  rows.Sort();
  if (rows.Count() == 0) return;
  FQuery->First();
  int32_t at = 0;
  for (int32_t i = 0; i < rows.Count(); ++i) {
    FQuery->MoveBy(rows.Items(i) - at);
    at = rows.Items(i);
    DeleteItem(FQuery->FieldByName(kWhitelistSender).AsString(), FQuery->FieldByName(kWhitelistRecipient).AsString());
  }
}
