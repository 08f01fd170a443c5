// TABSVariant: buffer ownership, the typed setters and getters, casts, arithmetic, the OLE
// exchange and the stored form.
#include "engine/types/ABSVariant.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/types/ABSConverts.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSMemoryManager.h"
#include "engine/types/ABSStream.h"
#include "platform/Locale.h"

namespace {

// Error codes of the stored form's fields.
constexpr int32_t kReadTypeError = 30303;
constexpr int32_t kReadNullError = 30304;
constexpr int32_t kReadSizeError = 30305;
constexpr int32_t kReadDataError = 30306;
// Each write code is its read code plus 10, field by field: type, null flag, size, data.
constexpr int32_t kWriteTypeError = 30313;
constexpr int32_t kWriteNullError = 30314;
constexpr int32_t kWriteSizeError = 30315;
constexpr int32_t kWriteDataError = 30316;

// Integer and real division both raise this, with the same code 30128 that Divide uses when it
// rewraps other exceptions.
[[noreturn]] void RaiseDivisionByZero() { throw EABSException(30128, "Division error: %s", {"Division by zero"}); }

// Negate raises this when the negation has no value in the variant's own type, such as the INTEGER
// minimum or any non-zero CARDINAL.
[[noreturn]] void RaiseOverflow(TABSBaseFieldType type) {
  throw EABSException(30123, "Integer overflow while inverting value of type '%s'", {BaseTypeName(type)});
}

// Copies `length` UTF-16 units, that is 2·length bytes, into a new string. memcpy means `p` needs
// no alignment, and the bytes are taken as stored.
std::u16string LoadWide(const uint8_t* p, size_t length) {
  std::u16string text(length, u'\0');
  std::memcpy(text.data(), p, length * 2);
  return text;
}

// Counts units up to the first zero unit, but never past size/2, so an unterminated buffer stops
// at its end. A size of zero or less gives 0. Example: size 10 holding "AB" and a zero gives 2.
size_t WideLengthWithin(const uint8_t* p, int32_t size) {
  size_t limit = size > 0 ? size_t(size) / 2 : 0;
  size_t n = 0;
  while (n < limit && le::LoadU16(p + 2 * n) != 0) ++n;
  return n;
}

// Integer arithmetic on 64-bit two's complement, wrapping like the hardware.
int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
// Multiplying as unsigned wraps modulo 2^64 without signed overflow, and the cast back gives the
// two's-complement result.
int64_t WrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// A divisor of -1 negates instead of dividing, because INT64_MIN / -1 would overflow while 0 - a
// on unsigned wraps back to INT64_MIN. Any other divisor truncates toward zero.
int64_t WrapDiv(int64_t a, int64_t b) {
  if (b == 0) RaiseDivisionByZero();
  if (b == -1) return int64_t(0 - uint64_t(a));
  return a / b;
}

// Every op other than '+' and '*' divides, so callers pass only '+', '*' or '/'.
int64_t Apply(char op, int64_t a, int64_t b) {
  switch (op) {
    case '+': return WrapAdd(a, b);
    case '*': return WrapMul(a, b);
    default: return WrapDiv(a, b);
  }
}

// The real counterpart of Apply. Dividing by exactly zero raises instead of producing infinity or
// NaN.
template <class T>
T ApplyReal(char op, T a, T b) {
  switch (op) {
    case '+': return a + b;
    case '*': return a * b;
    default:
      if (b == 0) RaiseDivisionByZero();
      return a / b;
  }
}

}  // namespace

// ---- construction and buffers ----

TABSVariant::~TABSVariant() {
  try {
    ReleaseBuffer();
  } catch (...) {
    // An overrun found while destroying cannot be reported; the block is freed anyway.
  }
}

TABSVariant::TABSVariant(const TABSVariant& other) { Assign(other, true); }

TABSVariant& TABSVariant::operator=(const TABSVariant& other) {
  Assign(other, true);
  return *this;
}

// An inline value lives inside the object, so its bytes are copied and FData is re-pointed at this
// object's FInline. Heap and borrowed pointers are taken over as they are. The source is left null
// with no buffer, so it frees nothing.
TABSVariant::TABSVariant(TABSVariant&& other) noexcept
    : FDataType(other.FDataType),
      FDataSize(other.FDataSize),
      FData(other.FData),
      FShared(other.FShared),
      FIsNullFlag(other.FIsNullFlag) {
  if (other.IsInline()) {
    std::memcpy(FInline, other.FInline, sizeof FInline);
    FData = FInline;
  }
  other.FData = nullptr;
  other.FShared = false;
  other.FDataSize = 0;
  other.FIsNullFlag = kNullFlag;
}

