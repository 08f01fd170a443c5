// The bit array: byte-wise counting through the popcount table, byte-wise shifting for
// inserted and deleted bits, and the checked stream form.
#include "engine/storage/search/ABSBitsArray.h"

#include <algorithm>
#include <array>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSStream.h"

namespace {

// The popcount table is built at compile time by shifting each byte value right until it is zero
// and adding its low bit. For example, 0x0B (binary 1011) gives 3.
constexpr std::array<uint8_t, 256> MakeBitCounts() {
  std::array<uint8_t, 256> counts{};
  for (int32_t value = 0; value < 256; ++value) {
    int32_t bits = 0;
    for (int32_t v = value; v != 0; v >>= 1) bits += v & 1;
    counts[size_t(value)] = uint8_t(bits);
  }
  return counts;
}

constexpr std::array<uint8_t, 256> kBitCounts = MakeBitCounts();

// Converts bits to whole bytes, rounding up: 0 gives 0, 1 to 8 give 1, and 9 gives 2. The 64-bit
// sum keeps int32 max + 7 from overflowing before the division.
int64_t ByteCountFor(int32_t bits) { return (int64_t{bits} + 7) / 8; }

[[noreturn]] void InvalidBit(int32_t code, int32_t n, int32_t count) {
  throw EABSException(code, "Invalid bit no = %d, number of bits = %d", {n, count});
}

}  // namespace

// Keeps the rule that bits past FBitCount are zero. With 13 bits, used is 5 and the last byte is
// masked with 0x1F. When FBitCount is a multiple of 8, the whole last byte is in use and nothing
// is masked.
void TABSBitsArray::ClearTail() {
  const int32_t used = FBitCount % 8;
  if (used != 0 && !FBytes.empty()) FBytes.back() &= uint8_t((1u << used) - 1u);
}

// Growing adds zero bytes, so FSetCount stays correct without a recount. Shrinking can drop set
// bits, both in the whole bytes removed by resize and in the high bits ClearTail clears, so the
// count is rebuilt afterwards.
void TABSBitsArray::SetSize(int32_t n) {
  if (n < 0) InvalidBit(10429, n, FBitCount);
  const bool shrinking = n < FBitCount;
  FBytes.resize(size_t(ByteCountFor(n)), 0);
  FBitCount = n;
  ClearTail();
  if (shrinking) FSetCount = CountSet();
}

bool TABSBitsArray::GetBit(int32_t n) const {
  if (n < 0 || n >= FBitCount) InvalidBit(10394, n, FBitCount);
  return (FBytes[size_t(n / 8)] >> (n % 8)) & 1u;
}

void TABSBitsArray::SetBit(int32_t n, bool value) {
  if (n < 0 || n >= FBitCount) InvalidBit(10395, n, FBitCount);
  uint8_t& byte = FBytes[size_t(n / 8)];
  const uint8_t mask = uint8_t(1u << (n % 8));
  const bool old = (byte & mask) != 0;
  // Writing the value a bit already holds returns here, so FSetCount changes only when a bit
  // actually flips.
  if (old == value) return;
  byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  FSetCount += value ? 1 : -1;
}

void TABSBitsArray::InsertBit(int32_t n, bool value) {
  if (n < 0 || n > FBitCount) InvalidBit(10429, n, FBitCount);
  // Growing first gives the shift below room, possibly a new zero byte, so the old last bit is
  // carried up and not lost.
  SetSize(FBitCount + 1);
  const size_t first = size_t(n / 8);
  // From the top down, so that each byte takes the carry of its original lower neighbour.
  for (size_t i = FBytes.size() - 1; i > first; --i) FBytes[i] = uint8_t((FBytes[i] << 1) | (FBytes[i - 1] >> 7));
  // In the byte holding n, bits below n stay and bits from n upward move up one. With n = 3 and
  // byte 0xB5, keep 0x07 leaves 0x05, and the rest 0xB0 shifted and truncated gives 0x60. The byte
  // becomes 0x65, with bit 3 clear for the new value.
  const uint8_t keep = uint8_t((1u << (n % 8)) - 1u);
  FBytes[first] = uint8_t((FBytes[first] & keep) | ((FBytes[first] & ~keep) << 1));
  ClearTail();
  // The opened bit is zero after the shift, so setting it always adds exactly one to FSetCount.
  if (value) {
    FBytes[first] |= uint8_t(1u << (n % 8));
    ++FSetCount;
  }
}

void TABSBitsArray::DeleteBit(int32_t n) {
  if (n < 0 || n >= FBitCount) InvalidBit(10429, n, FBitCount);
  // The count is adjusted before the shift overwrites bit n.
  if (GetBit(n)) --FSetCount;
  const size_t first = size_t(n / 8);
  // Reverses InsertBit within the byte of n. Bits below n stay, bits above n move down over it,
  // and the next byte's lowest bit enters at the top. With n = 3, byte 0x65 and a next byte ending
  // in 1, this gives 0x05 | 0x30 | 0x80 = 0xB5.
  const uint8_t keep = uint8_t((1u << (n % 8)) - 1u);
  const auto carry = [this](size_t i) { return i + 1 < FBytes.size() ? uint8_t(FBytes[i + 1] << 7) : uint8_t(0); };
  FBytes[first] = uint8_t((FBytes[first] & keep) | ((FBytes[first] >> 1) & ~keep) | carry(first));
  for (size_t i = first + 1; i < FBytes.size(); ++i) FBytes[i] = uint8_t((FBytes[i] >> 1) | carry(i));
  --FBitCount;
  // The resize comes after the shift, so a byte that becomes unused (9 bits down to 8) has already
  // handed its bit down.
  FBytes.resize(size_t(ByteCountFor(FBitCount)));
  ClearTail();
}

