// Arbitrary bytes as PPMd coded data. The top bits of the first byte pick the use of
// the rest:
// - raw (00, 01): the rest, from byte 4 on, is a whole coded buffer, header word
//   included, decoded against an expected size taken from bytes 1-2. Unless the first
//   byte is exactly 0x40, which keeps the header word as it is, its memory field is cut
//   to 1-8 MB: the model runs the same code at every size, and the large ones spend a
//   run's time on mapping memory;
// - built (10): the rest is a payload, compressed at mode 1 to 5 (orders 2 to 7) from
//   the low bits, then the byte at the position in bytes 1-2 is replaced by byte 3 and
//   the result decoded against the payload's size: plausible streams that reach deep
//   into the model;
// - small (11): the same with the header-less coder at order 2 to 16 and 64 to 256 KB
//   of model memory (byte 1), which runs out after a few kilobytes of payload, so the
//   model restart and the gluing of free blocks run too (byte 2 places the damage).
// Engine errors are the expected outcome; a crash, hang, sanitizer report or unbounded
// allocation is a finding, and so is a built stream that decodes to other bytes than
// the payload when nothing was changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/codec/ABSPpmd.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr size_t kPrefix = 4;
constexpr size_t kMaxExpected = 8192;

void DecodeRaw(const uint8_t* data, size_t size) {
  std::vector<uint8_t> coded(data + kPrefix, data + size);
  if (coded.size() >= kABSPpmdHeaderSize && data[0] != 0x40) {
    const uint32_t word = le::LoadU32(coded.data());
    le::StoreU32(coded.data(), (word & ~0xFF0u) | (word & 0x070u));
  }
  std::vector<uint8_t> out;
  ABSPpmdDecompress(coded.data(), coded.size(), le::LoadU16(data + 1) % kMaxExpected, out);
}

// Replaces one byte of `coded`, decodes it and checks that an unchanged stream gives
// the payload back.
template <class Decode>
void DamageAndDecode(std::vector<uint8_t>& coded, size_t at, uint8_t value, const uint8_t* payload,
                     size_t payloadSize, Decode decode) {
  std::vector<uint8_t> out;
  at %= coded.size();
  const bool changed = coded[at] != value;
  coded[at] = value;
  try {
    decode(coded, out);
  } catch (const EABSException&) {
    if (!changed) std::abort();
    return;
  }
  if (out.size() != payloadSize) std::abort();
  for (size_t i = 0; !changed && i < payloadSize; ++i) {
    if (out[i] != payload[i]) std::abort();
  }
}

void DecodeBuilt(const uint8_t* data, size_t size) {
  const uint8_t mode = uint8_t(1 + (data[0] & 0x3F) % 5);
  const uint8_t* payload = data + kPrefix;
  const size_t payloadSize = size - kPrefix;
  std::vector<uint8_t> coded;
  ABSPpmdCompress(mode, payload, payloadSize, coded);
  DamageAndDecode(coded, le::LoadU16(data + 1), data[3], payload, payloadSize,
                  [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
                    ABSPpmdDecompress(in.data(), in.size(), payloadSize, out);
                  });
}

void DecodeSmall(const uint8_t* data, size_t size) {
  const int32_t order = 2 + (data[0] & 0x3F) % 15;
  const uint32_t memory = (1u + data[1] % 4) << 16;
  const uint8_t* payload = data + kPrefix;
  const size_t payloadSize = size - kPrefix;
  std::vector<uint8_t> coded;
  ABSPpmdEncodeBody(order, memory, payload, payloadSize, coded);
  DamageAndDecode(coded, size_t(data[2]) * 97, data[3], payload, payloadSize,
                  [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
                    ABSPpmdDecodeBody(order, memory, in.data(), in.size(), payloadSize, out);
                  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return 0;
  try {
    switch (data[0] >> 6) {
      case 2: DecodeBuilt(data, size); break;
      case 3: DecodeSmall(data, size); break;
      default: DecodeRaw(data, size); break;
    }
  } catch (const EABSException&) {
  }
  return 0;
}
