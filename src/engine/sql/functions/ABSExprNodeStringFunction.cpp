// String functions: the evaluation of codes 25 to 33 and the text helpers the other
// function nodes share.
#include "engine/sql/functions/ABSExprNodeStringFunction.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Every code unit at or below the space counts as blank, so tabs, line breaks and other control
// characters are trimmed too.
bool IsBlank(char16_t c) { return c <= u' '; }
// The cast to unsigned keeps bytes of 0x80 and above from turning negative and passing the test.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

void SetIntegerResult(TABSVariant& result, int32_t value) {
  if (result.DataType() != bftInteger) result.Clear(bftInteger);
  result.SetAsInteger(value);
}

// Case mapping of 8-bit text with the locale's rules (which differ from plain ASCII in
// some locales: a Turkish upper-case i carries a dot).
// `out` keeps its buffer from row to row.
void MapAnsi(std::string_view text, bool upper, std::string& out) {
  if (upper) {
    platform::UpperAnsi(text, out);
  } else {
    platform::LowerAnsi(text, out);
  }
}

// Returns a view into the same text without copying. For example, "  ab " trimmed at both ends
// gives first 2, last 4 and the view "ab".
template <class TChar>
std::basic_string_view<TChar> TrimView(std::basic_string_view<TChar> text, bool leading, bool trailing) {
  size_t first = 0;
  size_t last = text.size();
  if (leading)
    while (first < last && IsBlank(text[first])) ++first;
  if (trailing)
    while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The 1-based window [start, start + count) clipped to a text of `length` characters, as
// an offset and a length (length 0 when nothing is left). Without a count the window runs
// to the end; a negative count leaves nothing.
void SubstringWindow(int64_t length, int64_t start, bool hasCount, int64_t count, size_t& offset, size_t& size) {
  // Examples on a text of 5: start 2, count 3 gives end 5, offset 1, size 3. Start 0, count 2
  // gives end 2, first 1, offset 0, size 1, since position 0 uses up one of the count. Start -5
  // without a count gives the whole text.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t end = length + 1;  // one past the last position taken
  if (hasCount) {
    if (count < 0) count = 0;
    // Guards start + count against int64 overflow by clamping to the maximum.
    end = start > kMax - count ? kMax : start + count;
  }
  const int64_t first = std::max<int64_t>(start, 1);
  const int64_t last = std::min<int64_t>(end, length + 1);
  if (last <= first) {
    offset = 0;
    size = 0;
    return;
  }
  offset = static_cast<size_t>(first - 1);
  size = static_cast<size_t>(last - first);
}

}  // namespace

bool ABSIsWideText(const TABSVariant& value) {
  return IsWideStringBaseType(value.DataType()) || value.DataType() == bftWideMemo;
}

// ANSI strings stop at the first NUL within DataSize, so the terminator and any padding are left
// out. A MEMO takes all of its DataSize bytes, NULs included. Other types are converted into
// `scratch`, and the view stays valid only until `scratch` changes.
std::string_view ABSTextOf(const TABSVariant& value, std::string& scratch) {
  const auto* data = reinterpret_cast<const char*>(value.Data());
  switch (value.DataType()) {
    case bftChar:
    case bftString:
      return std::string_view(data, strnlen(data, static_cast<size_t>(std::max(value.DataSize(), 0))));
    case bftMemo:
      return std::string_view(data, static_cast<size_t>(std::max(value.DataSize(), 0)));
    default:
      scratch = value.AsString();
      return scratch;
  }
}

std::u16string_view ABSWideTextOf(const TABSVariant& value, std::u16string& scratch) {
  // Bytes are turned into 16-bit units, so an odd last byte is dropped.
  const int32_t units = std::max(value.DataSize(), 0) / 2;
  if (IsWideStringBaseType(value.DataType()) || value.DataType() == bftWideMemo) {
    scratch.resize(static_cast<size_t>(units));
    // The copy goes through memcpy because the variant's bytes may not be aligned for char16_t.
    std::memcpy(scratch.data(), value.Data(), static_cast<size_t>(units) * 2);
    // Wide string types are cut at their first NUL unit; a WIDEMEMO keeps all of its units.
    if (value.DataType() != bftWideMemo) scratch.resize(std::u16string_view(scratch.c_str()).size());
    return scratch;
  }
  scratch = value.AsWideString();
  return scratch;
}

void ABSSetTextResult(TABSVariant& result, const std::string& text, TABSBaseFieldType type) {
  if (text.empty()) {
    if (result.DataType() != type) result.Clear(type);
    result.SetNull();
    return;
  }
  // The size passed counts the terminating NUL. A 3-character text stores 4 bytes, and its wide
  // form stores (3 + 1) * 2 = 8.
  result.SetData(text.c_str(), static_cast<int32_t>(text.size()) + 1, true, type);
}

void ABSSetWideTextResult(TABSVariant& result, const std::u16string& text, TABSBaseFieldType type) {
  if (text.empty()) {
    if (result.DataType() != type) result.Clear(type);
    result.SetNull();
    return;
  }
  result.SetData(text.c_str(), (static_cast<int32_t>(text.size()) + 1) * 2, true, type);
}

