// The constraint manager on a table of the test storage kind: PRIMARY KEY, UNIQUE, NOT
// NULL and CHECK against records (raising or answering false), resolving constraints
// to the table's fields and indexes, and the names given to unnamed constraints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/RaisedCode.h"
#include "engine/storage/support/TableDataTestSupport.h"

namespace {

using table_test::Column;
using table_test::IndexDef;
using table_test::TableDataTest;

// Fixture for constraint checks on table T (ID, NAME, CODE) of the test storage kind, with the
// cursor of session 0 open on it; constraints are installed per test through AddIndex or
// SetConstraintDefs.
class ConstraintManagerTest : public TableDataTest {
 protected:
  TABSBaseConstraintManager& Constraints() { return FTable.ConstraintManager(); }

  // The native code CheckConstraints raises for the record (0 for none), after making
  // sure the quiet check agrees.
  int32_t CheckCode(const std::vector<uint8_t>& record, bool isInsert = true, const TABSRecordID& recordID = {}) {
    // The third argument true makes CheckConstraints raise; CodeOf turns what it raises into a
    // native code, and a raise skips the EXPECT_TRUE. For inserts the record ID stays empty, while
    // updates pass the record's own ID.
    const int32_t code =
        CodeOf([&] { EXPECT_TRUE(Constraints().CheckConstraints(0, record.data(), true, recordID, isInsert)); });
    // Only for these codes, the violation outcomes seen in the cases below, must the quiet check
    // answer false exactly when the raising check raised. Any other code, such as a field that
    // cannot be resolved, is not compared with the quiet answer.
    if (code == 0 || code == 30330 || code == 30319 || code == 30320 || code == 30026 || code == 30029 ||
        code == 30030) {
      EXPECT_EQ(Constraints().CheckConstraints(0, record.data(), false, recordID, isInsert), code == 0);
    }
    return code;
  }

  // An empty name leaves the constraint unnamed, so the manager names it when the list is set. The
  // returned reference lets a test set CHECK bounds on the new entry before handing the list to
  // the table.
  static TABSConstraintDef& AddFieldConstraint(TABSConstraintDefs& defs, uint8_t type, const std::string& field,
                                               const std::string& name = "") {
    TABSConstraintDef& constraint = defs.AddNew(type);
    constraint.Name = name;
    constraint.TargetName = field;
    return constraint;
  }

  // The cast relies on AddNew creating the unique-key kind for PRIMARY KEY and UNIQUE types. Each
  // column starts with field object ID -1, which resolution replaces with the field's own ID.
  static void AddKeyConstraint(TABSConstraintDefs& defs, uint8_t type, const std::string& index,
                               const std::vector<std::string>& fields) {
    auto& constraint = static_cast<TABSConstraintDefUnique&>(defs.AddNew(type));
    constraint.Name = "K";
    constraint.TargetName = index;
    for (const std::string& field : fields) constraint.Columns.push_back({field, -1});
  }

  // An empty result means nothing was raised. Exceptions other than EABSException pass through to
  // the test.
  static std::string MessageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EABSException& e) {
      return e.Message();
    }
    return {};
  }
};

// ---- PRIMARY KEY ----

struct KeyCase {
  const char* Label;
  std::optional<int32_t> Id;
  std::optional<int32_t> Code;
  int32_t ExpectedCode;
};

class PrimaryKeyTest : public ConstraintManagerTest, public ::testing::WithParamInterface<KeyCase> {};

// The table holds the keys (5,5) and (NULL,6). A key with one NULL column is accepted unless it
// matches a stored key, and (NULL,6) counts as a duplicate, so NULL compares like a value here.
// Only a key whose columns are all NULL is refused as null.
TEST_P(PrimaryKeyTest, NeedsOneValueAndNoDuplicate) {
  FTable.AddIndex(*IndexDef("PK", {{"ID"}, {"CODE"}}, true, true), FCursor.State);
  Insert(Row(5, std::nullopt, 5));
  Insert(Row(std::nullopt, std::nullopt, 6));
  const KeyCase& c = GetParam();
  EXPECT_EQ(CheckCode(Row(c.Id, std::nullopt, c.Code)), c.ExpectedCode);
}

