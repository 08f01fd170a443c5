// Reading and writing the fields of stored definitions (table metadata, counters): little-
// endian integers, short strings, size-prefixed short strings, counts and variants, each
// call with the error code of its site so that a short read or write names the field.
//
// Everything read from a stream is untrusted: counts and sizes are checked against the
// bytes the stream still holds before anything is allocated for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/types/ABSStream.h"

class TABSVariant;

namespace absio {

// Longest text a short string holds.
inline constexpr size_t kMaxShortStringLength = 255;

uint8_t ReadU8(TABSStream& stream, int32_t code);
uint16_t ReadU16(TABSStream& stream, int32_t code);
int32_t ReadI32(TABSStream& stream, int32_t code);
int64_t ReadI64(TABSStream& stream, int32_t code);
void WriteU8(TABSStream& stream, uint8_t value, int32_t code);
void WriteU16(TABSStream& stream, uint16_t value, int32_t code);
void WriteI32(TABSStream& stream, int32_t value, int32_t code);
void WriteI64(TABSStream& stream, int64_t value, int32_t code);

// Length byte, then the characters. Longer texts are written cut to 255 characters.
std::string ReadShortString(TABSStream& stream, int32_t lengthCode, int32_t charsCode);
void WriteShortString(TABSStream& stream, std::string_view text, int32_t lengthCode, int32_t charsCode);

// A short string preceded by its own size (length + 1) in a prefix of prefixWidth bytes
// (1 or 4). A prefix that disagrees with the length byte behind it fails with prefixCode
// or bodyCode. A one-byte prefix cannot describe 255 characters, so such texts are
// written cut to 254.
std::string ReadSizedShortString(TABSStream& stream, int32_t prefixWidth, int32_t prefixCode, int32_t bodyCode);
void WriteSizedShortString(TABSStream& stream, std::string_view text, int32_t prefixWidth, int32_t prefixCode,
                           int32_t bodyCode);

// An int32 count of items that take at least minItemBytes each: a negative count, or
// one the rest of the stream cannot hold, fails with `code` as a short read would.
int32_t ReadCount(TABSStream& stream, int32_t minItemBytes, int32_t code);
// Fails with `code` as a short read when fewer than `bytes` bytes remain.
void CheckRemaining(TABSStream& stream, int64_t bytes, int32_t code);

// A variant in its stored form whose size must suit its type: a fixed-size type needs
// exactly its width, a text at least its terminator (whole characters for UTF-16), and
// a value needs a type. A mismatch fails with `checkCode` as a short read.
void ReadVariant(TABSStream& stream, TABSVariant& value, int32_t checkCode);

}  // namespace absio
