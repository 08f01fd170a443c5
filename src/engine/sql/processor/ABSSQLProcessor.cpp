// The processor's run of one SQL text: lex everything, parse every statement, then run
// them in order. The statement class comes from the first one or two words; statements
// parse themselves when made, so a parse error in the last statement stops the text
// before the first one has changed anything.
#include "engine/sql/processor/ABSSQLProcessor.h"

#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSDDLIndex.h"
#include "engine/sql/processor/ABSDDLTableManipulation.h"
#include "engine/sql/processor/ABSSQLCommand.h"
#include "engine/sql/processor/ABSSQLDelete.h"
#include "engine/sql/processor/ABSSQLInsert.h"
#include "engine/sql/processor/ABSSQLTransaction.h"
#include "engine/sql/processor/ABSSQLUnion.h"
#include "engine/sql/processor/ABSSQLUpdate.h"
#include "engine/types/ABSExcept.h"

namespace {

// A table component on a table the processor's session can see: of the processor's
// database, of another database component of the session by name, or in memory.
void SetUpTable(TABSTable& table, TABSDatabase& database, std::string_view databaseName, std::string_view tableName,
                bool inMemory) {
  // The session name is set in every case, so even an in-memory table is reached through the
  // processor's session.
  table.SetSessionName(database.SessionName());
  // In-memory wins: no database name is set at all then. Otherwise an empty databaseName falls
  // back to the processor's own database, e.g. ("", "people", false) opens people in
  // database.DatabaseName().
  if (inMemory)
    table.SetInMemory(true);
  else
    table.SetDatabaseName(databaseName.empty() ? std::string_view(database.DatabaseName()) : databaseName);
  table.SetTableName(tableName);
}

// Every statement class is built from the same processor and lexer pair; parsing is started
// afterwards by CreateCommand, not by this helper.
template <class TCommand>
std::unique_ptr<TABSSQLCommand> MakeCommand(TABSSQLProcessor& processor, TABSLexer& lexer) {
  return std::make_unique<TCommand>(processor, lexer);
}

}  // namespace

// A fresh table component is opened on each call only to read the field's declared type; nothing
// is kept between calls.
TABSAdvancedFieldType TABSProcessorAutoIncSource::AutoIncFieldType(std::string_view databaseName,
                                                                   std::string_view tableName, bool inMemory,
                                                                   std::string_view fieldName) {
  TABSTable table;
  SetUpTable(table, FDatabase, databaseName, tableName, inMemory);
  table.Open();
  return table.FieldByName(fieldName).DataType();
}

void TABSProcessorAutoIncSource::GetLastAutoInc(std::string_view databaseName, std::string_view tableName,
                                                bool inMemory, std::string_view fieldName, TABSVariant& value) {
  TABSTable table;
  SetUpTable(table, FDatabase, databaseName, tableName, inMemory);
  table.Open();
  // The field type is read first so that the 64-bit counter can then be cast to the field's own
  // base type instead of staying a large integer.
  const TABSAdvancedFieldType type = table.FieldByName(fieldName).DataType();
  const int64_t last = table.GetLastAutoincValue(fieldName);
  value.SetAsLargeInt(last);
  value.CastTo(AdvancedToBaseType(type));
}

TABSSQLProcessor::TABSSQLProcessor(TABSDatabase& database) : FDatabase(database), FAutoIncSource(database) {}

TABSSQLProcessor::~TABSSQLProcessor() {
  // The statements read the lexer's tokens until they go.
  FCommands.clear();
  FLexer.reset();
}

void TABSSQLProcessor::BindExpression(TABSExpression& expression) {
  TABSExprNode* root = expression.Root();
  // An expression with no parsed tree has nothing to bind and is left unchanged.
  if (root == nullptr) return;
  // The processor's database name is handed to the binding as the default, so LASTAUTOINC without
  // a database reads the processor's database.
  ABSBindAutoIncSource(*root, FAutoIncSource, FDatabase.DatabaseName());
}

TABSDataSet* TABSSQLProcessor::ExecuteSQL() {
  // A new run drops the previous statements, so the result table handed out by the previous run is
  // no longer valid after this point.
  FRowsAffected = 0;
  // The statements hold a reference to the lexer, so they are cleared before the lexer is
  // replaced.
  FCommands.clear();
  FLexer.reset();
  FLexer = std::make_unique<TABSLexer>(FSQL, &FParams);
  // A text the lexer splits into no statements fails here, before any statement object exists.
  if (FLexer->CommandCount() == 0) throw EABSException(30145, "Blank SQL command");

  // Every statement is created and parsed in this loop before the first one runs; the parsed
  // statements stay in FCommands until the next call.
  while (FLexer->NextCommand()) {
    std::unique_ptr<TABSSQLCommand> command = CreateCommand();
    // A null command means the current statement had no first token.
    if (!command) throw EABSException(30146, "Blank SQL command");
    FCommands.push_back(std::move(command));
  }
  // Reached when NextCommand yields no statement even though the lexer counted some.
  if (FCommands.empty()) return nullptr;

  for (size_t i = 0; i < FCommands.size(); ++i) {
    TABSSQLCommand& command = *FCommands[i];
    // FReadOnly is passed by reference, so each statement may overwrite it and the value left is
    // the one written last.
    command.Execute(RequestLive, FReadOnly);
    // The counts add up across statements, e.g. two UPDATEs touching 3 and 5 rows leave
    // RowsAffected at 8.
    FRowsAffected += command.RowsAffected();
    // Only the last statement's result is handed out; the others free their tables now.
    if (i + 1 < FCommands.size()) FCommands[i].reset();
  }
  // The loop never resets the last statement, so back() is non-null here, and the returned table
  // stays owned by it.
  return FCommands.back()->GetResultTable();
}

