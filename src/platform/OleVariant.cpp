// OLE variant values: typed construction, strict access and one-dimensional arrays.
// The engine's own variant converts to and from this type; nothing here converts
// between variant types, so every coercion rule lives in one place above this layer.
#include "platform/OleVariant.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// Types whose value sits in FInteger: every integer width, the 0/1 boolean and the scaled
// currency; operator== relies on this to pick the field to compare.
bool HoldsInteger(uint16_t type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varCurrency:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// Types whose value sits in FReal; a single is kept widened to double, and a date is its day
// count.
bool HoldsReal(uint16_t type) { return type == varSingle || type == varDouble || type == varDate; }

// The element types an array may be created with: every scalar this class can hold
// except the 8-bit string, which OLE arrays do not carry either.
bool IsArrayElementType(uint16_t type) {
  return HoldsInteger(type) || HoldsReal(type) || type == varOleStr || type == varVariant;
}

}  // namespace

// Each constructor fills only the field its type reads back from; narrower integers widen into the
// 64-bit FInteger and the matching accessor narrows them again, so the round trip is exact.
OleVariant::OleVariant(int16_t value) : FType(varSmallint), FInteger(value) {}
OleVariant::OleVariant(int32_t value) : FType(varInteger), FInteger(value) {}
OleVariant::OleVariant(float value) : FType(varSingle), FReal(value) {}
OleVariant::OleVariant(double value) : FType(varDouble), FReal(value) {}
OleVariant::OleVariant(bool value) : FType(varBoolean), FInteger(value ? 1 : 0) {}
OleVariant::OleVariant(int8_t value) : FType(varShortInt), FInteger(value) {}
OleVariant::OleVariant(uint8_t value) : FType(varByte), FInteger(value) {}
OleVariant::OleVariant(uint16_t value) : FType(varWord), FInteger(value) {}
OleVariant::OleVariant(uint32_t value) : FType(varLongWord), FInteger(value) {}
OleVariant::OleVariant(int64_t value) : FType(varInt64), FInteger(value) {}
OleVariant::OleVariant(std::u16string value) : FType(varOleStr), FWide(std::move(value)) {}
// A null pointer gives an empty varOleStr, not varEmpty; the char overload below does the same for
// varString.
OleVariant::OleVariant(const char16_t* value) : FType(varOleStr), FWide(value != nullptr ? value : u"") {}
OleVariant::OleVariant(std::string value) : FType(varString), FAnsi(std::move(value)) {}
OleVariant::OleVariant(const char* value) : FType(varString), FAnsi(value != nullptr ? value : "") {}

OleVariant OleVariant::Null() {
  OleVariant result;
  result.FType = varNull;
  return result;
}

// The argument is taken already scaled: 12.5 is passed as 125000.
OleVariant OleVariant::FromCurrency(int64_t scaled) {
  OleVariant result;
  result.FType = varCurrency;
  result.FInteger = scaled;
  return result;
}

// Example: 1.23456 scales to about 12345.6 and rounds to 12346, which CurrencyValue reads back as
// 1.2346. The range test is negated so that a NaN, for which every comparison is false, is refused
// too.
OleVariant OleVariant::FromCurrencyValue(double amount) {
  // Rounds half to even, as OLE's own conversion to currency does.
  const double scaled = std::nearbyint(amount * 10000.0);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
    throw std::out_of_range("currency amount out of range");
  return FromCurrency(static_cast<int64_t>(scaled));
}

// The day count is stored unchecked; 1.5 is noon on 31 December 1899.
OleVariant OleVariant::FromDate(double days) {
  OleVariant result;
  result.FType = varDate;
  result.FReal = days;
  return result;
}

// The count is worked out in 64 bits so that high - low cannot overflow. Low 1 and high 3 give 3
// elements; low 0 and high -1 give an empty array; a lower high throws.
OleVariant OleVariant::CreateArray(int32_t low, int32_t high, uint16_t elementType) {
  if (!IsArrayElementType(elementType)) throw std::invalid_argument("unsupported variant array element type");
  const int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count < 0) throw std::invalid_argument("variant array bounds out of order");
  OleVariant zero;
  // For a fixed element type the filler is a default variant retagged with that type, so it reads
  // back as 0, 0.0, false or an empty string.
  zero.FType = elementType == varVariant ? static_cast<uint16_t>(varEmpty) : elementType;
  OleVariant result;
  // The array flag and the element type share the tag; ArrayElementType and SetElement mask with
  // varTypeMask to recover the element type, so 0x2005 gives varDouble.
  result.FType = static_cast<uint16_t>(varArray | elementType);
  result.FLow = low;
  result.FElements.assign(static_cast<size_t>(count), zero);
  return result;
}

