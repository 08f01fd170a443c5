// The stand-in for OLE Automation variants: the value type in which the dataset layer and
// the engine's own variant exchange single values and one-dimensional variant arrays.
//
// A variant is a plain value (copy makes an independent copy, arrays included) tagged with
// the OLE variant type number. Each typed accessor requires exactly its own type and throws
// std::logic_error otherwise, so the engine decides every conversion itself by switching
// on VarType(). Currency is kept as OLE keeps it, a 64-bit integer scaled by 10000; a date
// is a day count from 30 December 1899 whose fraction is the time of day.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

// OLE variant type numbers. An array's type is varArray | its element type.
enum VariantType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
};

class OleVariant {
 public:
  // Empty (varEmpty).
  OleVariant() = default;

  // One constructor per C++ type that maps to exactly one variant type; any other
  // argument type is refused at compile time rather than silently converted.
  OleVariant(int16_t value);         // varSmallint
  OleVariant(int32_t value);         // varInteger
  OleVariant(float value);           // varSingle
  OleVariant(double value);          // varDouble
  OleVariant(bool value);            // varBoolean
  OleVariant(int8_t value);          // varShortInt
  OleVariant(uint8_t value);         // varByte
  OleVariant(uint16_t value);        // varWord
  OleVariant(uint32_t value);        // varLongWord
  OleVariant(int64_t value);         // varInt64
  OleVariant(std::u16string value);  // varOleStr
  OleVariant(const char16_t* value);
  OleVariant(std::string value);     // varString (8-bit, the ANSI code page)
  OleVariant(const char* value);
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, OleVariant>)
  OleVariant(T) = delete;

  static OleVariant Null();
  // Currency from its scaled form (amount * 10000).
  static OleVariant FromCurrency(int64_t scaled);
  // Currency from an amount, rounded to 4 decimals; std::out_of_range when the scaled
  // amount does not fit 64 bits (or is not a number).
  static OleVariant FromCurrencyValue(double amount);
  // Date from a day count since 30 December 1899 (fraction = time of day).
  static OleVariant FromDate(double days);
  // A one-dimensional array with indices low .. high (high = low - 1 for none). Elements
  // of a varVariant array start empty; of any other element type, as that type's zero.
  // std::invalid_argument for high < low - 1 or an element type that cannot be held.
  static OleVariant CreateArray(int32_t low, int32_t high, uint16_t elementType = varVariant);
  // A varVariant array indexed from 0 holding these elements.
  static OleVariant ArrayOf(std::vector<OleVariant> elements);

  uint16_t VarType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }

  int16_t AsSmallint() const;
  int32_t AsInteger() const;
  float AsSingle() const;
  double AsDouble() const;
  int64_t AsCurrency() const;      // scaled by 10000
  double CurrencyValue() const;    // the amount
  double AsDate() const;
  const std::u16string& AsOleStr() const;
  bool AsBoolean() const;
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  uint16_t AsWord() const;
  uint32_t AsLongWord() const;
  int64_t AsInt64() const;
  const std::string& AsString() const;

  // Arrays; std::logic_error on a variant that is not an array, std::out_of_range for an
  // index outside the bounds.
  int32_t ArrayDimCount() const noexcept { return IsArray() ? 1 : 0; }
  uint16_t ArrayElementType() const;
  int32_t ArrayLowBound() const;
  int32_t ArrayHighBound() const;
  const OleVariant& GetElement(int32_t index) const;
  // For an array of a fixed element type the value must be of that type
  // (std::invalid_argument otherwise); a varVariant array takes any value.
  void SetElement(int32_t index, OleVariant value);

  // Same type and same value (arrays: same bounds and equal elements). Doubles compare
  // by value, so a NaN is not equal to itself.
  friend bool operator==(const OleVariant& left, const OleVariant& right);

 private:
  void Require(uint16_t type) const;
  size_t ElementSlot(int32_t index) const;

  uint16_t FType = varEmpty;
  int64_t FInteger = 0;   // every integer type, boolean, scaled currency
  double FReal = 0.0;     // single, double, date
  std::u16string FWide;
  std::string FAnsi;
  int32_t FLow = 0;       // arrays: the first index
  std::vector<OleVariant> FElements;
};

}  // namespace platform
