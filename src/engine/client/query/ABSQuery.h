// The query dataset: the rows of one SQL text. The query keeps the text and its named
// parameters; while prepared it owns an SQL processor, which runs the text at each Open
// or ExecSQL (lexing, binding the parameter values of that moment, parsing). Open takes
// over the cursor of the result table the last statement produced, so the query walks
// that table through the dataset interface; the table itself stays with the processor.
//
// A query is prepared only while it is in use: when the last of its use flags other
// than "prepared" goes (Close, the end of ExecSQL, the database closing) it unprepares,
// freeing the processor and with it the result table. Unless RequestLive is set and the
// statement reads one table directly, the result is a table of its own, so it does not
// change when the base table does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSDataSet.h"
#include "engine/client/query/ABSParams.h"

class TABSLocalSQLProcessor;

class TABSQuery : public TABSDataSet {
 public:
  explicit TABSQuery(const void* owner = nullptr);
  // Closes and unprepares; failures then are swallowed.
  ~TABSQuery() override;

  // ---- Published properties ----

  // The text as lines.
  const std::vector<std::string>& SQL() const { return FSQL; }
  // The lines joined with line ends.
  std::string SQLText() const;
  // A different text closes and unprepares the query first, then (with ParamCheck) takes
  // the parameters from the new text, keeping the values of names that stay. The same
  // text changes nothing.
  void SetSQL(const std::vector<std::string>& lines);
  // Split into lines at CR LF, LF or CR.
  void SetSQLText(std::string_view text);
  TABSParams& Params() { return FParams; }
  const TABSParams& Params() const { return FParams; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool paramCheck) { FParamCheck = paramCheck; }
  bool RequestLive() const { return FRequestLive; }
  // "Cannot perform this operation on an open dataset" while open.
  void SetRequestLive(bool requestLive);
  // A master dataset whose current row fills the parameters no value was given to (by
  // field name); nullptr: none. The link goes when the master is destroyed.
  // "Circular master-detail link: the dataset follows this one" for a master that follows
  // this query.
  TABSDataSet* DataSource() const { return FollowedDataSet(); }
  void SetDataSource(TABSDataSet* dataSource) { Follow(dataSource); }

  // ---- Operations ----

  // "Cannot perform this operation on an open dataset" (30141) while open; "No SQL
  // statement available" (30142) for a text shorter than 2 characters. Connects the
  // database and makes the processor; the text is parsed only when it runs.
  void Prepare();
  // Remembers the rows affected and frees the processor with its result tables.
  void Unprepare();
  bool Prepared() const { return FProcessor != nullptr; }
  // Runs a statement without a result: "Cannot perform this operation on an open
  // dataset" while open, "No SQL statement available" (20034) without SQL lines. A
  // failure leaves the query closed; the query unprepares when it holds no other use.
  void ExecSQL();
  // Runs the text whatever its last statement is: when that statement has a result the
  // query opens on it (true, as Open would), else it stays closed (false, as ExecSQL
  // would). For callers that do not know what a text holds, such as a shell.
  bool Execute();
  // Rows changed by the statements of the last run: the processor's count while
  // prepared, the remembered one afterwards; -1 before any run.
  int64_t RowsAffected() const;

  bool IsQuery() const override { return true; }
  void CloseForDatabase() override;

 protected:
  // Runs the text (Open) and takes over its result's cursor; nullptr for a text whose
  // last statement has no result, which Open reports as 20001.
  std::unique_ptr<TABSLocalCursor> CreateCursor(TABSDatabase& database) override;
  void ReleaseDatabase(uint8_t useFlag) override;

 private:
  // 20034 without lines, then prepares, fills parameters from DataSource and copies
  // them into the processor.
  void PrepareToRun();
  void FillFromDataSource();
  void CopyParamsToProcessor();
  // Runs the prepared text with the database silent.
  TABSDataSet* RunProcessor(TABSDatabase& database);
  // The cursor of a result, read-only when the processor or the database says so.
  std::unique_ptr<TABSLocalCursor> TakeResultCursor(TABSDataSet& result, const TABSDatabase& database);

  std::vector<std::string> FSQL;
  TABSParams FParams;
  bool FParamCheck = true;
  bool FRequestLive = false;
  std::unique_ptr<TABSLocalSQLProcessor> FProcessor;
  int64_t FRowsAffected = -1;
  // A result Execute has run already, for the Open that follows.
  TABSDataSet* FPendingResult = nullptr;
};