// Whole bytes are filled and the padding is then masked, so FSetCount equals FBitCount and AllSet
// holds.
void TABSBitsArray::SetAll() {
  std::fill(FBytes.begin(), FBytes.end(), uint8_t(0xFF));
  ClearTail();
  FSetCount = FBitCount;
}

void TABSBitsArray::ClearAll() {
  std::fill(FBytes.begin(), FBytes.end(), uint8_t(0));
  FSetCount = 0;
}

int32_t TABSBitsArray::CountSet() const {
  int32_t count = 0;
  for (uint8_t byte : FBytes) count += kBitCounts[byte];
  return count;
}

// Clamping makes a negative n count nothing and an n past the end count every set bit. For n = 11,
// byte 0 is counted whole and byte 1 under the mask 0x07.
int32_t TABSBitsArray::Rank(int32_t n) const {
  n = std::clamp(n, 0, FBitCount);
  if (AllSet()) return n;
  int32_t count = 0;
  const int32_t wholeBytes = n / 8;
  for (int32_t i = 0; i < wholeBytes; ++i) count += kBitCounts[FBytes[size_t(i)]];
  if (n % 8 != 0) count += kBitCounts[FBytes[size_t(wholeBytes)] & ((1u << (n % 8)) - 1u)];
  return count;
}

// Skips whole bytes while the remaining k is at least their count, then walks the bits of the byte
// that holds the answer. With bytes 0x05 and 0x06 and k = 2, byte 0 uses up 2, and bit 1 of byte 1
// gives position 9.
int32_t TABSBitsArray::Select(int32_t k) const {
  if (k < 0 || k >= FSetCount) InvalidBit(10428, k, FSetCount);
  if (AllSet()) return k;
  int32_t remaining = k;
  for (size_t i = 0; i < FBytes.size(); ++i) {
    const int32_t inByte = kBitCounts[FBytes[i]];
    if (remaining >= inByte) {
      remaining -= inByte;
      continue;
    }
    for (int32_t bit = 0; bit < 8; ++bit) {
      if (((FBytes[i] >> bit) & 1u) != 0 && remaining-- == 0) return int32_t(i) * 8 + bit;
    }
  }
  // Reached only when FSetCount claims more set bits than the bytes hold.
  InvalidBit(10428, k, FSetCount);
}

int32_t TABSBitsArray::FindNext(int32_t from, bool forward) const {
  if (FSetCount == 0) return -1;
  if (forward) {
    // Any from of -1 or below starts at bit 0. After shifting, a zero byte means nothing is set
    // from n to the byte's end, so n jumps to the next boundary (10 jumps to 16).
    for (int32_t n = std::max(from + 1, 0); n < FBitCount;) {
      const uint8_t byte = uint8_t(FBytes[size_t(n / 8)] >> (n % 8));
      if (byte == 0) {
        n = (n / 8 + 1) * 8;
        continue;
      }
      if (byte & 1u) return n;
      ++n;
    }
    return -1;
  }
  // Backward, bit n is shifted to the top of the byte. Zero means nothing is set from the byte's
  // start up to n, so n jumps to the previous byte's last bit (10 goes to 7).
  for (int32_t n = std::min(from - 1, FBitCount - 1); n >= 0;) {
    const uint8_t byte = uint8_t(FBytes[size_t(n / 8)] << (7 - n % 8));
    if (byte == 0) {
      n = (n / 8) * 8 - 1;
      continue;
    }
    if (byte & 0x80u) return n;
    --n;
  }
  return -1;
}

int32_t TABSBitsArray::FindFirst(bool forward) const { return FindNext(forward ? -1 : FBitCount, forward); }

void TABSBitsArray::SaveToStream(TABSStream& stream) const {
  uint8_t header[8];
  le::StoreI32(header, FBitCount);
  le::StoreI32(header + 4, FSetCount);
  stream.WriteBuffer(header, 4, 10398);
  stream.WriteBuffer(header + 4, 4, 10400);
  if (!FBytes.empty()) stream.WriteBuffer(FBytes.data(), int64_t(FBytes.size()), 10427);
}

// The stored set count is read only to move past it; the recount below replaces it.
void TABSBitsArray::LoadFromStream(TABSStream& stream) {
  uint8_t header[8];
  stream.ReadBuffer(header, 4, 10401);
  stream.ReadBuffer(header + 4, 4, 10402);
  const int32_t bitCount = le::LoadI32(header);
  // A negative count is mapped to 0 bytes only so the size arithmetic is defined; the check below
  // rejects it.
  const int64_t byteCount = ByteCountFor(std::max(bitCount, 0));
  const int64_t position = stream.Position();
  const int64_t size = stream.GetSize();
  // A damaged count must not become an allocation: the bytes have to be there.
  if (bitCount < 0 || byteCount > size - position) TABSStream::RaiseReadError(10426, position, size, byteCount, 0);
  std::vector<uint8_t> bytes(size_t(byteCount), 0);
  if (byteCount > 0) stream.ReadBuffer(bytes.data(), byteCount, 10426);
  FBytes = std::move(bytes);
  FBitCount = bitCount;
  // Padding bits that were set in the stream are cleared, so the recount and later whole-byte
  // counting agree.
  ClearTail();
  FSetCount = CountSet();
}
