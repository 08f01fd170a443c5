// Parsing UPDATE, building its inner SELECT, and changing the rows that SELECT finds.
#include "engine/sql/processor/ABSSQLUpdate.h"

#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLSelect.h"
#include "engine/sql/processor/ABSSQLSubquery.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

TABSSQLUpdate::TABSSQLUpdate(TABSSQLProcessor& processor, TABSLexer& lexer) : TABSSQLCommand(processor, lexer) {}

TABSSQLUpdate::~TABSSQLUpdate() {
  // The SELECT reads its lexer until it goes.
  FSelect.reset();
  FSelectLexer.reset();
}

void TABSSQLUpdate::Parse() {
  // UPDATE is current.
  TToken next;
  // After UPDATE there must be at least one more token.
  if (!Lexer().LookAheadToken(next)) throw EABSException(30216, "Blank SQL command");
  // The index of the first token of the table reference, which is the token after UPDATE.
  const int32_t tableStart = Lexer().GetTokenPosition() + 1;
  ParseTableName(FTable, 30217, 30218, 30223);
  FInMemory = FTable.InMemory;
  if (Lexer().LookAheadToken(next)) {
    if (TABSLexer::IsReservedWord(next, rwAS)) {
      NextToken();
      ExpectName("Table name", 30218, false, 30223);
      FTable.Alias = Token().Text;
    } else if (next.TokenType == tktString || next.TokenType == tktBracketedString) {
      NextToken();
      FTable.Alias = Token().Text;
    }
  }
  ParsePassword(FTable, 30219, 30223);
  // One past the last token of the reference, password included. Tokens [tableStart, tableEnd) are
  // copied into the inner SELECT.
  const int32_t tableEnd = Lexer().GetTokenPosition() + 1;
  ExpectWord(rwSET, "SET", 30220, 30223);
  // Created before the SET items are parsed, so each value's subqueries can be attached to it.
  FRunner = std::make_unique<TABSSQLSubqueryRunner>(Processor(), Lexer());
  int32_t whereStart = -1;
  for (;;) {
    ParseSetItem();
    if (!Lexer().LookAheadToken(next)) break;
    NextToken();
    if (Token().TokenType == tktComma) continue;
    if (!IsWord(rwWHERE)) RaiseTokenExpected(",", 30222);
    // The position of WHERE itself, so the copied tokens start with the keyword.
    whereStart = Lexer().GetTokenPosition();
    break;
  }
  BuildSelect(tableStart, tableEnd, whereStart);
}

void TABSSQLUpdate::ParseSetItem() {
  ExpectName("Field name", 30227, false, 30223);
  std::string name = Token().Text;
  TToken next;
  if (Lexer().LookAheadToken(next) && next.TokenType == tktDot) {
    // Qualified by the table's name or alias.
    const std::string qualifier = platform::UpperAnsi(name);
    if (qualifier != platform::UpperAnsi(FTable.TableName) && qualifier != platform::UpperAnsi(FTable.Alias))
      RaiseExpected("Field name", 30227);
    NextToken();
    ExpectName("Field name", 30227, false, 30223);
    name = Token().Text;
  }
  ExpectSymbol("=", 30221, 30223);
  TABSSQLSetItem item;
  item.FieldName = std::move(name);
  item.Value = std::make_unique<TABSExpression>(&Processor());
  ParseNextValue(*item.Value, 30223);
  if (item.Value->Root() != nullptr) FRunner->Attach(*item.Value->Root());
  FSetItems.push_back(std::move(item));
}

