// Parameter values in the engine's variant, and the scan of an SQL text for parameter
// markers, which skips what the lexer reads as quoted text or comment.
#include "engine/client/query/ABSParams.h"

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Names compare after uppercasing both sides, so ":Id" and ":ID" name the same parameter.
bool SameName(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// What ends a parameter name, as it ends a word for the lexer.
bool EndsName(char c) {
  // Quote and bracket characters end a name too, so in ":a'x'" the quote is then seen as the start
  // of quoted text. A colon also ends a name, so ":a:b" yields two parameters.
  switch (c) {
    case ' ': case '\t': case '\r': case '\n':
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '?': case '|':
    case '.': case '+': case '-': case ';':
    case '\'': case '"': case '[': case ']': case '`':
      return true;
    default:
      return false;
  }
}

// The position after a quoted text starting at `at` and closed by `closing` (a doubled
// closing character stands for itself; in backticks a backslash escapes); an unclosed
// one runs to the end.
size_t SkipQuoted(std::string_view sql, size_t at, char closing) {
  const bool escapes = closing == '`';
  for (size_t pos = at + 1; pos < sql.size(); ++pos) {
    // The backslash and the character after it are both skipped, so an escaped backtick does not
    // close the text.
    if (escapes && sql[pos] == '\\') {
      ++pos;
    } else if (sql[pos] == closing) {
      // In 'it''s' the doubled quote is stepped over as one character, and scanning continues to
      // the final quote.
      if (pos + 1 < sql.size() && sql[pos + 1] == closing) {
        ++pos;
      } else {
        return pos + 1;
      }
    }
  }
  return sql.size();
}

}  // namespace

// ---- TABSParam ----

TABSBaseFieldType TABSParam::EngineType(TFieldType dataType) {
  // This catches ftUnknown before the type-kind conversions run, and yields bftUnknown.
  if (dataType == ftUnknown) return bftUnknown;
  return AdvancedToBaseType(FieldKindToAdvancedType(dataType));
}

void TABSParam::SetDataType(TFieldType dataType) {
  FDataType = dataType;
  FValue.Clear(EngineType(dataType));
}

void TABSParam::SetValue(TFieldType dataType, const TABSVariant& value) {
  // Works on a copy, so if CastTo throws, the stored value, type and Bound flag stay as they were.
  TABSVariant converted(value);
  const TABSBaseFieldType type = EngineType(dataType);
  // A NULL becomes a NULL of the target engine type, so Value() always carries the type that
  // DataType implies.
  if (converted.IsNull()) {
    converted.Clear(type);
  } else if (type != bftUnknown && converted.DataType() != type) {
    converted.CastTo(type);
  }
  FValue = std::move(converted);
  FDataType = dataType;
  FBound = true;
}

void TABSParam::Clear() {
  FValue.Clear(EngineType(FDataType));
  // A cleared parameter counts as given, so FillFromDataSource does not overwrite it from the
  // master row.
  FBound = true;
}

void TABSParam::Assign(const TABSParam& other) {
  FDataType = other.FDataType;
  FValue = other.FValue;
  FBound = other.FBound;
}

std::string TABSParam::AsString() const { return IsNull() ? std::string() : FValue.AsString(); }

void TABSParam::SetAsString(std::string_view value) {
  TABSVariant variant(bftString);
  variant.SetAsString(value);
  SetValue(ftString, variant);
}

int32_t TABSParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }

void TABSParam::SetAsInteger(int32_t value) {
  TABSVariant variant;
  variant.SetAsInteger(value);
  SetValue(ftInteger, variant);
}

int64_t TABSParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsLargeInt(); }

void TABSParam::SetAsLargeInt(int64_t value) {
  TABSVariant variant;
  variant.SetAsLargeInt(value);
  SetValue(ftLargeint, variant);
}

double TABSParam::AsFloat() const { return IsNull() ? 0.0 : FValue.AsDouble(); }

void TABSParam::SetAsFloat(double value) {
  TABSVariant variant;
  variant.SetAsDouble(value);
  SetValue(ftFloat, variant);
}

bool TABSParam::AsBoolean() const { return !IsNull() && FValue.AsLogical(); }

