// Running a statement that produces rows: build, lock, execute, INTO, hand out the root's
// table; and the clauses every such statement shares (ORDER BY, INTO).
#include "engine/sql/processor/ABSSQLCursorCommand.h"

#include <cctype>
#include <charconv>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/algebra/ABSAOTableLocks.h"
#include "engine/sql/expr/ABSExprParser.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/types/ABSExcept.h"

TABSSQLCursorCommand::~TABSSQLCursorCommand() = default;

// Only the first character decides. It must be a letter, '_', '$', '#', '@' or any byte from 0x80
// up. The cast to unsigned char keeps std::isalpha defined for those high bytes. For example, "x1"
// is a word, while "=" and "1x" are not.
bool TABSSQLCursorCommand::IsWordText(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text.front());
  return std::isalpha(first) || first == '_' || first == '$' || first == '#' || first == '@' || first >= 0x80;
}

// A tktString counts only when it starts like a word, so operator tokens such as "+" are refused.
// A reserved-word token that carries no reserved word (rwNone) counts as a name.
bool TABSSQLCursorCommand::IsColumnNameToken(const TToken& token) {
  return (token.TokenType == tktString && IsWordText(token.Text)) || token.TokenType == tktQuotedString ||
         token.TokenType == tktBracketedString ||
         (token.TokenType == tktReservedWord && token.ReservedWord == rwNone);
}

bool TABSSQLCursorCommand::IsTableNameToken(const TToken& token) {
  return IsColumnNameToken(token) || token.TokenType == tktReservedWord;
}

void TABSSQLCursorCommand::CheckNesting(int32_t level) const {
  // The test is strictly greater, so with the limit of 128 a level of 128 passes and 129 raises.
  // The position reported is the current token's.
  if (level > kABSMaxQueryNesting)
    throw EABSException(kABSExprTooComplexCode,
                        "Expression is too complex (nesting deeper than %d levels) at line %d, column %d",
                        {kABSMaxQueryNesting, Token().LineNum, Token().ColumnNum});
}

void TABSSQLCursorCommand::SetNesting(int32_t nesting) {
  // The check comes before the store, so a rejected value never becomes FNesting.
  CheckNesting(nesting);
  FNesting = nesting;
}

// ---------------------------------------------------------------------------------------
// Clauses

void TABSSQLCursorCommand::ParseOrderBy(std::vector<TABSSortSpecification>& items) {
  // Unlike the Expect steps, this clause moves with NextToken and tests AtEnd afterwards. Past the
  // end the token is tktNone and still carries the last real token's position for the error.
  NextToken();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  if (!IsWord(rwBY)) RaiseTokenExpected("BY", 30188);
  NextToken();
  items.clear();
  bool first = true;
  while (true) {
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    TABSSortSpecification item;
    if (Token().TokenType == tktInt) {
      const std::string& text = Token().Text;
      int32_t number = 0;
      // The whole text must convert to a positive number: "2" gives FieldNo 2, while "0" raises
      // 20243. Whether the number fits the select list is checked later, in ApplyOrderBy, once the
      // output columns are known.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size() || number <= 0)
        throw EABSException(20243, "Invalid field number in ORDER BY clause: %d", {number});
      item.FieldNo = number;
      NextToken();
    } else if (IsColumnNameToken(Token())) {
      std::string name = Token().Text;
      NextToken();
      // A dot after the first name turns it into a table qualifier: "t.a" gives TableName "t" and
      // FieldName "a". A lone "a" leaves TableName empty.
      if (Token().TokenType == tktDot) {
        NextToken();
        if (AtEnd()) RaiseUnexpectedEnd(30161);
        if (!IsColumnNameToken(Token())) RaiseExpected("Field name", 30187);
        item.TableName = std::move(name);
        item.FieldName = Token().Text;
        NextToken();
      } else {
        item.FieldName = std::move(name);
      }
    } else {
      // The code tells a bad first item, right after BY (30190), from a bad item after a comma
      // (30191).
      RaiseExpected("Sort specification", first ? 30190 : 30191);
    }
    if (IsWord(rwDESC)) {
      item.Descending = true;
      NextToken();
    } else if (IsWord(rwASC)) {
      NextToken();
    }
    items.push_back(std::move(item));
    first = false;
    // The list ends on the first token that is not a comma, and that token stays current for the
    // caller.
    if (Token().TokenType != tktComma) break;
    NextToken();
  }
}

void TABSSQLCursorCommand::ParseInto() {
  NextToken();
  // Given is set before anything is checked. IMMEDIATE is recognised only right after MEMORY.
  // Unlike ORDER BY columns, table names here may be any reserved word.
  FInto.Given = true;
  if (IsWord(rwMEMORY)) {
    FInto.InMemory = true;
    NextToken();
    if (IsWord(rwIMMEDIATE)) {
      FInto.Immediate = true;
      NextToken();
    }
  }
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  if (!IsTableNameToken(Token())) RaiseExpected("Table name", 30165);
  std::string first = Token().Text;
  NextToken();
  if (Token().TokenType == tktDot) {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsTableNameToken(Token())) RaiseExpected("Table name", 30166);
    FInto.DatabaseName = std::move(first);
    FInto.TableName = Token().Text;
    NextToken();
  } else {
    FInto.TableName = std::move(first);
  }
}