// Frees this variant's own block first. An overrun report is swallowed so the operator stays
// noexcept. Then it takes over the other's state as the move constructor does.
TABSVariant& TABSVariant::operator=(TABSVariant&& other) noexcept {
  if (this == &other) return *this;
  try {
    ReleaseBuffer();
  } catch (...) {
  }
  FDataType = other.FDataType;
  FDataSize = other.FDataSize;
  FShared = other.FShared;
  FIsNullFlag = other.FIsNullFlag;
  if (other.IsInline()) {
    std::memcpy(FInline, other.FInline, sizeof FInline);
    FData = FInline;
  } else {
    FData = other.FData;
  }
  other.FData = nullptr;
  other.FShared = false;
  other.FDataSize = 0;
  other.FIsNullFlag = kNullFlag;
  return *this;
}

// Only an owned heap block is freed; borrowed and inline buffers are just dropped. The fields are
// reset before the free, so if FreeAndNillMem throws, the variant is already null.
void TABSVariant::ReleaseBuffer() {
  uint8_t* data = FData;
  bool heap = Owned() && !IsInline();
  FData = nullptr;
  FShared = false;
  FDataSize = 0;
  FIsNullFlag = kNullFlag;
  if (heap) MemoryManager().FreeAndNillMem(data);
}

// Takes copyBytes from `source`, zero-fills up to dataSize, and gives blob types one more zero
// byte past dataSize. Example: a 5-byte source with dataSize 6 ends in a zero terminator.
void TABSVariant::CopyIn(const void* source, int32_t copyBytes, int32_t dataSize, TABSBaseFieldType type) {
  // The new buffer is filled before the old one is released, since the source may lie in
  // the old one.
  const int32_t total = dataSize + (IsBlobBaseType(type) ? 1 : 0);
  // A total up to kInlineSize fits in FInline and needs no allocation. The zeroed staging copy
  // makes every byte past copyBytes read as zero.
  if (total >= 0 && total <= kInlineSize) {
    uint8_t copy[kInlineSize] = {};
    if (copyBytes > 0) std::memcpy(copy, source, size_t(copyBytes));
    ReleaseBuffer();
    std::memcpy(FInline, copy, sizeof FInline);
    FData = FInline;
  } else {
    // TABSMemoryBlock holds the block until Release, which hands it to FData only after
    // ReleaseBuffer has run.
    TABSMemoryBlock block(total);
    if (copyBytes > 0) std::memcpy(block.Data(), source, size_t(copyBytes));
    std::memset(block.Data() + copyBytes, 0, size_t(total - copyBytes));
    ReleaseBuffer();
    FData = block.Release();
  }
  FDataType = type;
  FDataSize = dataSize;
  FShared = false;
  FIsNullFlag = 0;
}

// Leaves a null value that still carries `dataType`, which comparison and the stored form keep.
void TABSVariant::Clear(TABSBaseFieldType dataType) {
  ReleaseBuffer();
  FDataType = dataType;
}

void TABSVariant::CheckNotNull() const {
  if (IsNull()) throw EABSException(30016, "Value is Null");
}

// With copyData false, or a source without a buffer, this variant borrows the source's pointer. It
// must not outlive that buffer, and ReleaseBuffer never frees it. FShared is set only when there
// is a pointer to borrow.
void TABSVariant::Assign(const TABSVariant& source, bool copyData) {
  if (&source == this) return;
  if (source.FData && copyData) {
    CopyIn(source.FData, source.FDataSize, source.FDataSize, source.FDataType);
  } else {
    ReleaseBuffer();
    FDataType = source.FDataType;
    FDataSize = source.FDataSize;
    FData = source.FData;
    FShared = source.FData != nullptr;
  }
  FIsNullFlag = source.FIsNullFlag;
}

