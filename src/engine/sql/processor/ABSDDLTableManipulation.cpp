// Parsing and running the table statements. The parsers follow the statement's tokens
// with the shared expectation steps; the runners build the definitions of a table
// component and call its table operation, reporting any failure under the statement's
// own code with the underlying message inside.
#include "engine/sql/processor/ABSDDLTableManipulation.h"

#include <algorithm>

#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Both sides are upper-cased before comparing, so "Id" and "ID" are the same name; every column,
// index and constraint lookup in this file goes through it.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// A GUID is kept as its text in braces.
constexpr int32_t kGuidTextSize = 38;

// Types whose declaration needs a size: the texts and byte strings (GUID has its own).
bool NeedsSize(TABSAdvancedFieldType type) { return IsStringOrBytesAdvancedType(type) && type != aftGuid; }

// The integer type that gives an auto-increment counter its width.
TABSAdvancedFieldType AutoIncOfWidth(TABSAdvancedFieldType integerType) {
  // Keeps the width of the named integer type in its counter type, e.g. aftSmallInt gives
  // aftAutoIncSmallInt; any other type gives aftUnknown, which the caller reports as an
  // unsupported auto-increment type (30295).
  switch (integerType) {
    case aftShortInt:
      return aftAutoIncShortInt;
    case aftSmallInt:
      return aftAutoIncSmallInt;
    case aftInteger:
      return aftAutoIncInteger;
    case aftLargeInt:
      return aftAutoIncLargeInt;
    case aftByte:
      return aftAutoIncByte;
    case aftWord:
      return aftAutoIncWord;
    case aftCardinal:
      return aftAutoIncCardinal;
    default:
      return aftUnknown;
  }
}