void TABSSQLCursorCommand::ApplyOrderBy(TABSAO& top, const std::vector<TABSSortSpecification>& items) {
  if (items.empty()) return;
  const std::vector<int32_t> output = top.OutputColumns();
  std::vector<TABSOrderByItem> orderBy;
  for (const TABSSortSpecification& item : items) {
    TABSOrderByItem column;
    column.Descending = item.Descending;
    if (item.FieldNo > 0) {
      if (item.FieldNo > static_cast<int32_t>(output.size()))
        throw EABSException(20243, "Invalid field number in ORDER BY clause: %d", {item.FieldNo});
      // A number picks a position among the top operator's output columns. With three outputs,
      // ORDER BY 2 takes the output name of output[1], and ORDER BY 4 raises 20243. Named items
      // are passed on as written.
      column.FieldName = top.FieldLink(output[static_cast<size_t>(item.FieldNo - 1)]).OutputName();
    } else {
      column.TableName = item.TableName;
      column.FieldName = item.FieldName;
    }
    orderBy.push_back(std::move(column));
  }
  top.SetOrderBy(orderBy);
}

// ---------------------------------------------------------------------------------------
// Running

bool TABSSQLCursorCommand::CanBeLive() const { return FRoot != nullptr && FRoot->IsBaseTable(); }

// The tree moves out and FRoot becomes null, so GetResultTable then returns null and a later
// Execute builds a fresh tree.
std::unique_ptr<TABSAO> TABSSQLCursorCommand::ReleaseRoot() { return std::move(FRoot); }

TABSTable* TABSSQLCursorCommand::ResultTableComponent() const {
  return FRoot != nullptr ? FRoot->ResultTable() : nullptr;
}

TABSDataSet* TABSSQLCursorCommand::GetResultTable() { return ResultTableComponent(); }

void TABSSQLCursorCommand::ExecuteTree(TABSAO& root) {
  const TABSSQLLockTimings& timings = Processor().LockTimings;
  // Reads are retried with the processor's ReadTries and ReadPauseMs when a base table is locked.
  TABSAOTableLocks locks(root, TABSTableLockRetry{timings.ReadTries, timings.ReadPauseMs});
  locks.Lock();
  // A failure leaves the locks to the destructor, which gives them back quietly.
  root.Execute();
  locks.Unlock();
}

void TABSSQLCursorCommand::Execute(bool requestLive, bool& readOnly) {
  try {
    // A caller may have built the tree already (a subquery builds it to learn its columns).
    if (!FRoot) BuildAlgebraTree(requestLive);
    if (!FRoot) throw EABSException(20135, "Nil pointer occured");
    // Only a non-base root receives the target before running. An empty database name means this
    // database, and the target goes in memory when INTO MEMORY was written, or when the processor
    // is in memory and no database was named.
    if (FInto.Given && !FRoot->IsBaseTable()) {
      TABSIntoTarget target;
      target.TableName = FInto.TableName;
      target.DatabaseName = FInto.DatabaseName.empty() ? Database().DatabaseName() : FInto.DatabaseName;
      target.InMemory = FInto.InMemory || (Processor().InMemory && FInto.DatabaseName.empty());
      FRoot->SetIntoTarget(target);
    }
    PrepareExecution();
    ExecuteTree(*FRoot);
    // readOnly is false when a live result was asked for and the root is the base table
    // (requestLive true), or when INTO was given; with requestLive false and no INTO it is true.
    readOnly = !((requestLive && FRoot->IsBaseTable()) || FInto.Given);
    if (FInto.Given && FRoot->IsBaseTable()) CopyIntoTarget();
    // The result is rewound to its first row, whatever the run or the INTO copy left its cursor
    // on.
    if (TABSTable* table = ResultTableComponent()) table->First();
  } catch (...) {
    // A failed statement keeps no temporary tables.
    FRoot.reset();
    throw;
  }
}

void TABSSQLCursorCommand::CopyIntoTarget() {
  // Only a live root leaves the copy to the end: any other root wrote its rows straight
  // into the target.
  try {
    TABSTable target;
    target.SetSessionName(Database().SessionName());
    // This follows the same memory and database choice Execute makes for a non-base root.
    if (FInto.InMemory || (Processor().InMemory && FInto.DatabaseName.empty()))
      target.SetInMemory(true);
    else
      target.SetDatabaseName(FInto.DatabaseName.empty() ? Database().DatabaseName() : FInto.DatabaseName);
    target.SetTableName(FInto.TableName);
    std::string log;
    TABSTable& source = *ResultTableComponent();
    source.First();
    target.ImportTable(source, log);
  } catch (const Exception& e) {
    // Any library exception raised while importing is re-raised as 10403 carrying the original
    // message.
    throw EABSException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {e.Message()});
  }
}
