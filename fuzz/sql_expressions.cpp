// Arbitrary text as SQL conditions and value expressions. The input runs through the
// lexer (with a few bound parameters) and each statement it yields is parsed, from its
// first token, as a condition when the first input byte is even and as a value
// expression otherwise; what parses is bound to a small row of typed columns and
// evaluated on three rows (values, NULLs, extremes), aggregated over them, and offered
// to an index as conditions.
//
// Engine errors are the expected outcome of most inputs; a crash, hang, sanitizer
// report, unbounded recursion or any exception other than the engine's is a finding.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/types/ABSExcept.h"

namespace {

// Columns NAME, QTY, PRICE, SEEN, OK and NOTE of table T (alias X), one row at a time.
class FuzzRow : public TABSRowSource {
 public:
  FuzzRow() {
    Add("NAME", aftString, 40);
    Add("QTY", aftInteger, 0);
    Add("PRICE", aftFloat, 0);
    Add("SEEN", aftDateTime, 0);
    Add("OK", aftLogical, 0);
    Add("NOTE", aftString, 10);
  }

  // Row 0 ordinary values, row 1 all NULL, row 2 extremes.
  void MoveTo(int32_t row) {
    for (auto& column : FColumns) column.Value.Clear(AdvancedToBaseType(column.Type));
    if (row == 1) return;
    const bool extreme = row == 2;
    FColumns[0].Value.SetAsString(extreme ? std::string(40, '%') : "Mail@Example.com");
    FColumns[1].Value.SetAsInteger(extreme ? std::numeric_limits<int32_t>::min() : 42);
    FColumns[2].Value.SetAsDouble(extreme ? 1e308 : 2.5);
    FColumns[3].Value.SetAsString(extreme ? "12/31/9999 11:59:59 PM" : "3/7/2005 10:30:00 PM");
    FColumns[4].Value.SetAsLogical(!extreme);
  }

  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  const std::string& FieldName(int32_t fieldNo) const override { return At(fieldNo).Name; }
  TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const override { return At(fieldNo).Type; }
  int32_t FieldDataSize(int32_t fieldNo) const override { return At(fieldNo).Size; }
  bool FieldBelongsTo(int32_t, std::string_view tableName) const override { return HasTableName(tableName); }
  const TABSVariant& FieldValue(int32_t fieldNo) override { return At(fieldNo).Value; }
  bool HasTableName(std::string_view tableName) const override {
    return tableName == "T" || tableName == "t" || tableName == "X" || tableName == "x";
  }

 private:
  struct Column {
    std::string Name;
    TABSAdvancedFieldType Type;
    int32_t Size;
    TABSVariant Value;
  };
  void Add(const char* name, TABSAdvancedFieldType type, int32_t size) {
    FColumns.push_back({name, type, size, TABSVariant(AdvancedToBaseType(type))});
  }
  const Column& At(int32_t fieldNo) const { return FColumns.at(static_cast<size_t>(fieldNo)); }
  Column& At(int32_t fieldNo) { return FColumns.at(static_cast<size_t>(fieldNo)); }

  std::vector<Column> FColumns;
};

TABSSQLParams& Params() {
  static TABSSQLParams params;
  if (params.Count() == 0) {
    TABSSQLParam& text = params.AddParam();
    text.SetName("Sender");
    text.Clear(bftString);
    text.SetAsString("%example%");
    TABSSQLParam& number = params.AddParam();
    number.SetName("N");
    number.Clear(bftInteger);
    number.SetAsInteger(7);
    TABSSQLParam& empty = params.AddParam();
    empty.SetName("Nothing");
    empty.Clear(bftString);
  }
  return params;
}

void RunStatement(TABSLexer& lexer, bool condition, FuzzRow& row) {
  TABSExpression expression;
  if (condition) {
    expression.ParseCondition(nullptr, lexer);
  } else {
    expression.ParseValueExpression(nullptr, lexer);
  }
  expression.BindToOperators(&row, nullptr, nullptr);
  expression.Prepare();
  const bool aggregated = expression.IsAggregated();
  if (aggregated) expression.ResetAggregate();
  for (int32_t r = 0; r < 3; ++r) {
    row.MoveTo(r);
    if (aggregated) {
      expression.Accumulate();
    } else if (condition) {
      expression.IsTrue();
    } else {
      expression.GetValue(true);
    }
  }
  expression.GetValue(true);
  expression.GetDataType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool condition = (data[0] & 1) == 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzRow row;
  try {
    TABSLexer lexer(text, &Params());
    while (lexer.NextCommand()) {
      try {
        RunStatement(lexer, condition, row);
      } catch (const EABSException&) {
      }
    }
  } catch (const EABSException&) {
  }
  return 0;
}