// The BLOB compression algorithms by name (or number).
bool CompressionAlgorithmByName(const std::string& text, uint8_t& algorithm) {
  // Upper-casing lets "zlib" or "Zlib" match. BZIP and BZIP2 share number 2, and the digits 0 to 3
  // are accepted as text as well. On no match `algorithm` is left as it was and false is returned.
  const std::string name = platform::UpperAnsi(text);
  static constexpr std::pair<std::string_view, uint8_t> kNames[] = {
      {"NONE", 0}, {"ZLIB", 1}, {"BZIP", 2}, {"BZIP2", 2}, {"PPM", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
  for (const auto& [known, number] : kNames) {
    if (name == known) {
      algorithm = number;
      return true;
    }
  }
  return false;
}

// The decimal digits of an integer token, clamped to the int32 range (sizes far beyond
// any field are refused by the field definition).
int32_t ClampedDecimal(const std::string& digits) {
  // Stops at the first non-digit. Each step is clamped, so for "300" the value goes 3, 30, 300,
  // while "99999999999" stops at INT32_MAX and never overflows the int64 accumulator.
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') break;
    value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(value);
}

// The value converted into the field's storage type.
TABSVariant ValueForField(const TABSVariant& value, TABSAdvancedFieldType type) {
  // A null value stays null rather than being cast, so a DEFAULT NULL or a missing bound is
  // carried as null into the field or check definition.
  TABSVariant converted(value);
  if (!converted.IsNull()) converted.CastTo(AdvancedToBaseType(type));
  return converted;
}

// Walks backwards so that deleting entry i leaves the positions still to visit unchanged. Only NOT
// NULL and check constraints targeting the field go; key constraints are left to
// RemoveIndexesOfField.
void RemoveConstraintsOfField(TABSConstraintDefs& constraints, std::string_view fieldName) {
  for (int32_t i = constraints.Count() - 1; i >= 0; --i) {
    const TABSConstraintDef& constraint = constraints.Items(i);
    const uint8_t type = constraint.ConstraintType();
    if ((type == kABSConstraintNotNull || type == kABSConstraintCheck) && SameText(constraint.TargetName, fieldName))
      constraints.Delete(i);
  }
}

// Drops the indexes over the field, with their key constraints.
void RemoveIndexesOfField(TABSTable& table, std::string_view fieldName) {
  // An index goes if any of its columns is the field, so dropping b removes a two-column index on
  // (a, b) as a whole. Its key constraint is found by the index's name, the same name ApplyIndexes
  // gives it as TargetName.
  for (int32_t i = table.IndexDefs.Count() - 1; i >= 0; --i) {
    const TABSIndexDef& index = table.IndexDefs.Items(i);
    const bool covers = std::any_of(index.Columns.begin(), index.Columns.end(),
                                    [&](const TABSIndexColumn& column) { return SameText(column.Name, fieldName); });
    if (!covers) continue;
    for (int32_t c = table.ConstraintDefs.Count() - 1; c >= 0; --c) {
      const TABSConstraintDef& constraint = table.ConstraintDefs.Items(c);
      const uint8_t type = constraint.ConstraintType();
      if ((type == kABSConstraintPrimaryKey || type == kABSConstraintUnique) &&
          SameText(constraint.TargetName, index.Name))
        table.ConstraintDefs.Delete(c);
    }
    table.IndexDefs.Delete(i);
  }
}

}  // namespace

// ---- TSQLFieldDefs ----

TSQLFieldDef& TSQLFieldDefs::Add() {
  // Items are held through unique_ptr, so the reference returned here stays valid when later
  // additions grow the vector, which ParseFieldDef relies on while it fills the definition.
  FItems.push_back(std::make_unique<TSQLFieldDef>());
  return *FItems.back();
}

// Returns the first definition with a matching name in the order they were added.
TSQLFieldDef* TSQLFieldDefs::Find(std::string_view name) const {
  for (const auto& item : FItems) {
    if (SameText(item->Name, name)) return item.get();
  }
  return nullptr;
}

// ---- parsing ----

void TABSDDLTableManipulation::ExpectEnd() {
  // Any token left after a complete statement is an error (30246).
  if (NextToken()) RaiseUnexpectedToken(30246);
}

void TABSDDLTableManipulation::ParseElementList(bool allowConstraints) {
  // An empty list "()" fails, since ")" is neither a name nor a constraint word and is reported as
  // a missing field name (30227).
  ExpectSymbol("(", 30226, 30237);
  for (;;) {
    if (!NextToken()) RaiseUnexpectedEnd(30237);
    // PRIMARY, UNIQUE and INDEX start a constraint only where constraints are allowed (CREATE
    // TABLE and ALTER TABLE ADD with parentheses). In MODIFY they are read as names and fail as
    // field types.
    if (allowConstraints && (IsWord(rwPRIMARY) || IsWord(rwUNIQUE) || IsWord(rwINDEX))) {
      ParseConstraint();
    } else if (IsName()) {
      ParseFieldDef();
    } else {
      RaiseExpected("Field name", 30227);
    }
    // After each element the next token must close the list or separate elements, so "(a INT b
    // INT)" is refused with 30236.
    if (!NextToken()) RaiseUnexpectedEnd(30237);
    if (Token().TokenType == tktRightParenthesis) return;
    if (Token().TokenType != tktComma) RaiseExpected("')' or ',' symbol", 30236);
  }
}

// Reads a sign and then the digits, e.g. "-", "5" gives stoll("5") = 5, returned as -5.
int64_t TABSDDLTableManipulation::ParseInteger(int32_t code) {
  if (!NextToken()) RaiseUnexpectedEnd(30290);
  bool negative = false;
  if (IsSymbol("-") || IsSymbol("+")) {
    negative = IsSymbol("-");
    if (!NextToken()) RaiseUnexpectedEnd(30290);
  }
  if (Token().TokenType != tktInt) RaiseExpected("Integer", code);
  try {
    // Digits too large for int64 make stoll throw, and this is reported as "Integer" expected
    // under the caller's code.
    const int64_t value = std::stoll(Token().Text);
    return negative ? -value : value;
  } catch (const std::exception&) {
    RaiseExpected("Integer", code);
  }
}

void TABSDDLTableManipulation::ParseConstant(TABSVariant& value) {
  // The value is read as a full expression and then evaluated at once, so only what the expression
  // can evaluate without a row works as a default or bound.
  TABSExpression expression(&Processor());
  ParseNextValue(expression, 30237);
  value = expression.GetValue();
}

// Reads e.g. "(SMALLINT, INCREMENT 2, CYCLED)". The type name is accepted only as the first
// element, and "()" leaves every setting at its default.
void TABSDDLTableManipulation::ParseAutoIncSettings(TSQLFieldDef& def) {
  // The "(" is current.
  bool first = true;
  for (;;) {
    if (!NextToken()) RaiseUnexpectedEnd(30297);
    // A trailing comma, as in "(INCREMENT 1,)", reaches ")" only after the comma has been
    // consumed, so it fails as an unexpected token (30293) instead of ending the list.
    if (Token().TokenType == tktRightParenthesis) return;
    if (!first) {
      if (Token().TokenType != tktComma) RaiseExpected("')' or ',' symbol", 30298);
      if (!NextToken()) RaiseUnexpectedEnd(30297);
    }
    if (IsWord(rwINCREMENT)) {
      def.AutoincIncrement = ParseInteger(30291);
    } else if (IsWord(rwINITIALVALUE) || IsWord(rwSTARTVALUE)) {
      def.AutoincInitialValue = ParseInteger(30291);
    } else if (IsWord(rwMINVALUE)) {
      def.AutoincMinValue = ParseInteger(30292);
    } else if (IsWord(rwMAXVALUE)) {
      def.AutoincMaxValue = ParseInteger(30292);
    } else if (IsWord(rwNOMINVALUE)) {
      // NOMINVALUE and NOMAXVALUE set the same values as the field definition's defaults, 0 and
      // INT64_MAX.
      def.AutoincMinValue = 0;
    } else if (IsWord(rwNOMAXVALUE)) {
      def.AutoincMaxValue = INT64_MAX;
    } else if (IsWord(rwCYCLED)) {
      def.AutoincCycled = true;
    } else if (IsWord(rwNOCYCLED)) {
      def.AutoincCycled = false;
    } else if (first && (IsName() || Token().TokenType == tktReservedWord)) {
      const TSQLFieldType* type = FindSQLFieldType(platform::UpperAnsi(Token().Text));
      const TABSAdvancedFieldType autoInc = type != nullptr ? AutoIncOfWidth(type->AdvancedType) : aftUnknown;
      if (autoInc == aftUnknown)
        throw EABSException(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                            {Token().Text, Token().LineNum, Token().ColumnNum});
      def.AdvancedType = autoInc;
    } else {
      RaiseUnexpectedToken(30293);
    }
    first = false;
  }
}

// The definition is added before anything is checked, so a failed parse still leaves it in
// FFieldDefs; the statement is abandoned by the exception in that case.
void TABSDDLTableManipulation::ParseFieldDef() {
  TSQLFieldDef& def = FFieldDefs.Add();
  def.Name = Token().Text;
  if (!NextToken()) RaiseUnexpectedEnd(30237);
  // The syntax is name IF NOT EXISTS type; only ALTER TABLE ADD looks at the flag.
  if (IsWord(rwIF)) {
    ExpectWord(rwNOT, "NOT", 30334, 30237);
    ExpectWord(rwEXISTS, "EXISTS", 30334, 30237);
    def.IfNotExists = true;
    if (!NextToken()) RaiseUnexpectedEnd(30237);
  }
  // The type may be a reserved word, so both kinds of token are accepted before the type table is
  // searched.
  if (!IsName() && Token().TokenType != tktReservedWord) RaiseExpected("Field type", 30228);
  def.TypeName = platform::UpperAnsi(Token().Text);
  const TSQLFieldType* type = FindSQLFieldType(def.TypeName);
  if (type == nullptr)
    throw EABSException(30232, "Unknown field type '%s' at line %d, column %d",
                        {Token().Text, Token().LineNum, Token().ColumnNum});
  def.AdvancedType = type->AdvancedType;

  TToken next;
  // The peek is taken before any size is read, because whether an optional "(" follows the type
  // decides whether a size or counter settings are parsed.
  const bool hasNext = Lexer().LookAheadToken(next);
  // Text and byte types must have "(size)"; reaching the end or any other token here is an error
  // (30233).
  if (NeedsSize(def.AdvancedType)) {
    if (!NextToken()) RaiseUnexpectedEnd(30237);
    if (Token().TokenType != tktLeftParenthesis) RaiseExpected("'(' symbol", 30233);
  }
  if (NeedsSize(def.AdvancedType) || (hasNext && next.TokenType == tktLeftParenthesis)) {
    // For types that do not need a size the "(" was only peeked, so it is consumed here; for sized
    // types it is already current.
    if (!NeedsSize(def.AdvancedType)) NextToken();
    if (IsAutoIncAdvancedType(def.AdvancedType)) {
      ParseAutoIncSettings(def);
    } else {
      // "(20)" sets Size 20; "(10, 2)" also sets Precision 2. The sizes go through ClampedDecimal,
      // so a huge number becomes INT32_MAX and is left to the field definition to refuse.
      ExpectKinds({tktInt}, "Decimal constant", 30235, 30237);
      def.Size = ClampedDecimal(Token().Text);
      def.SizeGiven = true;
      if (!NextToken()) RaiseUnexpectedEnd(30237);
      if (Token().TokenType == tktComma) {
        ExpectKinds({tktInt}, "Decimal constant", 30235, 30237);
        def.Precision = ClampedDecimal(Token().Text);
        def.PrecisionGiven = true;
        if (!NextToken()) RaiseUnexpectedEnd(30237);
      }
      if (Token().TokenType != tktRightParenthesis) RaiseExpected("')' or ',' symbol", 30236);
    }
  }
  // A GUID without its own size gets the length of its braced text.
  if (def.AdvancedType == aftGuid && !def.SizeGiven) def.Size = kGuidTextSize;

  // Options, up to the "," or ")" that ends the element.
  while (Lexer().LookAheadToken(next) && next.TokenType != tktComma && next.TokenType != tktRightParenthesis) {
    // The loop only peeks at the terminator, leaving the "," or ")" for ParseElementList to
    // consume.
    NextToken();
    if (IsWord(rwNOT)) {
      if (!NextToken()) RaiseUnexpectedEnd(30237);
      // NOT is only valid as NOT NULL; a bare NULL clears an earlier NOT NULL, so the last one
      // written wins.
      if (!IsWord(rwNULL))
        throw EABSException(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
                            {Token().Text, Token().LineNum, Token().ColumnNum});
      def.NotNull = true;
    } else if (IsWord(rwNULL)) {
      def.NotNull = false;
    } else if (IsWord(rwDEFAULT)) {
      // DEFAULT is refused the second time, while MINVALUE and MAXVALUE may repeat and the last
      // one wins.
      if (def.DefaultGiven) throw EABSException(30299, "default value for column '%s' declared twice", {def.Name});
      ParseConstant(def.DefaultValue);
      def.DefaultGiven = true;
    } else if (IsWord(rwMINVALUE)) {
      ParseConstant(def.MinValue);
      def.MinValueGiven = true;
      def.MinValueNone = false;
    } else if (IsWord(rwNOMINVALUE)) {
      def.MinValueGiven = true;
      def.MinValueNone = true;
    } else if (IsWord(rwMAXVALUE)) {
      ParseConstant(def.MaxValue);
      def.MaxValueGiven = true;
      def.MaxValueNone = false;
    } else if (IsWord(rwNOMAXVALUE)) {
      def.MaxValueGiven = true;
      def.MaxValueNone = true;
    } else if (IsWord(rwBLOBBLOCKSIZE)) {
      const int64_t size = ParseInteger(30291);
      // The block size must fit 1..INT32_MAX, and the compression mode below must be 0..9. Values
      // outside are reported as a bad integer (30291).
      if (size <= 0 || size > INT32_MAX) RaiseExpected("Integer", 30291);
      def.BlobBlockSize = static_cast<int32_t>(size);
      def.BlobBlockSizeGiven = true;
    } else if (IsWord(rwBLOBCOMPRESSIONMODE)) {
      const int64_t mode = ParseInteger(30291);
      if (mode < 0 || mode > 9) RaiseExpected("Integer", 30291);
      def.BlobCompressionMode = static_cast<uint8_t>(mode);
      def.BlobCompressionModeGiven = true;
    } else if (IsWord(rwBLOBCOMPRESSIONALGORITHM)) {
      if (!NextToken()) RaiseUnexpectedEnd(30237);
      if (!CompressionAlgorithmByName(Token().Text, def.BlobCompressionAlgorithm)) RaiseUnexpectedToken(30294);
      def.BlobCompressionAlgorithmGiven = true;
    } else if (IsWord(rwPRIMARY) || IsWord(rwUNIQUE)) {
      TABSDDLIndex index;
      index.Primary = IsWord(rwPRIMARY);
      index.Unique = true;
      // Column-level PRIMARY [KEY] or UNIQUE becomes a one-column unique index named after the
      // column, e.g. C_PK$id. This matches the name ParseConstraint gives an unnamed PRIMARY KEY
      // (id).
      if (index.Primary && Lexer().LookAheadToken(next) && TABSLexer::IsReservedWord(next, rwKEY)) NextToken();
      index.Name = std::string(index.Primary ? "C_PK$" : "C_Unique$") + def.Name;
      index.Fields.push_back(TABSDDLIndexField{def.Name, false, false});
      FIndexes.push_back(std::move(index));
    } else {
      // Any other option word fails with 30229, naming the terminator the element lacks.
      RaiseExpected("')' or ',' symbol", 30229);
    }
  }
}

// Unnamed constraints are named from a prefix and their columns, e.g. UNIQUE INDEX (a, b) becomes
// C_Unique$a$b, and INDEX (x) becomes i$x.
void TABSDDLTableManipulation::ParseConstraint() {
  TABSDDLIndex index;
  std::string prefix;
  if (IsWord(rwPRIMARY)) {
    index.Primary = true;
    index.Unique = true;
    prefix = "C_PK";
    TToken next;
    // KEY is optional after PRIMARY, so "PRIMARY (id)" is accepted as well.
    if (Lexer().LookAheadToken(next) && TABSLexer::IsReservedWord(next, rwKEY)) NextToken();
  } else {
    if (IsWord(rwUNIQUE)) {
      index.Unique = true;
      prefix = "C_Unique";
      if (!NextToken()) RaiseUnexpectedEnd(30237);
      // UNIQUE must be followed by INDEX (30267); a bare INDEX needs nothing more.
      if (!IsWord(rwINDEX))
        throw EABSException(30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d",
                            {Token().Text, Token().LineNum, Token().ColumnNum});
    } else {
      prefix = "i";
    }
  }
  // An optional name, then the columns.
  TToken next;
  // When nothing follows, the token is advanced first so that the unexpected-end error is raised
  // at that point.
  if (!Lexer().LookAheadToken(next)) {
    NextToken();
    RaiseUnexpectedEnd(30237);
  }
  // Anything other than "(" must be the index name; the columns then come from ParseIndexColumns,
  // which reads the "(" itself.
  if (next.TokenType != tktLeftParenthesis) {
    NextToken();
    if (!IsName())
      throw EABSException(30269, "index name expected, but '%s' found at line %d, column %d",
                          {Token().Text, Token().LineNum, Token().ColumnNum});
    index.Name = Token().Text;
  }
  // The default codes are used: 30233 for a missing "(", 30227 for a bad column and 30236 for a
  // bad separator.
  ParseIndexColumns(index, TColumnCodes());
  if (index.Name.empty()) {
    index.Name = prefix;
    for (const TABSDDLIndexField& field : index.Fields) index.Name += "$" + field.Name;
  }
  FIndexes.push_back(std::move(index));
}

// Options after a column may repeat and the last wins, e.g. "name DESC ASC" is ascending. CASE and
// NOCASE set CaseInsensitive false and true.
void TABSDDLTableManipulation::ParseIndexColumns(TABSDDLIndex& index, const TColumnCodes& codes) {
  if (!NextToken()) RaiseUnexpectedEnd(30237);
  if (Token().TokenType != tktLeftParenthesis) RaiseExpected("'(' symbol", codes.Parenthesis);
  for (;;) {
    ExpectName("Field name", codes.FieldName, false, 30237);
    TABSDDLIndexField field;
    field.Name = Token().Text;
    if (!NextToken()) RaiseUnexpectedEnd(30237);
    for (;;) {
      if (IsWord(rwASC)) {
        field.Descending = false;
      } else if (IsWord(rwDESC)) {
        field.Descending = true;
      } else if (IsWord(rwCASE)) {
        field.CaseInsensitive = false;
      } else if (IsWord(rwNOCASE)) {
        field.CaseInsensitive = true;
      } else {
        break;
      }
      if (!NextToken()) RaiseUnexpectedEnd(30237);
    }
    index.Fields.push_back(std::move(field));
    // The option loop stops on the first token that is not an option, so only ")" or "," may
    // follow a column.
    if (Token().TokenType == tktRightParenthesis) return;
    if (Token().TokenType != tktComma) RaiseExpected("')' or ',' symbol", codes.Separator);
  }
}

// ---- definitions for the table component ----

void TABSDDLTableManipulation::ApplyFieldDef(const TSQLFieldDef& def, TABSTable& table) const {
  // An existing field is reused, which is how MODIFY replaces a column's definition in place;
  // otherwise a new field is appended.
  TABSFieldDef* field = table.FieldDefs.Find(def.Name);
  if (field == nullptr) field = &table.FieldDefs.AddNew();
  field->Name = def.Name;
  // The old default is cleared first, so a MODIFY without DEFAULT leaves the column with no
  // default.
  field->DefaultValue.Clear();
  // Only sized types and GUID pass their size, e.g. VARCHAR(20) passes 20, while INTEGER(10)
  // parses 10 but passes 0.
  field->SetFieldType(def.AdvancedType, NeedsSize(def.AdvancedType) || def.AdvancedType == aftGuid ? def.Size : 0);
  if (def.DefaultGiven) field->DefaultValue = ValueForField(def.DefaultValue, def.AdvancedType);
  if (def.BlobBlockSizeGiven) field->BlobBlockSize = def.BlobBlockSize;
  if (def.BlobCompressionModeGiven) field->BlobCompressionMode = def.BlobCompressionMode;
  if (def.BlobCompressionAlgorithmGiven) field->BlobCompressionAlgorithm = def.BlobCompressionAlgorithm;
  // A compressed BLOB without a strength given takes a middle one.
  if (field->BlobCompressionAlgorithm != 0 && field->BlobCompressionMode == 0) field->BlobCompressionMode = 5;
  if (IsAutoIncAdvancedType(def.AdvancedType)) {
    field->AutoincIncrement = def.AutoincIncrement;
    field->AutoincInitialValue = def.AutoincInitialValue;
    field->AutoincMinValue = def.AutoincMinValue;
    field->AutoincMaxValue = def.AutoincMaxValue;
    // The counter settings are copied only for auto-increment types, so settings given for any
    // other type are dropped here.
    field->AutoincCycled = def.AutoincCycled ? 1 : 0;
  }
  ApplyFieldConstraints(def, table);
}

void TABSDDLTableManipulation::ApplyFieldConstraints(const TSQLFieldDef& def, TABSTable& table) const {
  // Both constraint kinds are rebuilt from the definition, so a MODIFY without NOT NULL or a range
  // removes the ones the column had.
  RemoveConstraintsOfField(table.ConstraintDefs, def.Name);
  if (def.NotNull) table.ConstraintDefs.AddNew(kABSConstraintNotNull).TargetName = def.Name;
  // NOMINVALUE or NOMAXVALUE counts as given but adds no bound, so writing only those removes the
  // range check altogether.
  const bool hasMin = def.MinValueGiven && !def.MinValueNone;
  const bool hasMax = def.MaxValueGiven && !def.MaxValueNone;
  if (hasMin || hasMax) {
    // A single check constraint holds both bounds; a side that was not given stays unset.
    auto& check = dynamic_cast<TABSConstraintDefCheck&>(table.ConstraintDefs.AddNew(kABSConstraintCheck));
    check.TargetName = def.Name;
    if (hasMin) check.MinValue = ValueForField(def.MinValue, def.AdvancedType);
    if (hasMax) check.MaxValue = ValueForField(def.MaxValue, def.AdvancedType);
  }
}

void ABSFillIndexDef(const TABSDDLIndex& index, TABSIndexDef& indexDef) {
  indexDef.Name = index.Name;
  // A primary index is always marked unique as well.
  indexDef.Unique = index.Unique || index.Primary ? 1 : 0;
  indexDef.Primary = index.Primary ? 1 : 0;
  // Columns are appended, so indexDef must start with no columns; ApplyIndexes passes a fresh one
  // from AddNew.
  for (const TABSDDLIndexField& field : index.Fields) {
    TABSIndexColumn column;
    column.Name = field.Name;
    column.Descending = field.Descending ? 1 : 0;
    column.CaseInsensitive = field.CaseInsensitive ? 1 : 0;
    indexDef.Columns.push_back(std::move(column));
  }
}

void TABSDDLTableManipulation::ApplyIndexes(TABSTable& table) const {
  // The indexes are appended to whatever the table already defines, so in ALTER TABLE the new ones
  // sit beside the existing indexes.
  for (const TABSDDLIndex& index : FIndexes) {
    ABSFillIndexDef(index, table.IndexDefs.AddNew());
    // A plain index adds no constraint; unique and primary ones add a key constraint whose name
    // and target are the index name, the link RemoveIndexesOfField follows.
    if (!index.Unique && !index.Primary) continue;
    // The key constraint the table checks new records against, named as its index.
    auto& key = dynamic_cast<TABSConstraintDefUnique&>(
        table.ConstraintDefs.AddNew(index.Primary ? kABSConstraintPrimaryKey : kABSConstraintUnique));
    key.Name = index.Name;
    key.TargetName = index.Name;
    // Each key column is given by the name of its index column.
    for (const TABSDDLIndexField& field : index.Fields) key.Columns.push_back(TABSConstraintColumn{field.Name, -1});
  }
}

// ---- CREATE TABLE ----

void TABSDDLCreateTable::Parse() {
  // CREATE is current, TABLE follows.
  NextToken();
  // Nothing after TABLE is reported as a blank command (30249).
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30249, "Blank SQL command");
  if (TABSLexer::IsReservedWord(next, rwIF)) {
    NextToken();
    ExpectWord(rwNOT, "NOT", 30334, 30237);
    ExpectWord(rwEXISTS, "EXISTS", 30334, 30237);
    // The same flag stands for IF NOT EXISTS here; Execute then returns quietly when the table
    // exists.
    FIfExists = true;
  }
  ParseTableName();
  ParseElementList(true);
  ExpectEnd();
}

