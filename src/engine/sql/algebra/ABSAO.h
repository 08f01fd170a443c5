// The relational operator: the node of the tree a SELECT is executed as. An operator
// produces rows with named, typed columns; expressions (ABSExpression) bind to it as a
// row source. A base-table operator (TABSAOTable) serves the rows of a live table; every
// other operator computes its rows from its inputs through its stream operations and,
// when executed, materializes them into a result table of its own (a temporary table
// unless it has an INTO target) and from then on serves that table (table mode).
//
// Columns. The select list is an array of TABSFieldLink, one per column; a column number
// is an index into it and never changes, also not when the operator materializes (a
// column then reads the result table's field ResultFieldNo). The projection picks the
// columns the operator outputs, in order; without one every visible column is output.
// A parent builds its columns from the input's output columns (AddInputColumns).
//
// Materializing: Execute binds the own condition to the operator, executes the inputs,
// then reads the operator's own rows through StreamFirst / StreamNext / StreamEof,
// taking each column's value with StreamFieldValue, applies the condition, DISTINCT,
// TOP and FirstRow while appending to the result table, and finally puts the result
// table on an ORDER BY index. See ABSAO.cpp for the exact order.
//
// Operators own their inputs and their temporary result tables; destroying an operator
// drops its table (ReleaseResult says what becomes of temporary indexes). The inputs live
// as long as the operator: the lock helper of the tree reaches the base tables through
// them until the statement ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSDatabase;
class TABSExpression;
class TABSTable;
class TABSAO;
class TABSAOTable;

// One column of an operator.
struct TABSFieldLink {
  // The column name expressions find it by, and the name it is output under (a
  // pseudonym); an empty DisplayName outputs FieldName.
  std::string FieldName;
  std::string DisplayName;
  TABSAdvancedFieldType DataType = aftUnknown;
  // Characters of a text column, bytes of a byte string, 0 for fixed-size types.
  int32_t DataSize = 0;
  // Computed or carried for internal use; never output.
  bool Hidden = false;
  // The names and aliases of the tables the column belongs to (for "T.a").
  std::vector<std::string> TableNames;
  // While streaming: the value is column SourceFieldNo of SourceOperator (an input) ...
  TABSAO* SourceOperator = nullptr;
  int32_t SourceFieldNo = -1;
  // ... or the value of this expression (owned by the operator); null for plain columns.
  TABSExpression* Expression = nullptr;
  // In table mode the field of the result table that holds the column; -1 when the
  // column is not stored there (reading it is "Invalid field link").
  int32_t ResultFieldNo = -1;

  // The name the column is output under.
  const std::string& OutputName() const { return DisplayName.empty() ? FieldName : DisplayName; }
};

// One item of a SELECT list as SetProjection takes it.
struct TABSSelectListItem {
  // The qualifier of "T.a" or "T.*"; empty when none.
  std::string TableName;
  // The column's name; for a computed item, the name of the computed column it became
  // (see AddComputedColumn). Ignored for AllFields.
  std::string FieldName;
  // "*" (with an empty TableName) or "T.*".
  bool AllFields = false;
  // The AS name; empty when none.
  std::string Pseudonym;
};

// A column of ORDER BY as SetOrderBy takes it.
struct TABSOrderByItem {
  std::string TableName;  // may be empty
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// SELECT ... INTO: the table the root writes into instead of a temporary table.
struct TABSIntoTarget {
  std::string TableName;
  // The database component's name (the query's database when the statement names none).
  std::string DatabaseName;
  bool InMemory = false;
};

class TABSAO : public TABSRowSource {
 public:
  // `database`: the query's database (connected); the result table is made in its
  // session. Inputs may be null (a base table has none).
  TABSAO(TABSDatabase& database, std::unique_ptr<TABSAO> first = nullptr, std::unique_ptr<TABSAO> second = nullptr);
  // Drops the temporary result table and temporary indexes (failures swallowed).
  ~TABSAO() override;

  // ---- TABSRowSource: the columns of the select list ----
  int32_t FieldCount() const override { return static_cast<int32_t>(FFieldLinks.size()); }
  const std::string& FieldName(int32_t fieldNo) const override;
  TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const override;
  int32_t FieldDataSize(int32_t fieldNo) const override;
  bool FieldBelongsTo(int32_t fieldNo, std::string_view tableName) const override;
  // Table mode: the result table's field of the current row; stream mode:
  // StreamFieldValue. "Invalid field number - FieldNo = %d, FieldCount = %d" (10306),
  // "Invalid field link: table name = %s, FieldNo = %d" (10309).
  const TABSVariant& FieldValue(int32_t fieldNo) override;
  bool HasTableName(std::string_view tableName) const override;