void TABSSQLUpdate::BuildSelect(int32_t tableStart, int32_t tableEnd, int32_t whereStart) {
  const TSQLCommand& statement = Lexer().Command(Lexer().CurrentCommandIndex());
  // The statement's first token is the template for the made-up words, which keep its line and
  // column. Its parameter value is cleared so that none carries over into them.
  TToken word = statement.Tokens.front();
  word.ParamValue.reset();
  auto makeWord = [&](TABSTokenType kind, uint16_t reservedWord, const char* text) {
    TToken token = word;
    token.TokenType = kind;
    token.ReservedWord = reservedWord;
    token.Text = text;
    return token;
  };
  FSelectLexer = std::make_unique<TABSLexer>("", nullptr);
  FSelectLexer->AddCommand();
  FSelectLexer->AddToken(makeWord(tktReservedWord, rwSELECT, "select"));
  FSelectLexer->AddToken(makeWord(tktNone, rwNone, "*"));
  FSelectLexer->AddToken(makeWord(tktReservedWord, rwFROM, "from"));
  // For UPDATE t SET a = 1 WHERE b = 2, the inner lexer holds select * from t WHERE b = 2.
  for (int32_t i = tableStart; i < tableEnd; ++i) FSelectLexer->AddToken(statement.Tokens[static_cast<size_t>(i)]);
  if (whereStart >= 0) {
    for (int32_t i = whereStart; i < statement.TokenCount(); ++i)
      FSelectLexer->AddToken(statement.Tokens[static_cast<size_t>(i)]);
  }
  FSelectLexer->SetTokenPosition(0);
  FSelect = std::make_unique<TABSSQLSelect>(Processor(), *FSelectLexer);
  FSelect->Parse();
  TToken rest;
  // Any token the SELECT leaves unread makes the statement fail.
  if (FSelectLexer->GetCurrentToken(rest))
    throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
}

void TABSSQLUpdate::Execute(bool, bool&) {
  // As DELETE: the inner query's table goes once the rows are changed.
  try {
    UpdateRows();
  } catch (...) {
    FSelect.reset();
    throw;
  }
  FSelect.reset();
}

// Runs the SELECT with a live result, so its table is the target table filtered by WHERE. Edits go
// through a second, unfiltered component, so that changing a row does not move the filtered
// cursor.
void TABSSQLUpdate::UpdateRows() {
  FRowsAffected = 0;
  bool selectReadOnly = true;
  FSelect->Execute(true, selectReadOnly);
  TABSTable& filtered = ABSLiveResultTable(*FSelect);
  const bool inTransaction = filtered.Database() != nullptr && filtered.Database()->InTransaction();
  std::unique_ptr<TABSTable> second = ABSOpenSecondTable(filtered);
  TABSLocalCursor& secondCursor = *second->Cursor();

  // The values read the record being edited in the second table.
  std::vector<TABSField*> fields;
  for (TABSSQLSetItem& item : FSetItems) {
    TABSField* field = second->FindField(item.FieldName);
    if (field == nullptr) throw EABSException(30197, "Field '%s' not found", {item.FieldName});
    fields.push_back(field);
    // Binding to the second cursor makes each value read the record being edited, not the filtered
    // one.
    item.Value->BindToCursor(secondCursor);
    item.Value->Prepare();
  }

  // Taken after the values are prepared and before the bookmarks are collected, so the set of rows
  // cannot change under the lock. Declared after `second`, it is released before that table is
  // closed.
  TABSSQLChangeLock lock(*filtered.Cursor(), inTransaction, Processor().LockTimings, 20223);
  const std::vector<TABSBookmark> rows = ABSCollectBookmarks(filtered);
  if (!inTransaction) secondCursor.BeginWork();
  try {
    for (const TABSBookmark& row : rows) {
      second->GotoBookmark(row);
      second->Edit();
      for (size_t i = 0; i < FSetItems.size(); ++i) ABSAssignFieldValue(*fields[i], &FSetItems[i].Value->GetValue());
      second->Post();
      ++FRowsAffected;
    }
  } catch (...) {
    // A failure mid-edit cancels the open record. Outside a transaction the whole unit of work is
    // rolled back, so the count goes back to 0.
    if (second->State() != dsBrowse) second->Cancel();
    if (!inTransaction) secondCursor.RollbackWork();
    FRowsAffected = 0;
    throw;
  }
  if (!inTransaction) secondCursor.CommitWork();
}
