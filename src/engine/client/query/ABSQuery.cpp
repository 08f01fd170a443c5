// The query's life between its text and the SQL processor: preparing on first use,
// handing the parameters over at each run, taking the result's cursor on Open, and
// unpreparing when the query is no longer in use.
#include "engine/client/query/ABSQuery.h"

#include <utility>

#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/types/ABSExcept.h"

namespace {

// Sets the database's SilentMode for a scope and puts the old setting back.
class TSilentScope {
 public:
  explicit TSilentScope(TABSDatabase& database) : FDatabase(database), FWasSilent(database.SilentMode()) {
    FDatabase.SetSilentMode(true);
  }
  ~TSilentScope() { FDatabase.SetSilentMode(FWasSilent); }
  TSilentScope(const TSilentScope&) = delete;
  TSilentScope& operator=(const TSilentScope&) = delete;

 private:
  TABSDatabase& FDatabase;
  bool FWasSilent;
};

}  // namespace

TABSQuery::TABSQuery(const void* owner) : TABSDataSet(owner) {}

TABSQuery::~TABSQuery() {
  try {
    Close();
    Unprepare();
  } catch (...) {
    // Destroying cannot report; the processor's tables are released with it.
  }
  FProcessor.reset();
}

// ---- Text and parameters ----

std::string TABSQuery::SQLText() const {
  std::string text;
  for (size_t i = 0; i < FSQL.size(); ++i) {
    if (i > 0) text += '\n';
    text += FSQL[i];
  }
  return text;
}

void TABSQuery::SetSQL(const std::vector<std::string>& lines) {
  if (lines == FSQL) return;
  Close();
  Unprepare();
  FSQL = lines;
  if (FParamCheck) FParams.ParseSQL(SQLText());
}

void TABSQuery::SetSQLText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  SetSQL(lines);
}

void TABSQuery::SetRequestLive(bool requestLive) {
  CheckInactive();
  FRequestLive = requestLive;
}

// ---- Preparing ----

void TABSQuery::Prepare() {
  if (Active()) throw EABSException(30141, "Cannot perform this operation on an open dataset");
  if (SQLText().size() < 2) throw EABSException(30142, "No SQL statement available");
  if (FProcessor) return;
  TABSDatabase& database = AcquireDatabase(kUsePrepared);
  try {
    auto processor = std::make_unique<TABSLocalSQLProcessor>(database);
    processor->RequestLive = FRequestLive;
    processor->InMemory = InMemory();
    processor->SetSQL(SQLText());
    FProcessor = std::move(processor);
  } catch (...) {
    TABSDataSet::ReleaseDatabase(kUsePrepared);
    throw;
  }
}

void TABSQuery::Unprepare() {
  // The result's cursor works on the processor's table.
  if (Active()) Close();
  if (FProcessor) {
    FRowsAffected = FProcessor->RowsAffected();
    FProcessor.reset();
  }
  if ((UseFlags() & kUsePrepared) != 0) TABSDataSet::ReleaseDatabase(kUsePrepared);
}

void TABSQuery::ReleaseDatabase(uint8_t useFlag) {
  TABSDataSet::ReleaseDatabase(useFlag);
  if (UseFlags() == kUsePrepared) Unprepare();
}

void TABSQuery::CloseForDatabase() {
  TABSDataSet::CloseForDatabase();
  // A query prepared but not open still holds its processor; the database has let the
  // query go already.
  if (FProcessor) {
    FRowsAffected = FProcessor->RowsAffected();
    FProcessor.reset();
  }
}

int64_t TABSQuery::RowsAffected() const { return FProcessor ? FProcessor->RowsAffected() : FRowsAffected; }

// ---- Running ----

void TABSQuery::FillFromDataSource() {
  TABSDataSet* dataSource = DataSource();
  if (dataSource == nullptr || !dataSource->Active()) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TABSParam& param = FParams.Items(i);
    if (param.Bound()) continue;
    const TABSField* field = dataSource->FindField(param.Name());
    if (field == nullptr) continue;
    const TABSVariant value = field->Value();
    if (value.IsNull()) {
      param.SetDataType(ftInteger);
      param.Clear();
    } else {
      param.SetValue(AdvancedToFieldKind(field->DataType()), value);
    }
    // A value taken from the master follows the master's row, not the caller.
    param.SetBound(false);
  }
}

void TABSQuery::CopyParamsToProcessor() {
  TABSSQLParams& target = FProcessor->Params();
  target.Clear();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TABSParam& param = FParams.Items(i);
    TABSSQLParam& copy = target.AddParam();
    copy.SetName(param.Name());
    // An untyped parameter carries only its name; the lexer reports it when it is used.
    if (param.DataType() == ftUnknown) continue;
    const TABSBaseFieldType type = TABSParam::EngineType(param.DataType());
    if (param.IsNull()) {
      copy.Clear(type);
      copy.SetNull();
    } else if (param.DataType() == ftTime) {
      copy.SetAsDateTime(param.Value().AsDateTime());
    } else {
      copy = param.Value();
    }
  }
}

void TABSQuery::PrepareToRun() {
  if (FSQL.empty()) throw EABSException(20034, "No SQL statement available");
  Prepare();
  FillFromDataSource();
  CopyParamsToProcessor();
}

TABSDataSet* TABSQuery::RunProcessor(TABSDatabase& database) {
  TSilentScope silent(database);
  return FProcessor->ExecuteSQL();
}

std::unique_ptr<TABSLocalCursor> TABSQuery::TakeResultCursor(TABSDataSet& result, const TABSDatabase& database) {
  std::unique_ptr<TABSLocalCursor> cursor = TakeCursor(result);
  if (cursor && (FProcessor->ReadOnly() || database.ReadOnly())) cursor->ReadOnly = true;
  return cursor;
}

std::unique_ptr<TABSLocalCursor> TABSQuery::CreateCursor(TABSDatabase& database) {
  if (FPendingResult != nullptr) return TakeResultCursor(*std::exchange(FPendingResult, nullptr), database);
  PrepareToRun();
  TABSDataSet* result = RunProcessor(database);
  if (result == nullptr) return nullptr;
  return TakeResultCursor(*result, database);
}

void TABSQuery::ExecSQL() {
  CheckInactive();
  if (FSQL.empty()) throw EABSException(20034, "No SQL statement available");
  TUse use(*this, kUseExecuting);
  PrepareToRun();
  FProcessor->ExecuteSQL();
}

bool TABSQuery::Execute() {
  CheckInactive();
  if (FSQL.empty()) throw EABSException(20034, "No SQL statement available");
  // Held across the Open, so that the query stays prepared between running and opening.
  TUse use(*this, kUseExecuting);
  PrepareToRun();
  FPendingResult = RunProcessor(use.Database());
  if (FPendingResult == nullptr) return false;
  try {
    Open();
  } catch (...) {
    FPendingResult = nullptr;
    throw;
  }
  return true;
}