// bftUnknown keeps the current type. When copying, an owned buffer of the same size is overwritten
// in place, but only if old and new types agree on being blobs, since blob buffers carry the extra
// zero byte. Other copies get a fresh buffer. Without copyData the variant points at the caller's
// buffer.
void TABSVariant::SetData(const void* buffer, int32_t size, bool copyData, TABSBaseFieldType dataType) {
  const TABSBaseFieldType type = dataType != bftUnknown ? dataType : FDataType;
  if (copyData && buffer) {
    if (Owned() && FDataSize == size && IsBlobBaseType(type) == IsBlobBaseType(FDataType)) {
      // memmove, because the caller's buffer may lie in this variant's own.
      std::memmove(FData, buffer, size_t(size));
      FDataType = type;
    } else {
      if (size < 0) MemoryManager().GetMem(size);  // raises 30015 for the size
      CopyIn(buffer, size, size, type);
    }
  } else {
    ReleaseBuffer();
    FDataType = type;
    FData = static_cast<uint8_t*>(const_cast<void*>(buffer));
    FShared = buffer != nullptr;
    FDataSize = size;
  }
  // After any call the value counts as set, including one with a null buffer.
  FIsNullFlag = 0;
}

// Returns false for null and for empty strings, whose only byte is the terminator. A bufferSize of
// -1 skips the size check. The copy spans FDataSize bytes, which for strings includes the
// terminator.
bool TABSVariant::GetData(void* buffer, int32_t bufferSize) const {
  if (IsNull()) return false;
  if (IsString() && GetStringLength() <= 0) return false;
  if (bufferSize != -1 && bufferSize < FDataSize) throw EABSException(20056, "Buffer size exceeded");
  std::memcpy(buffer, FData, size_t(FDataSize));
  return true;
}

// ---- casts ----

void TABSVariant::CastTo(TABSBaseFieldType dataType) {
  if (dataType == FDataType) return;
  // A null value only changes its type label, since there is nothing to convert.
  if (IsNull()) {
    FDataType = dataType;
    return;
  }
  // Memo to string copies the bytes and adds one zero byte as terminator, bypassing
  // ConvertValueInto. Example: a 5-byte memo becomes a string of size 6.
  if (FDataType == bftMemo && dataType == bftString) {
    CopyIn(FData, FDataSize, FDataSize + 1, bftString);
    return;
  }
  // A failed conversion throws before CopyIn runs, so the value is left unchanged.
  TABSConvertedValue converted;
  ConvertValueInto(FData, FDataSize, FDataType, dataType, converted);
  CopyIn(converted.Data(), converted.DataSize, converted.DataSize, dataType);
}

// Like CastTo, except that an engine error during conversion leaves a null of the new type instead
// of propagating.
void TABSVariant::ChangeType(TABSBaseFieldType dataType) {
  try {
    CastTo(dataType);
  } catch (const EABSException&) {
    Clear(dataType);
  }
}

// ---- typed access ----

const uint8_t* TABSVariant::ValueAs(TABSBaseFieldType type, TABSConvertedValue& converted) const {
  // On a matching type this returns a pointer into this variant's own buffer without copying.
  // Otherwise the result lives in `converted` and is valid only as long as `converted` is.
  CheckNotNull();
  if (FDataType == type) return FData;
  ConvertValueInto(FData, FDataSize, FDataType, type, converted);
  return converted.Data();
}

// Once the variant has a type, it keeps it and a value of another type is converted into it. For
// example, SetAsInteger on a bftString variant stores the integer converted to text.
void TABSVariant::SetTypedValue(TABSBaseFieldType type, const void* value, int32_t size) {
  const bool text = IsStringBaseType(type);
  // Fast path: an owned non-text buffer of the same type and size is overwritten in place. Text
  // always takes the slow path, because its stored size includes a terminator.
  if (!IsNull() && FDataType == type && Owned() && !text && FDataSize == size) {
    std::memcpy(FData, value, size_t(size));
    FIsNullFlag = 0;
    return;
  }
  // Texts arrive without their terminator: `size` counts the characters' bytes.
  if (text && size == 0) {
    // Empty text is stored as null, not as an empty string. The type is set only if there was
    // none.
    ReleaseBuffer();
    if (FDataType == bftUnknown) FDataType = type;
    return;
  }
  if (FDataType == bftUnknown || FDataType == type) {
    // The terminator is counted in dataSize but not copied; CopyIn zero-fills it. Example: "abc"
    // as bftString has stored size 4, and as bftWideString 6 bytes become stored size 8.
    const int32_t terminator = text ? (IsWideStringBaseType(type) ? 2 : 1) : 0;
    CopyIn(value, size, size + terminator, type);
    return;
  }
  TABSConvertedValue converted;
  try {
    ConvertValueInto(value, size, type, FDataType, converted);
  } catch (...) {
    // A failed conversion leaves the variant null, not holding its old value.
    ReleaseBuffer();
    throw;
  }
  CopyIn(converted.Data(), converted.DataSize, converted.DataSize, FDataType);
}

