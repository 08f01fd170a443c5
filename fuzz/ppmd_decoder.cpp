// Arbitrary bytes as PPMd coded data. The first byte picks the use of the rest:
// - raw: the rest, from byte 4 on, is a whole coded buffer, header word included,
//   decoded against an expected size taken from bytes 1-2. Unless the first byte is
//   exactly 0x40, which keeps the header word as it is, its memory field is cut to
//   1-8 MB: the model runs the same code at every size, and the large ones spend a
//   run's time on mapping memory;
// - built (bit 7): the rest is a payload, compressed at mode 1 to 5 (orders 2 to 7)
//   from the low bits, then the byte at the position in bytes 1-2 is replaced by byte
//   3 and the result decoded against the payload's size: plausible streams that reach
//   deep into the model.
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

void DecodeBuilt(const uint8_t* data, size_t size) {
  const uint8_t mode = uint8_t(1 + (data[0] & 0x7F) % 5);
  const uint8_t* payload = data + kPrefix;
  const size_t payloadSize = size - kPrefix;
  std::vector<uint8_t> coded, out;
  ABSPpmdCompress(mode, payload, payloadSize, coded);
  const size_t at = le::LoadU16(data + 1) % coded.size();
  const bool changed = coded[at] != data[3];
  coded[at] = data[3];
  try {
    ABSPpmdDecompress(coded.data(), coded.size(), payloadSize, out);
  } catch (const EABSException&) {
    if (!changed) std::abort();
    return;
  }
  if (out.size() != payloadSize) std::abort();
  for (size_t i = 0; !changed && i < payloadSize; ++i) {
    if (out[i] != payload[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return 0;
  try {
    if (data[0] & 0x80) {
      DecodeBuilt(data, size);
    } else {
      DecodeRaw(data, size);
    }
  } catch (const EABSException&) {
  }
  return 0;
}