// The numeric widths hold the longest text of the type including its sign. For example, bftInteger
// needs 11 for "-2147483648" and bftLargeInt 20 for "-9223372036854775808".
int32_t ABSTextWidth(TABSExprNode& node) {
  const TABSAdvancedFieldType type = node.GetDataType();
  if (IsStringAdvancedType(type) || IsBlobAdvancedType(type)) return node.GetDataSize();
  switch (AdvancedToBaseType(type)) {
    case bftShortInt: return 4;
    case bftSmallInt: return 6;
    case bftInteger: return 11;
    case bftLargeInt: return 20;
    case bftByte: return 3;
    case bftWord: return 5;
    case bftCardinal: return 10;
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency: return 24;
    case bftLogical: return 5;
    case bftDate:
    case bftTime: return 20;
    case bftDateTime: return 40;
    default: return node.GetDataSize();
  }
}

// ---- the node ----

bool TABSExprNodeStringFunction::HasWideChild() {
  // Only the children's declared types are looked at; no child is evaluated.
  for (auto& child : FChildren) {
    const TABSAdvancedFieldType type = child->GetDataType();
    if (IsWideStringAdvancedType(type) || type == aftWideMemo) return true;
  }
  return false;
}

TABSAdvancedFieldType TABSExprNodeStringFunction::GetDataType() {
  switch (FOperator) {
    case doLENGTH:
    case doPOS: return aftInteger;
    // Every operator other than LENGTH, POS and CONCAT follows the wideness of the first child's
    // type.
    case doCONCAT: return HasWideChild() ? aftWideString : aftString;
    default: {
      const TABSAdvancedFieldType type = Child(0).GetDataType();
      return IsWideStringAdvancedType(type) || type == aftWideMemo ? aftWideString : aftString;
    }
  }
}

int32_t TABSExprNodeStringFunction::GetDataSize() {
  switch (FOperator) {
    case doLENGTH:
    case doPOS: return 0;
    case doCONCAT: {
      int64_t size = 0;
      // The sum is kept in int64 so many wide parts cannot overflow before the clamp to the int32
      // maximum.
      for (auto& child : FChildren) size += ABSTextWidth(*child);
      return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
    }
    default: return ABSTextWidth(Child(0));
  }
}

TABSVariant& TABSExprNodeStringFunction::GetValue() {
  switch (FOperator) {
    case doCONCAT:
      Concatenate();
      break;
    case doUPPER:
    case doLOWER: {
      const TABSVariant& value = Child(0).GetValue();
      if (value.IsNull()) {
        if (!FResult.IsString()) FResult.Clear(bftString);
        FResult.SetNull();
      } else {
        MapCase(value);
      }
      break;
    }
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
      const TABSVariant& value = Child(0).GetValue();
      if (value.IsNull()) {
        if (!FResult.IsString()) FResult.Clear(bftString);
        FResult.SetNull();
      } else {
        Trim(value);
      }
      break;
    }
    case doLENGTH: {
      const TABSVariant& value = Child(0).GetValue();
      size_t length = 0;
      // LENGTH of NULL is 0, not NULL. Lengths count UTF-16 units for wide texts and bytes
      // otherwise, with ANSI strings ending at their first NUL.
      if (!value.IsNull()) length = ABSIsWideText(value) ? ABSWideTextOf(value, FWide).size()
                                                         : ABSTextOf(value, FText).size();
      SetIntegerResult(FResult, static_cast<int32_t>(std::min<size_t>(length, std::numeric_limits<int32_t>::max())));
      break;
    }
    case doPOS: {
      const TABSVariant& sub = Child(0).GetValue();
      const TABSVariant& text = Child(1).GetValue();
      Position(sub, text);
      break;
    }
    case doSUBSTRING: {
      const TABSVariant& text = Child(0).GetValue();
      const TABSVariant& start = Child(1).GetValue();
      // The count is optional; without a third child the window runs to the end of the text.
      const TABSVariant* count = ChildCount() > 2 ? &Child(2).GetValue() : nullptr;
      Substring(text, start, count);
      break;
    }
    default:
      RaiseUnknownOperator(30131);
  }
  return FResult;
}

void TABSExprNodeStringFunction::Concatenate() {
  // The parts are appended in order, a NULL part adding nothing, exactly as the variant's
  // text addition does; a wide part makes the whole result wide. Each part is evaluated
  // once, and read back from its result below.
  bool wide = false;
  // GetValue must stay left of `||`. With `wide ||` first, the loop would stop evaluating children
  // once a wide one was seen, and their Result() read below would hold a stale value.
  for (auto& child : FChildren) wide = ABSIsWideText(child->GetValue()) || wide;
  if (wide) {
    FWideOut.clear();
    for (auto& child : FChildren) {
      const TABSVariant& part = child->Result();
      // FWide is reused for each part; append copies it before the next part overwrites it.
      if (!part.IsNull()) FWideOut.append(ABSWideTextOf(part, FWide));
    }
    // When every part is NULL or empty, the joined text is empty and the result becomes NULL.
    ABSSetWideTextResult(FResult, FWideOut);
  } else {
    FOut.clear();
    for (auto& child : FChildren) {
      const TABSVariant& part = child->Result();
      if (!part.IsNull()) FOut.append(ABSTextOf(part, FText));
    }
    ABSSetTextResult(FResult, FOut);
  }
}