// CHAR and STRING stop at the first zero byte within FDataSize, while blob and memo are taken
// whole. A wide memo goes through the platform's ANSI conversion. Any other type is converted to
// bftString, and the length drops that string's terminator.
std::string TABSVariant::AsString() const {
  CheckNotNull();
  const char* text = reinterpret_cast<const char*>(FData);
  switch (FDataType) {
    case bftChar:
    case bftString:
      return std::string(text, strnlen(text, size_t(FDataSize)));
    case bftBlob:
    case bftMemo:
      return std::string(text, size_t(FDataSize));
    case bftWideMemo:
      return platform::WideToAnsi(LoadWide(FData, size_t(FDataSize) / 2));
    default: {
      TABSConvertedValue converted;
      ConvertValueInto(FData, FDataSize, FDataType, bftString, converted);
      return std::string(reinterpret_cast<const char*>(converted.Data()), size_t(converted.DataSize - 1));
    }
  }
}

void TABSVariant::SetAsString(std::string_view value) { SetTypedValue(bftString, value.data(), int32_t(value.size())); }

// WIDECHAR and WIDESTRING stop at a zero unit, a wide memo is taken whole, and blob and memo bytes
// are widened as ANSI text.
std::u16string TABSVariant::AsWideString() const {
  CheckNotNull();
  switch (FDataType) {
    case bftWideChar:
    case bftWideString:
      return LoadWide(FData, WideLengthWithin(FData, FDataSize));
    case bftWideMemo:
      return LoadWide(FData, size_t(FDataSize) / 2);
    case bftBlob:
    case bftMemo:
      return platform::AnsiToWide(std::string_view(reinterpret_cast<const char*>(FData), size_t(FDataSize)));
    default: {
      TABSConvertedValue converted;
      ConvertValueInto(FData, FDataSize, FDataType, bftWideString, converted);
      // DataSize/2 - 1 drops the terminating unit: a converted "ab" has 6 bytes and yields 2
      // characters.
      return LoadWide(converted.Data(), size_t(converted.DataSize) / 2 - 1);
    }
  }
}

void TABSVariant::SetAsWideString(std::u16string_view value) {
  // The size is given in bytes, two per UTF-16 unit.
  SetTypedValue(bftWideString, value.data(), int32_t(value.size() * 2));
}

// Each getter reads through ValueAs, converting when the stored type differs. Each setter encodes
// little-endian and goes through SetTypedValue.
#define ABS_FIXED_ACCESSORS(Name, CType, Type, Load, Store)        \
  CType TABSVariant::As##Name() const {                              \
    TABSConvertedValue converted;                                    \
    return Load(ValueAs(Type, converted));                           \
  }                                                                  \
  void TABSVariant::SetAs##Name(CType value) {                       \
    uint8_t bytes[sizeof(CType)];                                    \
    Store(bytes, value);                                             \
    SetTypedValue(Type, bytes, int32_t(sizeof bytes));               \
  }

// DATE and TIME are stored as 32-bit integers; the fractional accessors below translate them.
ABS_FIXED_ACCESSORS(ShortInt, int8_t, bftShortInt, le::LoadI8, le::StoreI8)
ABS_FIXED_ACCESSORS(SmallInt, int16_t, bftSmallInt, le::LoadI16, le::StoreI16)
ABS_FIXED_ACCESSORS(Integer, int32_t, bftInteger, le::LoadI32, le::StoreI32)
ABS_FIXED_ACCESSORS(LargeInt, int64_t, bftLargeInt, le::LoadI64, le::StoreI64)
ABS_FIXED_ACCESSORS(Byte, uint8_t, bftByte, le::LoadU8, le::StoreU8)
ABS_FIXED_ACCESSORS(Word, uint16_t, bftWord, le::LoadU16, le::StoreU16)
ABS_FIXED_ACCESSORS(Cardinal, uint32_t, bftCardinal, le::LoadU32, le::StoreU32)
ABS_FIXED_ACCESSORS(Single, float, bftSingle, le::LoadF32, le::StoreF32)
ABS_FIXED_ACCESSORS(Double, double, bftFloat, le::LoadF64, le::StoreF64)
ABS_FIXED_ACCESSORS(Date, int32_t, bftDate, le::LoadI32, le::StoreI32)
ABS_FIXED_ACCESSORS(Time, int32_t, bftTime, le::LoadI32, le::StoreI32)
#undef ABS_FIXED_ACCESSORS