void TABSDDLCreateTable::Execute(bool, bool&) {
  // The existence check runs before the try, so "already exists" keeps its own code 30247 instead
  // of being wrapped in 30248.
  TABSSQLTableDatabase target(Processor(), FTable);
  TABSTable table;
  target.SetUpTable(table);
  if (table.Exists()) {
    if (FIfExists) return;
    throw EABSException(30247, "Cannot create table. Table '%s' already exists", {FTable.TableName});
  }
  try {
    // The lists start empty, so the new table gets only the statement's columns, indexes and
    // constraints.
    table.FieldDefs.Clear();
    table.IndexDefs.Clear();
    table.ConstraintDefs.Clear();
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
      const TSQLFieldDef& def = FFieldDefs.Items(i);
      // A second column of the same name would take the first one's place.
      if (table.FieldDefs.Find(def.Name) != nullptr) throw EABSException(10424, "Duplicate field name %s", {def.Name});
      ApplyFieldDef(def, table);
    }
    // The indexes are added after all fields, so every key constraint names columns that have
    // already been defined.
    ApplyIndexes(table);
    table.CreateTable();
  } catch (const Exception& e) {
    throw EABSException(30248, "Error creating table: '%s'", {e.Message()});
  }
}

// ---- DROP TABLE ----

void TABSDDLDropTable::Parse() {
  // The current token is DROP; this moves onto TABLE before peeking for IF.
  NextToken();
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30251, "Blank SQL command");
  if (TABSLexer::IsReservedWord(next, rwIF)) {
    NextToken();
    ExpectWord(rwEXISTS, "EXISTS", 30334, 30237);
    FIfExists = true;
  }
  ParseTableName();
  ExpectEnd();
}