void TABSExprNodeStringFunction::MapCase(const TABSVariant& value) {
  const bool upper = FOperator == doUPPER;
  if (ABSIsWideText(value)) {
    const std::u16string_view text = ABSWideTextOf(value, FWide);
    FWideOut = upper ? platform::UpperWide(text) : platform::LowerWide(text);
    ABSSetWideTextResult(FResult, FWideOut);
  } else {
    MapAnsi(ABSTextOf(value, FText), upper, FOut);
    ABSSetTextResult(FResult, FOut);
  }
}

void TABSExprNodeStringFunction::Trim(const TABSVariant& value) {
  // TRIM cuts both ends, LTRIM only leading blanks and RTRIM only trailing ones.
  const bool leading = FOperator != doRTRIM;
  const bool trailing = FOperator != doLTRIM;
  // Wide texts are trimmed as they are: going through an 8-bit copy would turn every
  // character outside the code page into '?'.
  if (ABSIsWideText(value)) {
    const std::u16string_view text = TrimView(ABSWideTextOf(value, FWide), leading, trailing);
    // The trimmed view points into FWide, so it is copied out before the result is set.
    FWideOut.assign(text);
    ABSSetWideTextResult(FResult, FWideOut);
  } else {
    const std::string_view text = TrimView(ABSTextOf(value, FText), leading, trailing);
    FOut.assign(text);
    ABSSetTextResult(FResult, FOut);
  }
}

void TABSExprNodeStringFunction::Position(const TABSVariant& sub, const TABSVariant& text) {
  // A NULL on either side gives a NULL integer.
  if (sub.IsNull() || text.IsNull()) {
    if (FResult.DataType() != bftInteger) FResult.Clear(bftInteger);
    FResult.SetNull();
    return;
  }
  size_t found = std::string_view::npos;
  // If either operand is wide, both are read as UTF-16, the ANSI one converted by the variant.
  // Separate scratch buffers keep both views alive at once.
  if (ABSIsWideText(sub) || ABSIsWideText(text)) {
    std::u16string_view needle = ABSWideTextOf(sub, FWide);
    std::u16string_view haystack = ABSWideTextOf(text, FWide2);
    if (CaseInsensitive()) {
      FWideOut = platform::UpperWide(needle);
      FWide2 = platform::UpperWide(haystack);
      needle = FWideOut;
      haystack = FWide2;
    }
    found = haystack.find(needle);
  } else {
    std::string_view needle = ABSTextOf(sub, FText);
    std::string_view haystack = ABSTextOf(text, FText2);
    if (CaseInsensitive()) {
      // The haystack may be a view of FText2; the mapped copy is made before it is replaced.
      MapAnsi(needle, true, FOut);
      FText2 = platform::UpperAnsi(haystack);
      needle = FOut;
      haystack = FText2;
    }
    found = haystack.find(needle);
  }
  // Positions are 1-based and 0 means not found. For example, "b" in "abc" is found at 1 and
  // reported as 2. An empty needle is found at 0 and reported as 1.
  const int64_t position = found == std::string_view::npos ? 0 : static_cast<int64_t>(found) + 1;
  SetIntegerResult(FResult, static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max())));
}

void TABSExprNodeStringFunction::Substring(const TABSVariant& text, const TABSVariant& start,
                                           const TABSVariant* count) {
  const bool wide = ABSIsWideText(text);
  // The type of the NULL result follows the text's wideness even when the text itself is the NULL
  // operand.
  if (text.IsNull() || start.IsNull() || (count && count->IsNull())) {
    const TABSBaseFieldType type = wide ? bftWideString : bftString;
    if (FResult.DataType() != type) FResult.Clear(type);
    FResult.SetNull();
    return;
  }
  const int64_t first = start.AsLargeInt();
  // Without a count this 0 is ignored, because SubstringWindow is told that no count was given.
  const int64_t length = count ? count->AsLargeInt() : 0;
  size_t offset = 0;
  size_t size = 0;
  if (wide) {
    const std::u16string_view value = ABSWideTextOf(text, FWide);
    SubstringWindow(static_cast<int64_t>(value.size()), first, count != nullptr, length, offset, size);
    FWideOut.assign(value.substr(offset, size));
    ABSSetWideTextResult(FResult, FWideOut);
  } else {
    const std::string_view value = ABSTextOf(text, FText);
    SubstringWindow(static_cast<int64_t>(value.size()), first, count != nullptr, length, offset, size);
    FOut.assign(value.substr(offset, size));
    ABSSetTextResult(FResult, FOut);
  }
}