long double TABSVariant::AsExtended() const {
  TABSConvertedValue converted;
  return LoadExtended(ValueAs(bftExtended, converted));
}

// An extended value takes kABSExtendedSize bytes in the layout StoreExtended writes.
void TABSVariant::SetAsExtended(long double value) {
  uint8_t bytes[kABSExtendedSize];
  StoreExtended(bytes, value);
  SetTypedValue(bftExtended, bytes, kABSExtendedSize);
}

// A date-time is 8 bytes: a 32-bit day number, then a 32-bit time, both little-endian.
TABSDateTime TABSVariant::AsDateTime() const {
  TABSConvertedValue converted;
  const uint8_t* p = ValueAs(bftDateTime, converted);
  return {le::LoadI32(p), le::LoadI32(p + 4)};
}

void TABSVariant::SetAsDateTime(const TABSDateTime& value) {
  uint8_t bytes[8];
  le::StoreI32(bytes, value.Date);
  le::StoreI32(bytes + 4, value.Time);
  SetTypedValue(bftDateTime, bytes, 8);
}

namespace {

// A fractional value that cannot be split is reported as a cast from FLOAT to the requested type.
TABSDateTime FromFractional(double value, TABSBaseFieldType target) {
  TABSDateTime result;
  if (!TryFractionalToDateTime(value, result)) {
    throw EABSException(30051, "Cannot cast from '%s' to '%s'", {BaseTypeName(bftFloat), BaseTypeName(target)});
  }
  return result;
}

}  // namespace

// Each fractional setter converts the whole double, then keeps only the part its type stores.
double TABSVariant::AsFractionalDate() const { return DayNumberToFractional(AsDate()); }
void TABSVariant::SetAsFractionalDate(double value) { SetAsDate(FromFractional(value, bftDate).Date); }
double TABSVariant::AsFractionalTime() const { return TimeToFractional(AsTime()); }
void TABSVariant::SetAsFractionalTime(double value) { SetAsTime(FromFractional(value, bftTime).Time); }
double TABSVariant::AsFractionalDateTime() const { return DateTimeToFractional(AsDateTime()); }
void TABSVariant::SetAsFractionalDateTime(double value) { SetAsDateTime(FromFractional(value, bftDateTime)); }

bool TABSVariant::AsLogical() const {
  TABSConvertedValue converted;
  // LOGICAL is a 2-byte integer, and any non-zero value reads as true.
  return le::LoadI16(ValueAs(bftLogical, converted)) != 0;
}

void TABSVariant::SetAsLogical(bool value) {
  uint8_t bytes[2];
  // True is stored as -1 (all bits set) and false as 0.
  le::StoreI16(bytes, value ? -1 : 0);
  SetTypedValue(bftLogical, bytes, 2);
}

double TABSVariant::AsCurrency() const {
  TABSConvertedValue converted;
  return le::LoadF64(ValueAs(bftCurrency, converted));
}

void TABSVariant::SetAsCurrency(double value) {
  // CheckCurrency runs before anything is stored.
  CheckCurrency(value);
  uint8_t bytes[8];
  le::StoreF64(bytes, value);
  SetTypedValue(bftCurrency, bytes, 8);
}

// Gives the character count without the terminator: ANSI size 4 gives 3, and wide size 8 gives 3.
// Null and non-string types give -1.
int32_t TABSVariant::GetStringLength() const {
  if (IsNull()) return -1;
  if (IsAnsiStringBaseType(FDataType)) return FDataSize - 1;
  if (IsWideStringBaseType(FDataType)) return FDataSize / 2 - 1;
  return -1;
}

// ---- OLE variants ----