// The third argument names each instantiated test after its Label.
INSTANTIATE_TEST_SUITE_P(Cases, PrimaryKeyTest,
                         ::testing::Values(KeyCase{"SecondColumnNull", 1, std::nullopt, 0},
                                           KeyCase{"FirstColumnNull", std::nullopt, 1, 0},
                                           KeyCase{"BothNull", std::nullopt, std::nullopt, 30330},
                                           KeyCase{"NewKey", 5, 6, 0},
                                           KeyCase{"Duplicate", 5, 5, 30319},
                                           KeyCase{"DuplicateWithANull", std::nullopt, 6, 30319}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The name is built from the index and its key fields, 'C_PK$ID$CODE', and the message lists those
// fields joined by a comma.
TEST_F(ConstraintManagerTest, PrimaryKeyMessageNamesTheKeyFields) {
  FTable.AddIndex(*IndexDef("PK", {{"ID"}, {"CODE"}}, true, true), FCursor.State);
  const std::vector<uint8_t> record = Row(std::nullopt, "x");
  EXPECT_EQ(MessageOf([&] { Constraints().CheckConstraints(0, record.data(), true, {}, true); }),
            "Constraint 'C_PK$ID$CODE' violated. Value in field 'ID,CODE' cannot be null - Native error: 30330");
}

// ---- UNIQUE ----

TEST_F(ConstraintManagerTest, UniqueKeyIsTestedAgainstTheStoredRecords) {
  // A unique index that is not primary, so the NULL rule of PRIMARY KEY does not apply.
  FTable.AddIndex(*IndexDef("U", {{"NAME"}}, true), FCursor.State);
  // An empty table never has a duplicate.
  EXPECT_EQ(CheckCode(Row(1, "a")), 0);
  const TABSRecordID first = Insert(Row(1, "a", 1));
  const TABSRecordID second = Insert(Row(2, "b", 2));
  EXPECT_EQ(CheckCode(Row(3, "a")), 30320);
  EXPECT_EQ(CheckCode(Row(3, "c")), 0);
  // Updates: keeping the key, changing it to a free one, or to another record's.
  EXPECT_EQ(CheckCode(Row(1, "a", 99), false, first), 0);
  EXPECT_EQ(CheckCode(Row(1, "c"), false, first), 0);
  // Record two taking "a" collides with the first record, which still holds it.
  EXPECT_EQ(CheckCode(Row(2, "a"), false, second), 30320);
  // With the old record given instead of read.
  const std::vector<uint8_t> old = Row(1, "a", 1);
  const std::vector<uint8_t> changed = Row(1, "a", 7);
  // With no record ID, the given old record supplies the previous key; since the key "a" is
  // unchanged, no duplicate is reported.
  EXPECT_TRUE(Constraints().CheckConstraints(0, changed.data(), true, {}, false, old.data()));
  // NULL keys are ordinary keys here.
  Insert(Row(4));
  // Row(4) stored a NULL NAME, so a second NULL NAME is a duplicate.
  EXPECT_EQ(CheckCode(Row(5)), 30320);
}

// ---- NOT NULL and CHECK ----

struct RangeCase {
  const char* Label;
  std::optional<int32_t> Code;
  int32_t ExpectedCode;
  const char* Message;
};

class CheckRangeTest : public ConstraintManagerTest, public ::testing::WithParamInterface<RangeCase> {};

// Both bounds are inclusive (1 and 10 pass), and a NULL CODE skips the check.
TEST_P(CheckRangeTest, KeepsTheValueWithinItsBounds) {
  TABSConstraintDefs defs;
  auto& check = static_cast<TABSConstraintDefCheck&>(AddFieldConstraint(defs, kABSConstraintCheck, "CODE", "CK"));
  check.MinValue.SetAsInteger(1);
  check.MaxValue.SetAsInteger(10);
  FTable.SetConstraintDefs(defs);
  const RangeCase& c = GetParam();
  const std::vector<uint8_t> record = Row(1, std::nullopt, c.Code);
  EXPECT_EQ(CheckCode(record), c.ExpectedCode);
  if (c.Message) {
    EXPECT_EQ(MessageOf([&] { Constraints().CheckConstraints(0, record.data(), true, {}, true); }), c.Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRangeTest,
    ::testing::Values(
        RangeCase{"Null", std::nullopt, 0, nullptr}, RangeCase{"Lowest", 1, 0, nullptr},
        RangeCase{"Highest", 10, 0, nullptr},
        RangeCase{"BelowMin", 0, 30029,
                  "Constraint 'CK' violated. Value in field 'CODE' cannot be lower than '1' - Native error: 30029"},
        RangeCase{"AboveMax", 11, 30030,
                  "Constraint 'CK' violated. Value in field 'CODE' cannot be greater than '10' - Native error: 30030"}),
    [](const auto& info) { return std::string(info.param.Label); });

// With only MaxValue set there is no lower bound, and strings compare by value: "a" is below "m"
// and passes, while "z" is above it and fails with the upper-bound code.
TEST_F(ConstraintManagerTest, CheckWithOneBoundOnly) {
  TABSConstraintDefs defs;
  auto& check = static_cast<TABSConstraintDefCheck&>(AddFieldConstraint(defs, kABSConstraintCheck, "NAME"));
  check.MaxValue.SetAsString("m");
  FTable.SetConstraintDefs(defs);
  EXPECT_EQ(CheckCode(Row(1, "a")), 0);
  EXPECT_EQ(CheckCode(Row(1, "z")), 30030);
}

// NOT NULL on NAME comes before CHECK on CODE in the list. A record that breaks both reports the
// NOT NULL code, and only once NAME is filled does the CHECK's lower bound decide.
TEST_F(ConstraintManagerTest, ConstraintsAreCheckedInListOrder) {
  TABSConstraintDefs defs;
  AddFieldConstraint(defs, kABSConstraintNotNull, "NAME", "NN");
  auto& check = static_cast<TABSConstraintDefCheck&>(AddFieldConstraint(defs, kABSConstraintCheck, "CODE", "CK"));
  check.MinValue.SetAsInteger(1);
  FTable.SetConstraintDefs(defs);
  EXPECT_EQ(CheckCode(Row(1, std::nullopt, 0)), 30026);
  EXPECT_EQ(MessageOf([&] {
              const std::vector<uint8_t> record = Row(1);
              Constraints().CheckConstraints(0, record.data(), true, {}, true);
            }),
            "Constraint 'NN' violated. Value in field 'NAME' cannot be null - Native error: 30026");
  EXPECT_EQ(CheckCode(Row(1, "x", 0)), 30029);
  EXPECT_EQ(CheckCode(Row(1, "x", 1)), 0);
}

// Each pass replaces the constraint list with one constraint of a new type, then reassigns copied
// field definitions so that its field no longer resolves.
TEST_F(ConstraintManagerTest, ConstraintOnAFieldThatIsGoneFails) {
  FTable.AddIndex(*IndexDef("PK", {{"ID"}}, true, true), FCursor.State);
  const std::vector<uint8_t> record = Row(1, "x", 1);
  for (const auto& [type, expected] : {std::pair{kABSConstraintNotNull, 30024}, std::pair{kABSConstraintCheck, 30028},
                                       std::pair{kABSConstraintPrimaryKey, 30329}}) {
    TABSConstraintDefs defs;
    if (type == kABSConstraintPrimaryKey) {
      AddKeyConstraint(defs, type, "PK", {"ID"});
    } else {
      AddFieldConstraint(defs, type, "NAME");
    }
    FTable.SetConstraintDefs(defs);
    // New field definitions come with new ObjectIDs: the constraint's field is gone.
    TABSFieldDefs fields;
    fields.Assign(FTable.FieldManager().FieldDefs());
    FTable.SetFieldDefs(fields);
    // Even with raising off, a constraint whose field is gone raises its own code rather than
    // answering false.
    EXPECT_EQ(CodeOf([&] { Constraints().CheckConstraints(0, record.data(), false, {}, true); }), expected);
  }
}

// ---- Resolving and naming ----

struct ResolveCase {
  const char* Label;
  uint8_t Type;
  const char* Target;
  const char* Field;
  int32_t ExpectedCode;
};

class ResolveConstraintTest : public ConstraintManagerTest, public ::testing::WithParamInterface<ResolveCase> {};

// A target that does not resolve makes SetConstraintDefs raise and keeps the previous list. A
// target that resolves leaves exactly the one new constraint.
TEST_P(ResolveConstraintTest, RefusesUnknownNamesAndKeepsTheOldList) {
  FTable.AddIndex(*IndexDef("IDX", {{"ID"}}, true), FCursor.State);
  const int32_t before = Constraints().ConstraintDefs().Count();
  const ResolveCase& c = GetParam();
  TABSConstraintDefs defs;
  if (c.Type == kABSConstraintPrimaryKey || c.Type == kABSConstraintUnique) {
    AddKeyConstraint(defs, c.Type, c.Target, {c.Field});
  } else {
    AddFieldConstraint(defs, c.Type, c.Target);
  }
  EXPECT_EQ(CodeOf([&] { FTable.SetConstraintDefs(defs); }), c.ExpectedCode);
  EXPECT_EQ(Constraints().ConstraintDefs().Count(), c.ExpectedCode == 0 ? 1 : before);
}

// "idx" and "id" resolve to IDX and ID, so index and field names match without regard to case.
// Each type has its own code for a missing index or field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveConstraintTest,
    ::testing::Values(ResolveCase{"PrimaryKey", kABSConstraintPrimaryKey, "idx", "id", 0},
                      ResolveCase{"PrimaryKeyIndexMissing", kABSConstraintPrimaryKey, "NOPE", "ID", 30325},
                      ResolveCase{"UniqueIndexMissing", kABSConstraintUnique, "NOPE", "ID", 30326},
                      ResolveCase{"PrimaryKeyFieldMissing", kABSConstraintPrimaryKey, "IDX", "NOPE", 30331},
                      ResolveCase{"UniqueFieldMissing", kABSConstraintUnique, "IDX", "NOPE", 30332},
                      ResolveCase{"NotNullFieldMissing", kABSConstraintNotNull, "NOPE", "", 30027},
                      ResolveCase{"CheckFieldMissing", kABSConstraintCheck, "NOPE", "", 30027}),
    [](const auto& info) { return std::string(info.param.Label); });

// Resolution fills in the index's object ID, the table name and each column's field object ID,
// even for "code" given in lower case. For NOT NULL the target object ID is the field's. Each
// constraint also gets a positive ObjectID of its own.
TEST_F(ConstraintManagerTest, ResolvingFillsTheObjectIDs) {
  const int32_t indexID = FTable.AddIndex(*IndexDef("IDX", {{"ID"}, {"CODE"}}, true), FCursor.State);
  TABSConstraintDefs defs;
  AddKeyConstraint(defs, kABSConstraintUnique, "IDX", {"ID", "code"});
  AddFieldConstraint(defs, kABSConstraintNotNull, "name");
  FTable.SetConstraintDefs(defs);
  const TABSFieldDefs& fields = FTable.FieldManager().FieldDefs();
  const auto& unique = static_cast<const TABSConstraintDefUnique&>(Constraints().ConstraintDefs().Items(0));
  EXPECT_EQ(unique.TargetObjectID, indexID);
  EXPECT_EQ(unique.TableName, "T");
  EXPECT_EQ(unique.Columns[0].FieldObjectID, fields.Items(kID).ObjectID);
  EXPECT_EQ(unique.Columns[1].FieldObjectID, fields.Items(kCode).ObjectID);
  EXPECT_EQ(Constraints().ConstraintDefs().Items(1).TargetObjectID, fields.Items(kName).ObjectID);
  EXPECT_GT(unique.ObjectID, 0);
  EXPECT_NE(unique.ObjectID, Constraints().ConstraintDefs().Items(1).ObjectID);
}

// An unnamed constraint is named "$C_<type>$T$<field>". Item 1 takes "$C_Check$T$CODE" explicitly,
// so the unnamed CHECK on CODE at item 2 gets that base plus a numeric suffix. Likewise the second
// NOT NULL on NAME gets a suffix after the name item 0 took.
TEST_F(ConstraintManagerTest, UnnamedConstraintsGetUniqueNames) {
  TABSConstraintDefs defs;
  AddFieldConstraint(defs, kABSConstraintNotNull, "NAME");
  AddFieldConstraint(defs, kABSConstraintCheck, "CODE", "$C_Check$T$CODE");
  AddFieldConstraint(defs, kABSConstraintCheck, "CODE");
  AddFieldConstraint(defs, kABSConstraintNotNull, "NAME");
  FTable.SetConstraintDefs(defs);
  const TABSConstraintDefs& named = Constraints().ConstraintDefs();
  EXPECT_EQ(named.Items(0).Name, "$C_NotNull$T$NAME");
  EXPECT_EQ(named.Items(1).Name, "$C_Check$T$CODE");
  for (const auto& [index, base] : {std::pair{2, std::string("$C_Check$T$CODE")},
                                    std::pair{3, std::string("$C_NotNull$T$NAME")}}) {
    const std::string& name = named.Items(index).Name;
    // ASSERT stops the test here, so substr never runs on a name shorter than its base.
    ASSERT_GT(name.size(), base.size());
    EXPECT_EQ(name.substr(0, base.size()), base);
    const std::string suffix = name.substr(base.size());
    EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << name;
    // The suffix must be all digits and convert to a value below 65535.
    EXPECT_LT(std::atoi(suffix.c_str()), 65535);
  }
}

}  // namespace
