// LASTAUTOINC through a stand-in counter source, and ROWNUM counting its evaluations.
#include "engine/sql/functions/ABSExprNodeSystem.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

// Answers every field with a SMALLINT counter and records what it was asked.
class TStandInAutoIncSource : public TABSAutoIncSource {
 public:
  // Every field reports aftAutoIncSmallInt, which is the type LASTAUTOINC then reports at 674.
  TABSAdvancedFieldType AutoIncFieldType(std::string_view, std::string_view, bool, std::string_view) override {
    return aftAutoIncSmallInt;
  }
  // Asked records the database, the table with " MEMORY" when inMemory is set, and the field, so
  // tests can check how the names were parsed. The value is reset to SMALLINT before Last is
  // stored.
  void GetLastAutoInc(std::string_view databaseName, std::string_view tableName, bool inMemory,
                      std::string_view fieldName, TABSVariant& value) override {
    Asked = std::string(databaseName) + "/" + std::string(tableName) + (inMemory ? " MEMORY" : "") + "/" +
            std::string(fieldName);
    value.Clear(bftSmallInt);
    value.SetAsSmallInt(Last);
  }
  int16_t Last = 41;
  std::string Asked;
};

using SystemFunction = TFunctionTest;

// Brackets and double quotes are removed from names while their blanks stay. DATE and KEY are
// accepted as names. MEMORY after a table name sets inMemory. "db" comes from the binding call.
TEST_F(SystemFunction, LastAutoIncAsksTheSource) {
  const struct {
    const char* Text;
    const char* Asked;
  } cases[] = {{"LASTAUTOINC(Orders, Id)", "db/Orders/Id"},
               {"LASTAUTOINC(Orders MEMORY, Id)", "db/Orders MEMORY/Id"},
               {"LASTAUTOINC([Order Lines], \"Line No\")", "db/Order Lines/Line No"},
               {"LASTAUTOINC(DATE, [KEY])", "db/DATE/KEY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TStandInAutoIncSource source;
    TValueText value(c.Text);
    ABSBindAutoIncSource(value.Root(), source, "db");
    EXPECT_EQ(Show(value.Root().GetValue()), "SMALLINT:41");
    EXPECT_EQ(source.Asked, c.Asked);
    EXPECT_EQ(value.Root().GetDataType(), aftAutoIncSmallInt);
  }
}

// The counter is read at every evaluation: 41 + 1 gives 42, then 99 + 1 gives 100.
TEST_F(SystemFunction, LastAutoIncReadsTheCounterEachTime) {
  TStandInAutoIncSource source;
  TValueText value("LASTAUTOINC(t, id) + 1");
  ABSBindAutoIncSource(value.Root(), source, "db");
  EXPECT_EQ(Show(value.Root().GetValue()), "INTEGER:42");
  source.Last = 99;
  EXPECT_EQ(Show(value.Root().GetValue()), "INTEGER:100");
}

// Without a bound source, evaluation raises 20136.
TEST_F(SystemFunction, LastAutoIncNeedsASource) {
  TValueText value("LASTAUTOINC(t, id)");
  ExpectEngineError(20136, "Nil pointer occured", [&] { value.Root().GetValue(); });
}

// Each ROWNUM node counts its own evaluations from 1. In "ROWNUM * 10 + ROWNUM" both counters
// advance together: 1 * 10 + 1 gives 11, then 2 * 10 + 2 gives 22.
TEST_F(SystemFunction, RowNumCountsEvaluations) {
  TValueText value("ROWNUM");
  for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(Show(value.Root().GetValue()), "INTEGER:" + std::to_string(row));
  EXPECT_EQ(value.Root().GetDataType(), aftInteger);
  EXPECT_FALSE(value.Root().IsConstant());
  // Each ROWNUM of a statement keeps its own count.
  TValueText two("ROWNUM * 10 + ROWNUM");
  EXPECT_EQ(Show(two.Root().GetValue()), "INTEGER:11");
  EXPECT_EQ(Show(two.Root().GetValue()), "INTEGER:22");
}

}  // namespace
