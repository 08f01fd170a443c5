// Arbitrary bytes as the stored form of a compressed BLOB value. The first 8 bytes make
// the descriptor (algorithm, mode, block size, block count, size, start, read-only);
// the rest is either the stored stream itself, or (flag bit) a payload that is first
// written through a stream and then has one byte overwritten, which reaches the
// decoders with plausible headers. The value is read in pieces, sought, and, when
// writable, cut and appended to. Engine errors are the expected outcome for most
// inputs; a crash, hang, sanitizer report or unbounded allocation is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/codec/ABSCompressedBLOBStream.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr size_t kDescriptorBytes = 8;

void Exercise(TABSCompressedBLOBStream& s, uint8_t pieceSeed, bool writable) {
  std::vector<uint8_t> buffer(4096);
  const int64_t piece = 1 + pieceSeed * 13 % 4096;
  s.SetPosition(0);
  // Sizes come from untrusted headers, so the loop stops at a bounded amount of output.
  for (int64_t total = 0; total < (int64_t(1) << 24);) {
    int64_t done = s.Read(buffer.data(), piece);
    if (done <= 0) break;
    total += done;
  }
  s.Seek(-int64_t(pieceSeed), TABSSeekOrigin::End);
  s.Read(buffer.data(), int64_t(buffer.size()));
  if (!writable) return;
  s.SetSize(s.GetSize() / 2);
  s.Seek(0, TABSSeekOrigin::End);
  s.Write(buffer.data(), piece);
  s.SetPosition(0);
  s.Read(buffer.data(), int64_t(buffer.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDescriptorBytes) return 0;
  TABSCompressedStreamDescriptor d;
  d.CompressionAlgorithm = uint8_t(data[0] & 0x03);
  const bool buildFirst = (data[0] & 0x80) != 0;
  const bool readOnly = (data[0] & 0x40) != 0;
  // bzip2 sets up work areas in proportion to its block size (the mode) for every
  // block it compresses; the small modes keep the runs fast and reach the same code.
  d.CompressionMode = uint8_t(data[1] % (d.CompressionAlgorithm == 2 ? 3 : 10));
  // Small blocks keep every block's work, and so each input's run, short; a few mode
  // bytes give the invalid and the tiny block sizes (every tiny block is a coder run).
  d.BlockSize = data[1] >= 250 ? int32_t(data[1]) - 251 : 16 + int32_t(le::LoadU16(data + 2) % 4080);
  d.BlockCount = data[4] == 0xFF ? INT64_MAX : data[4];
  d.UncompressedSize = le::LoadU16(data + 5);
  d.StartPosition = data[7] % 8;
  const uint8_t* payload = data + kDescriptorBytes;
  const size_t payloadSize = size - kDescriptorBytes;

  TABSMemoryStream store;
  try {
    if (buildFirst) {
      // Payload: [position of the byte to overwrite (2)] [its value (1)] [value bytes].
      if (payloadSize < 3 || d.BlockSize <= 0) return 0;
      std::vector<uint8_t> zeros(size_t(d.StartPosition), 0);
      store.Write(zeros.data(), int64_t(zeros.size()));
      TABSCompressedBLOBStream writer(store, false, true, d);
      writer.Write(payload + 3, int64_t(payloadSize - 3));
      d = writer.Descriptor();
      if (store.GetSize() > 0) store.Memory()[le::LoadU16(payload) % store.GetSize()] = payload[2];
    } else {
      store.Write(payload, int64_t(payloadSize));
    }
    TABSCompressedBLOBStream s(store, readOnly, false, d);
    Exercise(s, data[6], !readOnly);
  } catch (const EABSException&) {
  }
  return 0;
}