platform::OleVariant TABSVariant::AsVariant() const {
  using platform::OleVariant;
  // Values go through the typed getters. Blob, memo and wide memo become byte strings of their raw
  // bytes.
  if (IsNull()) return OleVariant::Null();
  switch (FDataType) {
    case bftChar:
    case bftString: return OleVariant(AsString());
    case bftWideChar:
    case bftWideString: return OleVariant(AsWideString());
    case bftShortInt: return OleVariant(AsShortInt());
    case bftSmallInt: return OleVariant(AsSmallInt());
    case bftInteger: return OleVariant(AsInteger());
    case bftLargeInt: return OleVariant(AsLargeInt());
    case bftByte: return OleVariant(AsByte());
    case bftWord: return OleVariant(AsWord());
    case bftCardinal: return OleVariant(AsCardinal());
    // SINGLE and EXTENDED are converted to double, so EXTENDED may lose precision.
    case bftSingle: return OleVariant(double(AsSingle()));
    case bftFloat: return OleVariant(AsDouble());
    case bftExtended: return OleVariant(double(AsExtended()));
    // Date and time alone become plain doubles; only DATETIME is tagged as an OLE date.
    case bftDate: return OleVariant(AsFractionalDate());
    case bftTime: return OleVariant(AsFractionalTime());
    case bftCurrency: return OleVariant(AsCurrency());
    case bftDateTime: return OleVariant::FromDate(AsFractionalDateTime());
    case bftBlob:
    case bftMemo:
    case bftWideMemo:
      return OleVariant(std::string(reinterpret_cast<const char*>(FData), size_t(FDataSize)));
    case bftLogical: return OleVariant(AsLogical());
    default:
      throw EABSException(30114, "Unsupported Variant Type %s", {BaseTypeName(FDataType)});
  }
}

void TABSVariant::SetAsVariant(const platform::OleVariant& value) {
  using namespace platform;
  // Each kind goes through its matching setter, so it is converted into the variant's type when
  // one is already set.
  switch (value.VarType()) {
    case varEmpty:
    case varNull: SetNull(); break;
    case varSmallint: SetAsSmallInt(value.AsSmallint()); break;
    case varInteger: SetAsInteger(value.AsInteger()); break;
    case varSingle: SetAsSingle(value.AsSingle()); break;
    case varDouble: SetAsDouble(value.AsDouble()); break;
    case varCurrency: SetAsCurrency(value.CurrencyValue()); break;
    case varDate: SetAsFractionalDateTime(value.AsDate()); break;
    case varOleStr: SetAsWideString(value.AsOleStr()); break;
    case varBoolean: SetAsLogical(value.AsBoolean()); break;
    case varByte: SetAsByte(value.AsByte()); break;
    case varString: SetAsString(value.AsString()); break;
    // The integer types AsVariant produces come back as themselves.
    case varShortInt: SetAsShortInt(value.AsShortInt()); break;
    case varWord: SetAsWord(value.AsWord()); break;
    case varLongWord: SetAsCardinal(value.AsLongWord()); break;
    case varInt64: SetAsLargeInt(value.AsInt64()); break;
    default:
      throw EABSException(30113, "Unsupported Variant Type %s", {std::to_string(value.VarType())});
  }
}

// ---- arithmetic ----

int64_t TABSVariant::IntegerAs(TABSBaseFieldType type) const {
  // Widens every integer type to int64 without loss. The default branch serves bftCardinal.
  switch (type) {
    case bftShortInt: return AsShortInt();
    case bftSmallInt: return AsSmallInt();
    case bftInteger: return AsInteger();
    case bftLargeInt: return AsLargeInt();
    case bftByte: return AsByte();
    case bftWord: return AsWord();
    default: return AsCardinal();
  }
}

// Truncates to the target width, so Apply's results wrap: SHORTINT 100 + 100 = 200 is stored as
// -56.
void TABSVariant::SetIntegerAs(TABSBaseFieldType type, int64_t value) {
  switch (type) {
    case bftShortInt: SetAsShortInt(int8_t(value)); break;
    case bftSmallInt: SetAsSmallInt(int16_t(value)); break;
    case bftInteger: SetAsInteger(int32_t(value)); break;
    case bftLargeInt: SetAsLargeInt(value); break;
    case bftByte: SetAsByte(uint8_t(value)); break;
    case bftWord: SetAsWord(uint16_t(value)); break;
    default: SetAsCardinal(uint32_t(value)); break;
  }
}