void TABSDDLDropTable::Execute(bool, bool&) {
  try {
    TABSSQLTableDatabase target(Processor(), FTable);
    TABSTable table;
    target.SetUpTable(table);
    // A table that does not exist is not an error; it is deleted only when it exists.
    if (table.Exists()) table.DeleteTable();
  } catch (const Exception& e) {
    throw EABSException(30250, "Error dropping table: '%s'", {e.Message()});
  }
}

// ---- TRUNCATE ----

void TABSDDLTruncateTable::Parse() {
  // TABLE after TRUNCATE is optional, so the table name may follow at once.
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30490, "Blank SQL command");
  if (TABSLexer::IsReservedWord(next, rwTABLE)) NextToken();
  ParseTableName();
  ExpectEnd();
}

void TABSDDLTruncateTable::Execute(bool, bool&) {
  try {
    TABSSQLTableDatabase target(Processor(), FTable);
    TABSTable table;
    target.SetUpTable(table);
    // As with DROP, a missing table is skipped, and an existing one keeps its structure while
    // losing its rows.
    if (table.Exists()) table.EmptyTable();
  } catch (const Exception& e) {
    throw EABSException(30491, "Error truncating table: '%s'", {e.Message()});
  }
}

// ---- ALTER TABLE ----

void TABSDDLAlterTable::Parse() {
  NextToken();  // TABLE
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30261, "Blank SQL command");
  ParseTableName();
  if (!NextToken()) RaiseUnexpectedEnd(30237);
  if (IsWord(rwADD) || IsWord(rwMODIFY)) {
    FKind = IsWord(rwADD) ? TAlterKind::Add : TAlterKind::Modify;
    // "ADD (...)" may include constraints and "MODIFY (...)" may not; without parentheses exactly
    // one column definition follows.
    if (Lexer().LookAheadToken(next) && next.TokenType == tktLeftParenthesis) {
      ParseElementList(FKind == TAlterKind::Add);
    } else {
      // A single column without parentheses.
      ExpectName("Field name", 30227, false, 30237);
      ParseFieldDef();
    }
  } else if (IsWord(rwDROP)) {
    FKind = TAlterKind::Drop;
    // Accepts "DROP a", "DROP COLUMN a, COLUMN b" and "DROP (a, b)". The list ends at the first
    // token that is not a comma, and anything left over fails in ExpectEnd.
    const bool parenthesised = Lexer().LookAheadToken(next) && next.TokenType == tktLeftParenthesis;
    if (parenthesised) NextToken();
    for (;;) {
      if (Lexer().LookAheadToken(next) && TABSLexer::IsReservedWord(next, rwCOLUMN)) NextToken();
      ExpectName("Field name", 30227, false, 30237);
      FDropFields.push_back(Token().Text);
      if (!Lexer().LookAheadToken(next)) break;
      if (next.TokenType == tktComma) {
        NextToken();
        continue;
      }
      if (parenthesised && next.TokenType == tktRightParenthesis) {
        NextToken();
        break;
      }
      break;
    }
  } else if (IsWord(rwRENAME)) {
    if (!NextToken()) RaiseUnexpectedEnd(30237);
    // "RENAME TO new" renames the table; "RENAME [COLUMN] old TO new" renames a column.
    if (IsWord(rwTO)) {
      FKind = TAlterKind::RenameTable;
      ExpectName("Table name", 30231, true, 30237);
      FNewName = Token().Text;
    } else {
      FKind = TAlterKind::RenameColumn;
      if (IsWord(rwCOLUMN)) {
        if (!NextToken()) RaiseUnexpectedEnd(30237);
      }
      if (!IsName()) RaiseExpected("Field name", 30227);
      FOldName = Token().Text;
      ExpectWord(rwTO, "TO", 30352, 30237);
      ExpectName("Field name", 30227, false, 30237);
      FNewName = Token().Text;
    }
  } else {
    RaiseExpected("ADD, DROP or MODIFY keyword", 30252);
  }
  ExpectEnd();
}