// FLow keeps its default 0; the elements are not checked, so another array can be stored as an
// element.
OleVariant OleVariant::ArrayOf(std::vector<OleVariant> elements) {
  OleVariant result;
  result.FType = static_cast<uint16_t>(varArray | varVariant);
  result.FElements = std::move(elements);
  return result;
}

// An exact match: a varInteger fails AsSmallint, and an array fails every scalar accessor because
// its tag carries the varArray bit.
void OleVariant::Require(uint16_t type) const {
  if (FType != type) throw std::logic_error("variant is not of the requested type");
}

int16_t OleVariant::AsSmallint() const {
  Require(varSmallint);
  return static_cast<int16_t>(FInteger);
}
int32_t OleVariant::AsInteger() const {
  Require(varInteger);
  return static_cast<int32_t>(FInteger);
}
float OleVariant::AsSingle() const {
  Require(varSingle);
  return static_cast<float>(FReal);
}
double OleVariant::AsDouble() const {
  Require(varDouble);
  return FReal;
}
int64_t OleVariant::AsCurrency() const {
  Require(varCurrency);
  return FInteger;
}
// Example: a scaled 125000 returns 12.5.
double OleVariant::CurrencyValue() const {
  Require(varCurrency);
  return static_cast<double>(FInteger) / 10000.0;
}
double OleVariant::AsDate() const {
  Require(varDate);
  return FReal;
}
const std::u16string& OleVariant::AsOleStr() const {
  Require(varOleStr);
  return FWide;
}
bool OleVariant::AsBoolean() const {
  Require(varBoolean);
  return FInteger != 0;
}
int8_t OleVariant::AsShortInt() const {
  Require(varShortInt);
  return static_cast<int8_t>(FInteger);
}
uint8_t OleVariant::AsByte() const {
  Require(varByte);
  return static_cast<uint8_t>(FInteger);
}
uint16_t OleVariant::AsWord() const {
  Require(varWord);
  return static_cast<uint16_t>(FInteger);
}
uint32_t OleVariant::AsLongWord() const {
  Require(varLongWord);
  return static_cast<uint32_t>(FInteger);
}
int64_t OleVariant::AsInt64() const {
  Require(varInt64);
  return FInteger;
}
const std::string& OleVariant::AsString() const {
  Require(varString);
  return FAnsi;
}

uint16_t OleVariant::ArrayElementType() const {
  if (!IsArray()) throw std::logic_error("variant is not an array");
  return FType & varTypeMask;
}

int32_t OleVariant::ArrayLowBound() const {
  if (!IsArray()) throw std::logic_error("variant is not an array");
  return FLow;
}

// Worked in 64 bits: CreateArray(5, 4) gives 4, which is low - 1 for an empty array, and ArrayOf
// with three elements gives 2.
int32_t OleVariant::ArrayHighBound() const {
  if (!IsArray()) throw std::logic_error("variant is not an array");
  return static_cast<int32_t>(FLow + static_cast<int64_t>(FElements.size()) - 1);
}

// Shared by GetElement and SetElement. With low 5, index 7 maps to slot 2 and index 4 maps to -1,
// which throws.
size_t OleVariant::ElementSlot(int32_t index) const {
  if (!IsArray()) throw std::logic_error("variant is not an array");
  const int64_t slot = static_cast<int64_t>(index) - FLow;
  if (slot < 0 || slot >= static_cast<int64_t>(FElements.size()))
    throw std::out_of_range("variant array index out of bounds");
  return static_cast<size_t>(slot);
}

const OleVariant& OleVariant::GetElement(int32_t index) const { return FElements[ElementSlot(index)]; }

// The slot is found first, so a bad index throws before the type is compared; a typed array wants
// the exact tag, so an int32 value is refused by a varDouble array.
void OleVariant::SetElement(int32_t index, OleVariant value) {
  const size_t slot = ElementSlot(index);
  const uint16_t elementType = FType & varTypeMask;
  if (elementType != varVariant && value.FType != elementType)
    throw std::invalid_argument("value does not match the variant array's element type");
  FElements[slot] = std::move(value);
}

// The tag decides first. Arrays then compare low bounds and element vectors, recursing through
// this operator for each element. A scalar compares only the field its type uses. Empty and null
// carry no value, so they are equal once their tags match.
bool operator==(const OleVariant& left, const OleVariant& right) {
  if (left.FType != right.FType) return false;
  if (left.IsArray()) return left.FLow == right.FLow && left.FElements == right.FElements;
  if (HoldsInteger(left.FType)) return left.FInteger == right.FInteger;
  if (HoldsReal(left.FType)) return left.FReal == right.FReal;
  if (left.FType == varOleStr) return left.FWide == right.FWide;
  if (left.FType == varString) return left.FAnsi == right.FAnsi;
  return true;  // empty, null
}

}  // namespace platform
