// Parsing and running INSERT.
#include "engine/sql/processor/ABSSQLInsert.h"

#include "engine/client/ABSSession.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTempNames.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLSubquery.h"
#include "engine/sql/processor/ABSSQLUnion.h"
#include "engine/types/ABSExcept.h"

TABSSQLInsert::TABSSQLInsert(TABSSQLProcessor& processor, TABSLexer& lexer) : TABSSQLCommand(processor, lexer) {}

TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::Parse() {
  // INSERT is current.
  if (!NextToken()) throw EABSException(30204, "Blank SQL command");
  if (!IsWord(rwINTO)) RaiseTokenExpected("INTO", 30206);
  ParseTableName(FTable, 30207, 30208, 30205);
  FInMemory = FTable.InMemory;
  ParsePassword(FTable, 30210, 30205);
  if (!NextToken()) RaiseUnexpectedEnd(30209);
  // A parenthesis after the table name opens a field list unless SELECT comes next. "INSERT INTO t
  // (a, b) VALUES ..." reads names, while "INSERT INTO t (SELECT ...)" leaves the parenthesis
  // current for ParseSelect.
  if (Token().TokenType == tktLeftParenthesis) {
    TToken next;
    const bool selectFollows = Lexer().LookAheadToken(next) && TABSLexer::IsReservedWord(next, rwSELECT);
    if (!selectFollows) {
      FFieldListGiven = true;
      for (;;) {
        // Each name must be followed by ')' or ','. So "(a,)" fails in ExpectName on ')' with
        // 2156, and "(a b)" fails with 30212.
        ExpectName("Field name", 2156, false, 30211);
        FFieldNames.push_back(Token().Text);
        if (!NextToken()) RaiseUnexpectedEnd(30211);
        if (Token().TokenType == tktRightParenthesis) break;
        if (Token().TokenType != tktComma) RaiseExpected("')' or ',' symbol", 30212);
      }
      // After the list the current token must be VALUES, SELECT or a '(' that opens the query.
      if (!NextToken()) RaiseUnexpectedEnd(30209);
    }
  }
  if (IsWord(rwVALUES)) {
    ParseValues();
  } else if (IsWord(rwSELECT) || Token().TokenType == tktLeftParenthesis) {
    ParseSelect();
  } else {
    RaiseTokenExpected("VALUES", 30206);
  }
}

void TABSSQLInsert::ParseValues() {
  // The position of VALUES is kept for the count-mismatch error, which is raised after the list
  // has been read.
  FValuesLine = Token().LineNum;
  FValuesColumn = Token().ColumnNum;
  if (!NextToken()) RaiseUnexpectedEnd(30213);
  if (Token().TokenType != tktLeftParenthesis) RaiseExpected("'(' symbol", 30214);
  FRunner = std::make_unique<TABSSQLSubqueryRunner>(Processor(), Lexer());
  for (;;) {
    TToken start;
    // The first token of the value is saved so that error 30357 names where the value began, not
    // where its parse stopped.
    Lexer().LookAheadToken(start);
    auto value = std::make_unique<TABSExpression>(&Processor());
    try {
      ParseNextValue(*value, 30213);
    } catch (const EABSException& e) {
      // Nothing that reads as a value stands there.
      if (e.NativeError() != 30064) throw;
      throw EABSException(30357, "Error parsing parameter '%s' at line %d, column %d",
                          {start.Text, start.LineNum, start.ColumnNum});
    }
    // Each value whose parse produced a root is attached to FRunner, which was made before the
    // first value.
    if (value->Root() != nullptr) FRunner->Attach(*value->Root());
    FValues.push_back(std::move(value));
    // ParseNextValue leaves the value's last token current, so this step lands on ',' or ')'.
    if (!NextToken()) RaiseUnexpectedEnd(30213);
    if (Token().TokenType == tktRightParenthesis) break;
    if (Token().TokenType != tktComma) RaiseExpected("')' or ',' symbol", 30212);
  }
  // Nothing may follow the closing parenthesis, so a statement carries exactly one row of values.
  if (NextToken()) RaiseExpected("End of SQL command", 20260);
  // This check is made here only with a field list: "(a, b) VALUES (1)" fails with "2 <> 1".
  // Without a list the count is checked at execution, against the table's field count.
  if (FFieldListGiven && FFieldNames.size() != FValues.size())
    throw EABSException(20259,
                        "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line "
                        "%d, column %d",
                        {static_cast<int32_t>(FFieldNames.size()), ValueCount(), FValuesLine, FValuesColumn});
}

void TABSSQLInsert::ParseSelect() {
  // The query expression reads its own parentheses and checks the end of the statement.
  FValuesLine = Token().LineNum;
  FValuesColumn = Token().ColumnNum;
  FSelect = std::make_unique<TABSSQLUnion>(Processor(), Lexer());
  FSelect->Parse();
}