std::unique_ptr<TABSSQLCommand> TABSSQLProcessor::CreateCommand() {
  TABSLexer& lexer = *FLexer;
  TToken first;
  // A missing first token gives null, which ExecuteSQL turns into a "Blank SQL command" error.
  if (!lexer.GetCurrentToken(first)) return nullptr;
  TToken second;
  // The look-ahead does not consume the token; hasSecond is false when the statement ends after
  // its first word.
  const bool hasSecond = lexer.LookAheadToken(second);

  // After CREATE, DROP and ALTER the object's kind decides; the errors point at what
  // stands there, or at the first word when nothing does.
  auto objectKindError = [&](int32_t wrongCode, int32_t endCode) -> EABSException {
    // The lambda only builds the exception; the caller throws it. "DROP" alone takes endCode,
    // while "DROP VIEW" takes wrongCode and names VIEW.
    if (!hasSecond)
      return EABSException(endCode, "Unexpected end of SQL command found at line %d, column %d",
                           {first.LineNum, first.ColumnNum});
    return EABSException(wrongCode, "Object type keyword expected, but '%s' found at line %d, column %d",
                         {second.Text, second.LineNum, second.ColumnNum});
  };
  std::unique_ptr<TABSSQLCommand> command;
  // A leading parenthesis is taken as a query expression, e.g. "(SELECT ...) UNION (SELECT ...)".
  if (first.TokenType == tktLeftParenthesis || TABSLexer::IsReservedWord(first, rwSELECT)) {
    command = MakeCommand<TABSSQLUnion>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwCREATE)) {
    // CREATE is told apart only by its second word: TABLE, or UNIQUE or INDEX for an index.
    if (hasSecond && TABSLexer::IsReservedWord(second, rwTABLE))
      command = MakeCommand<TABSDDLCreateTable>(*this, lexer);
    else if (hasSecond && (TABSLexer::IsReservedWord(second, rwUNIQUE) || TABSLexer::IsReservedWord(second, rwINDEX)))
      command = MakeCommand<TABSDDLCreateIndex>(*this, lexer);
    else
      throw objectKindError(30147, 30148);
  } else if (TABSLexer::IsReservedWord(first, rwDROP)) {
    if (hasSecond && TABSLexer::IsReservedWord(second, rwTABLE))
      command = MakeCommand<TABSDDLDropTable>(*this, lexer);
    else if (hasSecond && TABSLexer::IsReservedWord(second, rwINDEX))
      command = MakeCommand<TABSDDLDropIndex>(*this, lexer);
    else
      throw objectKindError(30149, 30150);
  } else if (TABSLexer::IsReservedWord(first, rwALTER)) {
    if (hasSecond && TABSLexer::IsReservedWord(second, rwTABLE))
      command = MakeCommand<TABSDDLAlterTable>(*this, lexer);
    else
      throw objectKindError(30151, 30152);
  } else if (TABSLexer::IsReservedWord(first, rwRENAME)) {
    // RENAME needs some second token here; what that token is, is not checked at this point.
    if (!hasSecond)
      throw EABSException(30353, "Unexpected end of SQL command found at line %d, column %d",
                          {first.LineNum, first.ColumnNum});
    command = MakeCommand<TABSDDLRenameTable>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwTRUNCATE)) {
    command = MakeCommand<TABSDDLTruncateTable>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwSTART)) {
    command = MakeCommand<TABSSQLStartTransaction>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwCOMMIT)) {
    command = MakeCommand<TABSSQLCommit>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwROLLBACK)) {
    command = MakeCommand<TABSSQLRollback>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwINSERT)) {
    command = MakeCommand<TABSSQLInsert>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwUPDATE)) {
    command = MakeCommand<TABSSQLUpdate>(*this, lexer);
  } else if (TABSLexer::IsReservedWord(first, rwDELETE)) {
    command = MakeCommand<TABSSQLDelete>(*this, lexer);
  } else if (first.TokenType == tktReservedWord) {
    throw EABSException(30153, "SQL token expected, but '%s' found at line %d, column %d",
                        {first.Text, first.LineNum, first.ColumnNum});
  } else {
    throw EABSException(30154, "SQL token expected, but '%s' found at line %d, column %d",
                        {first.Text, first.LineNum, first.ColumnNum});
  }
  // Parse runs right after construction, so a parse error escapes before the command joins
  // FCommands, and no collected statement has run.
  command->Parse();
  return command;
}