void TABSDDLAlterTable::Restructure(TABSTable& table) {
  // The table's own definitions, changed, become its new structure.
  table.Open();
  table.Close();
  // Changes are made to the loaded definitions and then saved by a single RestructureTable, so any
  // error raised in this switch leaves the stored table untouched.
  switch (FKind) {
    case TAlterKind::Add:
      for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TSQLFieldDef& def = FFieldDefs.Items(i);
        // An existing column fails ADD unless it was written with IF NOT EXISTS, in which case
        // only that column is skipped.
        if (table.FieldDefs.Find(def.Name) != nullptr) {
          if (def.IfNotExists) continue;
          throw EABSException(30351, "Field by name '%s' already exists", {def.Name});
        }
        ApplyFieldDef(def, table);
      }
      break;
    case TAlterKind::Drop:
      for (const std::string& name : FDropFields) {
        // Columns are dropped in the order written; a name that is missing fails the whole
        // statement before anything has been restructured.
        const int32_t fieldNo = table.FieldDefs.IndexOf(name);
        if (fieldNo < 0) throw EABSException(30345, "Field '%s' not found", {name});
        table.FieldDefs.Delete(fieldNo);
        RemoveConstraintsOfField(table.ConstraintDefs, name);
        RemoveIndexesOfField(table, name);
      }
      break;
    case TAlterKind::Modify:
      for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TSQLFieldDef& def = FFieldDefs.Items(i);
        if (table.FieldDefs.Find(def.Name) == nullptr) throw EABSException(30259, "Field '%s' not found", {def.Name});
        ApplyFieldDef(def, table);
      }
      break;
    default:
      throw EABSException(30350, "Not implemented yet");
  }
  // This adds the constraint indexes of ADD and the column-level PRIMARY or UNIQUE of any
  // definition; for DROP the list is empty.
  ApplyIndexes(table);
  try {
    table.RestructureTable();
  } catch (const Exception& e) {
    throw EABSException(30347, "Restructure table error: '%s'", {e.Message()});
  }
}

// The renames go straight to the table; every other kind rebuilds the structure, and all failures
// are reported under 30265 with the message inside.
void TABSDDLAlterTable::Execute(bool, bool&) {
  try {
    TABSSQLTableDatabase target(Processor(), FTable);
    TABSTable table;
    target.SetUpTable(table);
    switch (FKind) {
      case TAlterKind::RenameTable:
        table.RenameTable(FNewName);
        break;
      case TAlterKind::RenameColumn:
        table.RenameField(FOldName, FNewName);
        break;
      default:
        Restructure(table);
        break;
    }
  } catch (const Exception& e) {
    throw EABSException(30265, "Error altering table: '%s'", {e.Message()});
  }
}

// ---- RENAME TABLE ----

void TABSDDLRenameTable::Parse() {
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30354, "Blank SQL command");
  if (TABSLexer::IsReservedWord(next, rwTABLE)) NextToken();
  ParseTableName();
  ExpectWord(rwTO, "TO", 30355, 30237);
  ExpectName("Table name", 30231, true, 30237);
  FNewName = Token().Text;
  // Setting the kind makes the inherited ALTER TABLE Execute take its table-rename branch.
  FKind = TAlterKind::RenameTable;
  ExpectEnd();
}