// For '+', a null operand gives null unless this side is text. Text + null keeps the text, and a
// null text + x takes x. For '*' and '/', a null other gives null, and a null this stays null.
void TABSVariant::ApplyArithmetic(const TABSVariant& other, char op, int32_t code) {
  if (op == '+') {
    if (other.IsNull()) {
      if (!IsString()) SetNull();
      return;
    }
    if (IsNull()) {
      if (IsString()) Assign(other, true);
      return;
    }
  } else {
    if (other.IsNull()) {
      SetNull();
      return;
    }
    if (IsNull()) return;
  }
  // preferDate is false, so text + date concatenates. Only this side is cast; the other operand is
  // converted on each read by the typed getters.
  const TABSBaseFieldType type = ResultType(FDataType, other.FDataType, false);
  const bool text = IsStringBaseType(type);
  // Text is accepted only for '+'. Blob, bytes and unknown types always fail with the operator's
  // own code.
  if (!(IsNumericBaseType(type) || IsDateTimeBaseType(type) || type == bftLogical || (text && op == '+'))) {
    throw EABSException(code, "Not numeric argument in numeric operator '%s'", {std::string(1, op)});
  }
  CastTo(type);
  switch (type) {
    case bftChar:
    case bftString:
      SetAsString(AsString() + other.AsString());
      break;
    case bftWideChar:
    case bftWideString:
      SetAsWideString(AsWideString() + other.AsWideString());
      break;
    case bftShortInt:
    case bftSmallInt:
    case bftInteger:
    case bftLargeInt:
    case bftByte:
    case bftWord:
    case bftCardinal:
      SetIntegerAs(type, Apply(op, IntegerAs(type), other.IntegerAs(type)));
      break;
    case bftSingle: SetAsSingle(ApplyReal(op, AsSingle(), other.AsSingle())); break;
    case bftFloat: SetAsDouble(ApplyReal(op, AsDouble(), other.AsDouble())); break;
    case bftExtended: SetAsExtended(ApplyReal(op, AsExtended(), other.AsExtended())); break;
    case bftCurrency: SetAsCurrency(ApplyReal(op, AsCurrency(), other.AsCurrency())); break;
    // Dates and times combine as their integer day or time counts.
    case bftDate: SetAsDate(int32_t(Apply(op, AsDate(), other.AsDate()))); break;
    case bftTime: SetAsTime(int32_t(Apply(op, AsTime(), other.AsTime()))); break;
    case bftDateTime: {
      const TABSDateTime a = AsDateTime();
      const TABSDateTime b = other.AsDateTime();
      int64_t days = Apply(op, a.Date, b.Date);
      int64_t time = Apply(op, a.Time, b.Time);
      // A time of a day or more carries into the days, and smaller results are left as they are.
      if (time >= kABSMSecsPerDay) {
        days += time / kABSMSecsPerDay;
        time %= kABSMSecsPerDay;
      }
      SetAsDateTime({int32_t(days), int32_t(time)});
      break;
    }
    // The op is not consulted here, so '+', '*' and '/' on LOGICAL all give OR.
    case bftLogical: SetAsLogical(AsLogical() || other.AsLogical()); break;
    default: break;
  }
}

// Each operator passes its own error code for non-numeric operands: 30124, 30126 and 30127.
void TABSVariant::Add(const TABSVariant& other) { ApplyArithmetic(other, '+', 30124); }

void TABSVariant::Multiply(const TABSVariant& other) { ApplyArithmetic(other, '*', 30126); }

// Engine exceptions pass through unchanged. Other standard exceptions are reported as code 30128
// with their message.
void TABSVariant::Divide(const TABSVariant& other) {
  try {
    ApplyArithmetic(other, '/', 30127);
  } catch (const EABSException&) {
    throw;
  } catch (const std::exception& e) {
    throw EABSException(30128, "Division error: %s", {e.what()});
  }
}

// Null stays null. SHORTINT and SMALLINT negate in int and truncate, so SHORTINT -128 stays -128.
// INTEGER, LARGEINT and DATE raise on their minimum instead.
void TABSVariant::Negate() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftShortInt: SetAsShortInt(int8_t(-int32_t(AsShortInt()))); break;
    case bftSmallInt: SetAsSmallInt(int16_t(-int32_t(AsSmallInt()))); break;
    case bftInteger: {
      int32_t v = AsInteger();
      if (v == std::numeric_limits<int32_t>::min()) RaiseOverflow(FDataType);
      SetAsInteger(-v);
      break;
    }
    case bftLargeInt: {
      int64_t v = AsLargeInt();
      if (v == std::numeric_limits<int64_t>::min()) RaiseOverflow(FDataType);
      SetAsLargeInt(-v);
      break;
    }
    // BYTE and WORD go back through the signed setters, which convert into the
    // variant's own type: the negation wraps around.
    case bftByte: SetAsShortInt(int8_t(-int32_t(AsByte()))); break;
    case bftWord: SetAsSmallInt(int16_t(-int32_t(AsWord()))); break;
    // CARDINAL can be negated only when zero, which stays zero.
    case bftCardinal:
      if (AsCardinal() != 0) RaiseOverflow(FDataType);
      break;
    case bftSingle: SetAsSingle(-AsSingle()); break;
    case bftFloat: SetAsDouble(-AsDouble()); break;
    case bftExtended: SetAsExtended(-AsExtended()); break;
    case bftDate: {
      int32_t v = AsDate();
      if (v == std::numeric_limits<int32_t>::min()) RaiseOverflow(FDataType);
      SetAsDate(-v);
      break;
    }
    case bftCurrency: SetAsCurrency(-AsCurrency()); break;
    // Logical negation is NOT. TIME, DATETIME and non-numeric types reach the default branch and
    // raise.
    case bftLogical: SetAsLogical(!AsLogical()); break;
    default:
      throw EABSException(30123, "Cannot invert value with not numeric type '%s'", {BaseTypeName(FDataType)});
  }
}

