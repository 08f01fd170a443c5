// Table-driven, eight bytes per step (slicing-by-8), since every encrypted page and
// every compressed block is checked on each read.
#include "engine/codec/ABSCrc32.h"

#include <array>

#include "engine/types/ABSLittleEndian.h"

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 holds the register after one byte i, and table s is table s - 1 advanced by one more
// zero byte, so table s gives a byte's effect when s further bytes follow it in the same step.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t ABSCrc32(const void* data, size_t length, uint32_t crc) noexcept {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length >= 8) {
    // The register is reflected, so it folds into the first four bytes loaded little-endian; the
    // first byte has seven bytes after it and takes table 7, the eighth takes table 0.
    uint32_t lo = le::LoadU32(p) ^ crc;
    uint32_t hi = le::LoadU32(p + 4);
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
          kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return crc;
}