TABSField& TABSSQLInsert::TargetField(TABSTable& table, int32_t i) const {
  // Without a field list value i goes to field i; with a list the field is looked up by name, and
  // 30197 is raised when the table lacks it.
  if (!FFieldListGiven) return table.Fields(i);
  const std::string& name = FFieldNames[static_cast<size_t>(i)];
  TABSField* field = table.FindField(name);
  if (field == nullptr) throw EABSException(30197, "Field '%s' not found", {name});
  return *field;
}

void TABSSQLInsert::Execute(bool, bool&) {
  FRowsAffected = 0;
  if (FSelect)
    ExecuteSelect();
  else
    ExecuteValues();
}

void TABSSQLInsert::ExecuteValues() {
  TABSSQLTableDatabase target(Processor(), FTable);
  TABSTable table;
  target.SetUpTable(table);
  table.Open();
  // Without a field list a 3-field table accepts at most 3 values. Fewer values fill the first
  // fields in order.
  if (!FFieldListGiven && ValueCount() > table.FieldCount())
    throw EABSException(20259,
                        "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line "
                        "%d, column %d",
                        {table.FieldCount(), ValueCount(), FValuesLine, FValuesColumn});
  // Every target is found before the record is begun, so that a wrong name changes nothing.
  std::vector<TABSField*> fields;
  for (int32_t i = 0; i < ValueCount(); ++i) fields.push_back(&TargetField(table, i));
  // Any failure while the record is in insert state cancels it before rethrowing. FRowsAffected
  // becomes 1 only after Post succeeds.
  table.Append();
  try {
    for (int32_t i = 0; i < ValueCount(); ++i) {
      TABSExpression& value = *FValues[static_cast<size_t>(i)];
      value.Prepare();
      ABSAssignFieldValue(*fields[static_cast<size_t>(i)], &value.GetValue());
    }
    table.Post();
  } catch (...) {
    if (table.State() == dsInsert) table.Cancel();
    throw;
  }
  FRowsAffected = 1;
}

void TABSSQLInsert::ExecuteSelect() {
  bool selectReadOnly = true;
  // The query runs with no live result, so its result is the root's own table rather than the base
  // table.
  FSelect->Execute(false, selectReadOnly);
  TABSDataSet* result = FSelect->GetResultTable();
  if (result == nullptr) throw EABSException(30359, "Value is Null");

  // The rows are copied first, so that reading them does not meet the rows appended.
  const TABSDatabase& database = Processor().Database();
  const std::string sessionName =
      database.Session() != nullptr ? database.Session()->SessionName() : database.SessionName();
  TABSTable copy;
  copy.SetSessionName(sessionName);
  copy.SetTemporary(true);
  std::string copyName;
  // Names are drawn until one names no existing table.
  do {
    copyName = NewTemporaryName("TmpTableForInsert");
    copy.SetTableName(copyName);
  } while (copy.Exists());
  std::string log;
  copy.ImportTable(*result, log);
  // Once the rows sit in the copy, the query and its result table are released before the target
  // is opened.
  FSelect.reset();

  TABSSQLTableDatabase target(Processor(), FTable);
  TABSTable table;
  target.SetUpTable(table);
  table.Open();
  const int32_t columns = copy.FieldCount();
  // With a field list the column count must match it exactly; without one it must not exceed the
  // table's fields. Four columns into a 3-field table fail with "3 <> 4".
  if ((FFieldListGiven && columns != static_cast<int32_t>(FFieldNames.size())) ||
      (!FFieldListGiven && columns > table.FieldCount()))
    throw EABSException(20259,
                        "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line "
                        "%d, column %d",
                        {FFieldListGiven ? static_cast<int32_t>(FFieldNames.size()) : table.FieldCount(), columns,
                         FValuesLine, FValuesColumn});
  std::vector<TABSField*> fields;
  for (int32_t i = 0; i < columns; ++i) fields.push_back(&TargetField(table, i));

  TABSLocalCursor& cursor = *table.Cursor();
  const bool inTransaction = table.Database() != nullptr && table.Database()->InTransaction();
  // The change lock is held for the whole append loop. Outside a transaction the rows form one
  // unit of work; inside one they join the database's transaction.
  TABSSQLChangeLock lock(cursor, inTransaction, Processor().LockTimings, 20224);
  if (!inTransaction) cursor.BeginWork();
  int64_t count = 0;
  try {
    TABSVariant value;
    for (copy.First(); !copy.Eof(); copy.Next()) {
      table.Append();
      for (int32_t i = 0; i < columns; ++i) {
        copy.GetFieldValue(i, value);
        ABSAssignFieldValue(*fields[static_cast<size_t>(i)], &value);
      }
      table.Post();
      ++count;
    }
  } catch (...) {
    // On failure the half-built record is cancelled and, outside a transaction, every row appended
    // so far is rolled back; FRowsAffected stays 0 from Execute.
    if (table.State() == dsInsert) table.Cancel();
    if (!inTransaction) cursor.RollbackWork();
    throw;
  }
  if (!inTransaction) cursor.CommitWork();
  // The count is published only after the commit, and holds one per posted row.
  FRowsAffected = count;
}