// ---- comparison ----

TABSCompareResult TABSVariant::Compare(const TABSVariant& other, bool rawNullResult, bool prefixOnly,
                                       bool caseInsensitive) const {
  // prefixOnly compares only the shorter string length, or the one length when only one side is a
  // string, while -1 compares in full. Example: "abc" against "abcdef" compares 3 characters and
  // gives equal.
  int32_t length = -1;
  if (prefixOnly) {
    const int32_t mine = GetStringLength();
    const int32_t theirs = other.GetStringLength();
    if (mine >= 0 && theirs >= 0) length = mine < theirs ? mine : theirs;
    else length = mine >= 0 ? mine : theirs;
  }
  TABSCompareResult result =
      CompareSizedValues(FData, FDataSize, other.FData, other.FDataSize, FDataType, other.FDataType,
                         kABSLocaleUserDefault, caseInsensitive, length, IsNull(), other.IsNull());
  // Unless rawNullResult is set, null sorts first: a null left is less, a null right is greater,
  // and two nulls are equal.
  if (!rawNullResult) {
    if (result == cmpLeftNull) return cmpLess;
    if (result == cmpRightNull) return cmpGreater;
    if (result == cmpBothNull) return cmpEqual;
  }
  return result;
}

// ---- stored form ----

void TABSVariant::SaveToStream(TABSStream& stream) const {
  // The layout is a type byte, a null byte, then, if not null, a 4-byte little-endian size and
  // that many data bytes. A null writes only its two bytes.
  uint8_t type = FDataType;
  stream.WriteBuffer(&type, 1, kWriteTypeError);
  uint8_t null = IsNull() ? kNullFlag : 0;
  stream.WriteBuffer(&null, 1, kWriteNullError);
  if (null) return;
  uint8_t size[4];
  le::StoreI32(size, FDataSize);
  stream.WriteBuffer(size, 4, kWriteSizeError);
  stream.WriteBuffer(FData, FDataSize, kWriteDataError);
}

void TABSVariant::LoadFromStream(TABSStream& stream) {
  // Cleared first, so a read that throws leaves a null variant.
  Clear();
  uint8_t type = 0;
  stream.ReadBuffer(&type, 1, kReadTypeError);
  // Codes above the base type count are rejected, while 0 (unknown) is accepted.
  if (type > kABSBaseTypeCount) throw EABSException(30050, "Unknown DataType: '%s'", {"Unknown"});
  uint8_t null = 0;
  stream.ReadBuffer(&null, 1, kReadNullError);
  // Any non-zero null byte means null, and the type read is still kept.
  if (null) {
    Clear(TABSBaseFieldType(type));
    return;
  }
  uint8_t sizeBytes[4];
  stream.ReadBuffer(sizeBytes, 4, kReadSizeError);
  const int32_t size = le::LoadI32(sizeBytes);
  // A corrupt size must not turn into a huge allocation: the bytes have to be there.
  const int64_t position = stream.Position();
  const int64_t available = stream.GetSize() - position;
  if (size < 0 || size > available) {
    throw EABSException(kReadDataError,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, stream.GetSize(), int64_t(size), int64_t(0)});
  }
  // Blob types get one byte past the data, as CopyIn gives them. FInline is zeroed first, so
  // inline values end in a zero.
  const int32_t total = size + (IsBlobBaseType(type) ? 1 : 0);
  if (total <= kInlineSize) {
    std::memset(FInline, 0, sizeof FInline);
    stream.ReadBuffer(FInline, size, kReadDataError);
    FData = FInline;
  } else {
    TABSMemoryBlock block(total, true);
    stream.ReadBuffer(block.Data(), size, kReadDataError);
    FData = block.Release();
  }
  // The type, size and flag are set only after the data has been read.
  FDataType = TABSBaseFieldType(type);
  FDataSize = size;
  FShared = false;
  FIsNullFlag = 0;
}
