// Conversion of raw values between the base types, and the text forms they go through:
// the fixed year-month-day / hour-minute-second patterns, the locale's date, time, number
// and currency formats, integer and real parsing, and the currency range.
//
// ConvertValueInto is the working form: it writes into a TABSConvertedValue that keeps
// fixed-size results and short texts inline, so the variant's getters and the comparison
// of differing types need no allocator call. ConvertValue is the engine's raw-buffer form
// returning a block of the memory manager.
//
// Failures: 30052 when no conversion exists between the two types, 30051 when the value
// itself does not convert (a text that is not a number, a real outside the target's range).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSMemoryManager.h"
#include "engine/types/ABSTypes.h"

// The result of ConvertValueInto: DataSize bytes at Data() in the encoding of DataType
// (texts with their terminator; a BLOB with one more, uncounted, zero byte).
class TABSConvertedValue {
 public:
  TABSBaseFieldType DataType = bftUnknown;
  int32_t DataSize = 0;

  const uint8_t* Data() const { return FUseText ? reinterpret_cast<const uint8_t*>(FText.data()) : FFixed; }

  // For the conversion: FFixed holds values up to 16 bytes, FText anything longer.
  uint8_t* SetFixed(TABSBaseFieldType type, int32_t size);
  void SetText(TABSBaseFieldType type, std::string&& bytes, int32_t size);

 private:
  alignas(16) uint8_t FFixed[16] = {};
  std::string FText;
  bool FUseText = false;
};

// `size` is the number of bytes at `data`: the text is the part before its first zero
// (MEMO and WIDEMEMO: all `size` bytes); -1 means "as the type says": the fixed width, or a
// zero-terminated text.
void ConvertValueInto(const void* data, int32_t size, TABSBaseFieldType fromType, TABSBaseFieldType toType,
                      TABSConvertedValue& result);

struct TABSConvertedBuffer {
  TABSMemoryBlock Data;
  int32_t Size = 0;
};
TABSConvertedBuffer ConvertValue(const void* data, int32_t size, TABSBaseFieldType fromType,
                                 TABSBaseFieldType toType);

// True when a conversion from one base type into the other exists at all.
bool ConversionExists(TABSBaseFieldType fromType, TABSBaseFieldType toType);

// A real amount that the engine's currency can hold: amount * 10000 fits a signed 64-bit
// integer, its most negative value excluded. CheckCurrency raises 10439 otherwise.
bool IsValidCurrency(double amount);
void CheckCurrency(double amount);

// The fixed patterns: a 4-digit year and 2-digit groups, each followed by one separator
// character or the end of the text, the whole text consumed, the values valid.
bool TryParseFixedDateTime(std::string_view text, TABSDateTime& result);
bool TryParseFixedDate(std::string_view text, int32_t& dayNumber);
bool TryParseFixedTime(std::string_view text, int32_t& time);

// A decimal integer (leading blanks and a sign allowed) within [minValue, maxValue].
bool TryParseInteger(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& value);
// A decimal number with "." as the decimal separator whatever the locale.
bool TryParseReal(std::string_view text, long double& value);

