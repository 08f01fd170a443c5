// The SQL processor: runs the SQL text of one query. Each execution lexes the whole text
// with the parameter values of that moment, creates and parses one statement object per
// statement (the class chosen by the statement's first words), then runs them in order,
// adding up the rows they affected, and hands back the result of the last one. Nothing
// is parsed before an execution, so a syntax error surfaces when the text is run.
//
// The processor works in the database it is given (the query's database, connected);
// statements reach the session, the in-memory database and other database files through
// it. The last statement, with its operator tree and result table, lives until the next
// execution or the processor's end, because the caller reads that result table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/functions/ABSExprNodeSystem.h"
#include "engine/sql/lexer/ABSLexer.h"

class TABSDatabase;
class TABSDataSet;
class TABSExpression;
class TABSSQLCommand;

// How long statements wait for table locks before "Table is locked". Data changes
// (INSERT, UPDATE, DELETE) take the table's commit lock (type 4); SELECT reads under
// lock type 1. Tests lower the counts so that a refused lock fails at once.
struct TABSSQLLockTimings {
  int32_t ChangeTries = 1125;
  uint32_t ChangePauseMs = 80;
  int32_t ReadTries = 900;
  uint32_t ReadPauseMs = 100;
};

// LASTAUTOINC reads counters through the processor's session: a table component on the
// named table (of the processor's database unless another is named, or of the in-memory
// database) answers the session's last value of the field.
class TABSProcessorAutoIncSource : public TABSAutoIncSource {
 public:
  explicit TABSProcessorAutoIncSource(TABSDatabase& database) : FDatabase(database) {}
  TABSAdvancedFieldType AutoIncFieldType(std::string_view databaseName, std::string_view tableName, bool inMemory,
                                         std::string_view fieldName) override;
  void GetLastAutoInc(std::string_view databaseName, std::string_view tableName, bool inMemory,
                      std::string_view fieldName, TABSVariant& value) override;

 private:
  TABSDatabase& FDatabase;
};

class TABSSQLProcessor {
 public:
  // `database` is connected and outlives the processor.
  explicit TABSSQLProcessor(TABSDatabase& database);
  virtual ~TABSSQLProcessor();
  TABSSQLProcessor(const TABSSQLProcessor&) = delete;
  TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;

  TABSDatabase& Database() const { return FDatabase; }

  // Stores the text; nothing is parsed until the next execution.
  void SetSQL(std::string text) { FSQL = std::move(text); }
  const std::string& SQL() const { return FSQL; }
  // The parameter values the next execution binds.
  TABSSQLParams& Params() { return FParams; }

  // Given by the caller: a changeable result is wanted; the query works on the in-memory
  // database.
  bool RequestLive = false;
  bool InMemory = false;
  // Set by the last SELECT: whether its result can be changed.
  bool ReadOnly() const { return FReadOnly; }

  // Runs every statement of the text in order. Answers the result table of the last
  // statement (open, owned by that statement, its cursor before the first row), or null
  // when the last statement has no result or the text holds none. A parse error anywhere
  // stops before any statement has run; a failure while running stops the remaining ones.
  TABSDataSet* ExecuteSQL();
  // Rows affected by the statements of the last execution.
  int64_t RowsAffected() const { return FRowsAffected; }

  // Lock waits of the statements.
  TABSSQLLockTimings LockTimings;

  // Where LASTAUTOINC of this processor's expressions reads counters.
  TABSAutoIncSource& AutoIncSource() { return FAutoIncSource; }
  // Hands an expression parsed for this processor what it needs from the processor to
  // run: the counters of LASTAUTOINC. (Subqueries get their compiler from the statement
  // that parsed them.)
  void BindExpression(TABSExpression& expression);

 private:
  // Creates the statement that starts at the lexer's current statement (which it
  // parses), or null for a statement without tokens.
  std::unique_ptr<TABSSQLCommand> CreateCommand();

  TABSDatabase& FDatabase;
  TABSProcessorAutoIncSource FAutoIncSource;
  std::string FSQL;
  TABSSQLParams FParams;
  std::unique_ptr<TABSLexer> FLexer;
  std::vector<std::unique_ptr<TABSSQLCommand>> FCommands;
  int64_t FRowsAffected = 0;
  bool FReadOnly = true;
};

// The processor a query component creates; it adds nothing.
class TABSLocalSQLProcessor : public TABSSQLProcessor {
 public:
  using TABSSQLProcessor::TABSSQLProcessor;
};
