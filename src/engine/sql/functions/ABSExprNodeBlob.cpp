// Base64 decoding for MIMETOBIN.
#include "engine/sql/functions/ABSExprNodeBlob.h"

#include "engine/sql/functions/ABSExprNodeStringFunction.h"
#include "engine/types/ABSExcept.h"

namespace {

// The 6-bit value of a Base64 character; -1 for any other character.
int32_t Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool ABSDecodeBase64(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint32_t group = 0;  // the sextets of the current group of four
  int32_t inGroup = 0;
  int32_t padding = 0;
  for (char c : text) {
    if (IsLineSpace(c)) continue;
    if (c == '=') {
      // Padding fills the last group from its third character on.
      if (inGroup < 2) return false;
      ++padding;
      ++inGroup;
    } else {
      const int32_t value = Sextet(c);
      if (value < 0 || padding > 0) return false;
      group = (group << 6) | static_cast<uint32_t>(value);
      ++inGroup;
    }
    if (inGroup == 4) {
      group <<= 6 * padding;
      const uint32_t mask = padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u;
      if ((group & mask) != 0) return false;  // bits the padding says are unused
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
      if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      inGroup = 0;
      if (padding > 0) padding = 3;  // nothing may follow a padded group
    }
  }
  return inGroup == 0;
}

TABSVariant& TABSExprNodeBlob::GetValue() {
  const TABSVariant& value = Child(0).GetValue();
  if (FResult.DataType() != bftBlob) FResult.Clear(bftBlob);
  if (value.IsNull()) {
    FResult.SetNull();
    return FResult;
  }
  if (!ABSDecodeBase64(ABSTextOf(value, FText), FBytes))
    throw EABSException(30051, "Cannot cast from '%s' to '%s'", {BaseTypeName(bftString), BaseTypeName(bftBlob)});
  if (FBytes.empty())
    FResult.SetNull();
  else
    FResult.SetData(FBytes.data(), static_cast<int32_t>(FBytes.size()), true, bftBlob);
  return FResult;
}