void TABSParam::SetAsBoolean(bool value) {
  TABSVariant variant;
  variant.SetAsLogical(value);
  SetValue(ftBoolean, variant);
}

TABSDateTime TABSParam::AsDateTime() const { return IsNull() ? TABSDateTime() : FValue.AsDateTime(); }

void TABSParam::SetAsDateTime(const TABSDateTime& value) {
  TABSVariant variant;
  variant.SetAsDateTime(value);
  SetValue(ftDateTime, variant);
}

void TABSParam::SetAsDate(const TABSDateTime& value) {
  TABSVariant variant;
  variant.SetAsDate(value.Date);
  SetValue(ftDate, variant);
}

void TABSParam::SetAsTime(const TABSDateTime& value) {
  TABSVariant variant;
  variant.SetAsTime(value.Time);
  SetValue(ftTime, variant);
}

void TABSParam::SetAsBlob(std::string_view bytes) {
  TABSVariant variant(bftBlob);
  variant.SetData(bytes.data(), int32_t(bytes.size()), true, bftBlob);
  SetValue(ftBlob, variant);
}

void TABSParam::SetAsMemo(std::string_view text) {
  TABSVariant variant(bftMemo);
  variant.SetData(text.data(), int32_t(text.size()), true, bftMemo);
  SetValue(ftMemo, variant);
}

// ---- TABSParams ----

TABSParam* TABSParams::FindParam(std::string_view name) const {
  for (const auto& param : FItems) {
    // The first match wins, because CreateParam does not reject duplicate names.
    if (SameName(param->Name(), name)) return param.get();
  }
  return nullptr;
}

TABSParam& TABSParams::ParamByName(std::string_view name) const {
  TABSParam* param = FindParam(name);
  if (param == nullptr) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  return *param;
}

TABSParam& TABSParams::CreateParam(TFieldType dataType, std::string_view name) {
  FItems.push_back(std::make_unique<TABSParam>(std::string(name)));
  TABSParam& param = *FItems.back();
  // The new parameter starts as a NULL of the engine type that dataType implies, and is unbound.
  param.SetDataType(dataType);
  return param;
}

void TABSParams::AssignValues(const TABSParams& other) {
  for (const auto& param : FItems) {
    // Parameters that have no same-named partner in `other` keep their own state.
    if (const TABSParam* source = other.FindParam(param->Name())) param->Assign(*source);
  }
}

void TABSParams::ParseSQL(std::string_view sql) {
  // Builds the new list apart from the old one, so the old values are still there to copy from.
  // Example: with the old list :a=1, :b=2 and new text using :b and :c, the result is b=2 and c
  // untyped and unbound.
  TABSParams parsed;
  for (const std::string& name : ParamNames(sql)) parsed.CreateParam(ftUnknown, name);
  parsed.AssignValues(*this);
  // The old TABSParam objects are destroyed here, so references taken from Items or FindParam
  // before the call no longer refer to live objects.
  FItems = std::move(parsed.FItems);
}

std::vector<std::string> TABSParams::ParamNames(std::string_view sql) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
    if (c == '\'' || c == '"' || c == '`') {
      pos = SkipQuoted(sql, pos, c);
    } else if (c == '[') {
      pos = SkipQuoted(sql, pos, ']');
    } else if (c == '-' && next == '-') {
      // pos stops on the newline itself, which the next pass steps over.
      pos = sql.find('\n', pos);
      if (pos == std::string_view::npos) pos = sql.size();
    } else if (c == '/' && next == '*') {
      pos = sql.find("*/", pos + 2);
      pos = pos == std::string_view::npos ? sql.size() : pos + 2;
    } else if (c == ':') {
      size_t end = pos + 1;
      while (end < sql.size() && !EndsName(sql[end])) ++end;
      const std::string_view name = sql.substr(pos + 1, end - pos - 1);
      // A lone colon, such as ": ", gives an empty name and no parameter.
      bool known = name.empty();
      // A repeated name matches ignoring case, and the spelling of its first use is kept.
      for (const std::string& seen : names) known = known || SameName(seen, name);
      if (!known) names.emplace_back(name);
      // pos stops on the character that ended the name, so that character is examined in the next
      // pass.
      pos = end;
    } else {
      ++pos;
    }
  }
  return names;
}