  // ---- the tree ----
  TABSDatabase& Database() const { return FDatabase; }
  TABSAO* FirstInput() const { return FFirst.get(); }
  TABSAO* SecondInput() const { return FSecond.get(); }
  // A base-table operator (serves a live table, never materialized).
  virtual bool IsBaseTable() const { return false; }
  // Appends the base-table operators of the subtree (this one included).
  virtual void CollectBaseTables(std::vector<TABSAOTable*>& tables);
  // The alias of a derived table (or of a base table); its columns then belong to it.
  const std::string& Alias() const { return FAlias; }
  virtual void SetAlias(std::string_view alias);

  // ---- columns ----
  const std::vector<TABSFieldLink>& FieldLinks() const { return FFieldLinks; }
  const TABSFieldLink& FieldLink(int32_t fieldNo) const;
  // The output columns: the projection, or every visible column in order.
  std::vector<int32_t> OutputColumns() const;
  const std::vector<int32_t>& Projection() const { return FProjection; }
  // A computed column over this operator's inputs (the expression is bound to the
  // inputs at Execute); `name` empty: "Expr" and a random number below 1000000.
  // Answers the column's name; the column is visible.
  virtual std::string AddComputedColumn(std::string_view name, std::unique_ptr<TABSExpression> expression);
  // Column numbers whose name matches (case-insensitively) and that belong to
  // `tableName` when one is given; "Ambiguous field reference to '%s'" (10404) when
  // more than one matches and `allowMany` is false.
  virtual std::vector<int32_t> ResolveField(std::string_view fieldName, std::string_view tableName,
                                            bool allowMany = false) const;
  // The one matching column, or -1.
  int32_t FindField(std::string_view fieldName, std::string_view tableName) const;

  // ---- what the statement sets ----
  // Resolves the items ("*": every visible column; "T.*": those of T; otherwise by name,
  // "Cannot find field %s" (10305)); a pseudonym renames the output column. With
  // `distinct` the distinct key is the projected columns' names.
  virtual void SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct);
  // Records ORDER BY; "Column '%s' from ORDER BY clause not found" (30195) for a column
  // the operator does not have. With DISTINCT, the distinct settings are applied again.
  virtual void SetOrderBy(const std::vector<TABSOrderByItem>& items);
  bool HasOrderBy() const { return !FOrderByFields.empty(); }
  const std::vector<std::string>& OrderByFields() const { return FOrderByFields; }
  const std::vector<std::string>& OrderByDirections() const { return FOrderByDirections; }
  const std::vector<std::string>& OrderByCaseOptions() const { return FOrderByCaseOptions; }
  bool Distinct() const { return FDistinct; }
  // "A;B": the distinct key's column names.
  const std::string& DistinctFieldNames() const { return FDistinctFieldNames; }
  int64_t TopRowCount() const { return FTopRowCount; }
  void SetTopRowCount(int64_t count) { FTopRowCount = count; }
  int64_t FirstRow() const { return FFirstRow; }
  void SetFirstRow(int64_t row) { FFirstRow = row; }
  const TABSIntoTarget* IntoTarget() const { return FInto.get(); }
  void SetIntoTarget(const TABSIntoTarget& target);

  // ---- conditions ----
  // The operator's own condition (null when none); evaluated per row while
  // materializing, or, on a base table, the table's filter.
  TABSExpression* Condition() const { return FCondition.get(); }
  // ANDs the condition to the operator's own.
  virtual void AddCondition(std::unique_ptr<TABSExpression> condition);
  // Whether every column the condition uses is a column of this operator.
  bool CanResolve(TABSExpression& condition);
  // Hands the condition to the lowest operator of the subtree that can resolve it
  // (inputs first, as far as PassesConditionsDown allows, then this one). False, the
  // condition left with the caller, when none can.
  virtual bool OfferCondition(std::unique_ptr<TABSExpression>& condition);
  // Whether conditions may go on to the inputs: not below an outer join, nor below an
  // operator whose rows a condition would change (TOP, DISTINCT, grouping).
  virtual bool PassesConditionsDown() const;

  // ---- rows ----
  virtual void StreamFirst() {}
  virtual void StreamNext() {}
  virtual bool StreamEof() { return true; }
  virtual int64_t StreamRecordCount() { return 0; }
  // Table mode: the result table; otherwise the stream operations.
  virtual void First();
  virtual void Next();
  virtual bool Eof();
  virtual int64_t RecordCount();
  bool TableMode() const { return FTableMode; }

