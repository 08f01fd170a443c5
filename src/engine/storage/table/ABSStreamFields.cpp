// Stored definition fields. A failed check reports through the stream's own short-read
// message, so that damaged metadata always surfaces as "Cannot read from stream" with the
// code of the field that could not be taken.
#include "engine/storage/table/ABSStreamFields.h"

#include <algorithm>

#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

namespace absio {

namespace {

template <class T>
T ReadValue(TABSStream& stream, int32_t code) {
  uint8_t bytes[sizeof(T)];
  stream.ReadBuffer(bytes, sizeof bytes, code);
  return le::Load<T>(bytes);
}

template <class T>
void WriteValue(TABSStream& stream, T value, int32_t code) {
  uint8_t bytes[sizeof(T)];
  le::Store(bytes, value);
  stream.WriteBuffer(bytes, sizeof bytes, code);
}

[[noreturn]] void RaiseUnsatisfiable(TABSStream& stream, int64_t blockSize, int32_t code) {
  // The failed demand is reported as a short read of blockSize bytes at the current position, with
  // 0 bytes read.
  TABSStream::RaiseReadError(code, stream.Position(), stream.GetSize(), blockSize, 0);
}

// Whether `size` bytes can be a value of `type`: a fixed-size type needs exactly its
// width, a text at least its terminator in whole characters.
bool SuitsType(TABSBaseFieldType type, int32_t size) {
  // A fixed-size type needs exactly its width: GetDataSize with size 0. Byte strings and BLOBs
  // take any size, and a wide text of 3 bytes is refused for its half character.
  if (type == bftUnknown) return false;
  if (IsAnsiStringBaseType(type)) return size >= 1;
  if (IsWideStringBaseType(type)) return size >= 2 && size % 2 == 0;
  if (IsBlobBaseType(type) || type == bftBytes || type == bftVarBytes) return true;
  return size == GetDataSize(type, 0);
}

}  // namespace

uint8_t ReadU8(TABSStream& stream, int32_t code) { return ReadValue<uint8_t>(stream, code); }
uint16_t ReadU16(TABSStream& stream, int32_t code) { return ReadValue<uint16_t>(stream, code); }
int32_t ReadI32(TABSStream& stream, int32_t code) { return ReadValue<int32_t>(stream, code); }
int64_t ReadI64(TABSStream& stream, int32_t code) { return ReadValue<int64_t>(stream, code); }
void WriteU8(TABSStream& stream, uint8_t value, int32_t code) { WriteValue(stream, value, code); }
void WriteU16(TABSStream& stream, uint16_t value, int32_t code) { WriteValue(stream, value, code); }
void WriteI32(TABSStream& stream, int32_t value, int32_t code) { WriteValue(stream, value, code); }
void WriteI64(TABSStream& stream, int64_t value, int32_t code) { WriteValue(stream, value, code); }

std::string ReadShortString(TABSStream& stream, int32_t lengthCode, int32_t charsCode) {
  // The length is a single byte, so a name has at most 255 characters; a length of 0 reads no
  // characters.
  const uint8_t length = ReadU8(stream, lengthCode);
  std::string text(length, '\0');
  stream.ReadBuffer(text.data(), length, charsCode);
  return text;
}

void WriteShortString(TABSStream& stream, std::string_view text, int32_t lengthCode, int32_t charsCode) {
  // The text is cut so that its length fits the length byte that ReadShortString expects.
  text = text.substr(0, kMaxShortStringLength);
  WriteU8(stream, uint8_t(text.size()), lengthCode);
  stream.WriteBuffer(text.data(), int64_t(text.size()), charsCode);
}

std::string ReadSizedShortString(TABSStream& stream, int32_t prefixWidth, int32_t prefixCode, int32_t bodyCode) {
  // The prefix counts the terminator as well, so "abc" is stored with size 4, then length byte 3
  // and the characters. The range is checked before the body is read.
  const int64_t size = prefixWidth == 1 ? ReadU8(stream, prefixCode) : ReadI32(stream, prefixCode);
  if (size < 1 || size > int64_t(kMaxShortStringLength) + 1) RaiseUnsatisfiable(stream, size, prefixCode);
  const int64_t position = stream.Position();
  std::string text = ReadShortString(stream, bodyCode, bodyCode);
  // The body carries its own length byte, which must agree with the prefix. A mismatch is reported
  // at the body's start with the expected and actual sizes.
  if (int64_t(text.size()) + 1 != size) {
    TABSStream::RaiseReadError(bodyCode, position, stream.GetSize(), size, int64_t(text.size()) + 1);
  }
  return text;
}

void WriteSizedShortString(TABSStream& stream, std::string_view text, int32_t prefixWidth, int32_t prefixCode,
                           int32_t bodyCode) {
  // A one-byte prefix must hold the length plus one, so the text is cut one character shorter than
  // with a four-byte prefix.
  const size_t maxLength = prefixWidth == 1 ? kMaxShortStringLength - 1 : kMaxShortStringLength;
  text = text.substr(0, maxLength);
  const int32_t size = int32_t(text.size()) + 1;
  if (prefixWidth == 1) {
    WriteU8(stream, uint8_t(size), prefixCode);
  } else {
    WriteI32(stream, size, prefixCode);
  }
  WriteShortString(stream, text, bodyCode, bodyCode);
}

void CheckRemaining(TABSStream& stream, int64_t bytes, int32_t code) {
  // The remaining bytes are size minus position, compared in 64 bits.
  if (bytes > stream.GetSize() - stream.Position()) RaiseUnsatisfiable(stream, bytes, code);
}

int32_t ReadCount(TABSStream& stream, int32_t minItemBytes, int32_t code) {
  const int32_t count = ReadI32(stream, code);
  // At least one byte per item is assumed, and the product is taken in 64 bits. For example,
  // 1,000,000 items of 15 bytes need 15,000,000 bytes left.
  const int64_t needed = int64_t(count) * std::max<int32_t>(minItemBytes, 1);
  if (count < 0) RaiseUnsatisfiable(stream, needed, code);
  CheckRemaining(stream, needed, code);
  return count;
}

void ReadVariant(TABSStream& stream, TABSVariant& value, int32_t checkCode) {
  // The position is taken before loading so that an error points at the start of the value.
  const int64_t position = stream.Position();
  value.LoadFromStream(stream);
  // NULL passes whatever its type. Otherwise the stored size must suit the stored type, or the
  // value is cleared before the read error is raised.
  if (value.IsNull() || SuitsType(value.DataType(), value.DataSize())) return;
  const int32_t size = value.DataSize();
  value.Clear(value.DataType());
  TABSStream::RaiseReadError(checkCode, position, stream.GetSize(), size, 0);
}

}  // namespace absio