  // Executes the subtree (see the file comment); afterwards the rows are read with
  // First / Next / Eof, or through ResultTable.
  virtual void Execute();
  // The table the rows are in: the live table of a base-table operator, otherwise the
  // result table (null before Execute). Open, owned by the operator.
  virtual TABSTable* ResultTable() const { return FResultTable.get(); }

 protected:
  // The value of a column of the current stream row. The default reads the link's
  // expression or input column.
  virtual const TABSVariant& StreamFieldValue(int32_t fieldNo);
  // Binds the own condition and the computed columns' expressions before the fill; the
  // default binds the condition to this operator and computed columns to the inputs.
  virtual void BindExpressions();
  // Binds a computed column's expression when the column is added; the default binds it
  // to the inputs (to this operator when it has none).
  virtual void BindComputedExpression(TABSExpression& expression);
  // Fills the result table (see ABSAO.cpp) and switches to table mode.
  void Materialize();

  void AddFieldLink(TABSFieldLink link) { FFieldLinks.push_back(std::move(link)); }
  // Appends one column per output column of `input`, reading from it.
  void AddInputColumns(TABSAO& input);
  std::vector<TABSFieldLink>& MutableFieldLinks() { return FFieldLinks; }
  // Hands an expression to the operator to keep alive; answers it.
  TABSExpression* KeepExpression(std::unique_ptr<TABSExpression> expression);
  // "Invalid field number - FieldNo = %d, FieldCount = %d" with the caller's code.
  void CheckFieldNo(int32_t fieldNo, int32_t code) const;
  // The session name of the operator's database.
  std::string SessionName() const;
  // Records a temporary index made on an input's or the operator's table, for the
  // destructor to drop.
  void RememberTemporaryIndex(TABSTable& table, std::string indexName);
  // Makes an index over the fields of `table` (found among its indexes, or made as a
  // temporary index the destructor drops) its current index. Directions "ASC" / "DESC",
  // case options "CASE" / "NO_CASE", one per field.
  void ApplyOrderIndex(TABSTable& table, const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& directions, const std::vector<std::string>& caseOptions);
  // The name of an input's column in that input's result table.
  static std::string ResultFieldName(const TABSAO& input, int32_t fieldNo);
  // Before the fill: has the input read in the order the fill needs. The default reads
  // the first input in ORDER BY order when the ORDER BY columns are plain columns of it
  // (always with TOP, and when the result table cannot be sorted afterwards).
  virtual void PrepareInputOrder();
  // Drops temporary indexes and the temporary result table, then frees the result table
  // (idempotent; failures swallowed).
  void ReleaseResult() noexcept;
  // Re-applies DISTINCT after ORDER BY changed (the base table's distinct reading).
  virtual void ApplyDistinct() {}

  std::unique_ptr<TABSAO> FFirst;
  std::unique_ptr<TABSAO> FSecond;
  std::unique_ptr<TABSExpression> FCondition;
  std::unique_ptr<TABSTable> FResultTable;
  std::vector<TABSFieldLink> FFieldLinks;
  std::vector<int32_t> FProjection;
  int64_t FTopRowCount = -1;
  int64_t FFirstRow = -1;
  bool FDistinct = false;
  std::string FDistinctFieldNames;
  std::vector<int32_t> FDistinctFields;
  // ORDER BY as column numbers and as the three parallel lists.
  std::vector<int32_t> FOrderByColumns;
  std::vector<std::string> FOrderByFields;
  std::vector<std::string> FOrderByDirections;
  std::vector<std::string> FOrderByCaseOptions;
  std::unique_ptr<TABSIntoTarget> FInto;
  bool FTableMode = false;
  bool FExecuted = false;
  // The own condition filters the rows TOP took rather than deciding which rows TOP
  // counts (a TOP operator: its condition comes from a query over it).
  bool FConditionAfterTop = false;

 private:
  struct TTemporaryIndex {
    TABSTable* Table;
    std::string Name;
  };
  // Creates the result table for the fill.
  void CreateResultTable();
  // A field of the result table's current row.
  void ReadResultField(int32_t resultFieldNo, TABSVariant& value);
  // Whether two columns read the same value (copies the projection made of one column,
  // through the inputs).
  bool SameSource(int32_t a, int32_t b) const;

  TABSDatabase& FDatabase;
  std::string FAlias;
  std::vector<std::unique_ptr<TABSExpression>> FExpressions;
  std::vector<TTemporaryIndex> FTemporaryIndexes;
  // Whether the result table is a temporary table of this operator.
  bool FResultTemporary = false;
  // Values read from the result table in table mode, one per column.
  std::vector<TABSVariant> FValues;
};
