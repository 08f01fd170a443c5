// The buffer coders behind CompressBuffer / DecompressBuffer and the table that maps an
// algorithm number to them. zlib and bzip2 use the system libraries; PPMd is the
// engine's own coder (ABSPpmd.h).
#include "engine/codec/ABSCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

#include "engine/codec/ABSPpmd.h"

namespace {

using TCompressFunction = bool (*)(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output);
// Decodes into output, failing as soon as more than `bound` bytes would come out.
using TDecompressFunction = bool (*)(const uint8_t* input, size_t inSize, size_t bound,
                                     std::vector<uint8_t>& output);

struct TCoderPair {
  TCompressFunction Compress;
  TDecompressFunction Decompress;
};

// The first output buffer of the zlib and bzip2 compressors: a little more than the
// input, rounded down to a multiple of 256, so that almost every run needs no growth.
size_t InitialCompressCapacity(size_t n) { return (n + n / 10 + 267) & ~size_t(0xFF); }
constexpr size_t kCompressGrowth = 256;

// What one call of a library coder came to.
enum class TStep { More, Finished, Failed };

// zlib and bzip2 coders behind one shape. The constructor sets the library stream up
// through `init` (Ready() tells whether that worked), the destructor always releases
// it, and Step runs the coder once over up to `room` output bytes. `kMore` is the
// library's "call again" result; anything but that and `kFinished` is a failure (for
// deflate that includes "no progress possible": every call has output room, so it
// would only repeat itself).
template <class Stream, class Byte, int (*Run)(Stream*), int (*End)(Stream*), int kFinished, int kMore>
class TLibraryCoder {
 public:
  template <class Init>
  explicit TLibraryCoder(Init init) {
    FReady = init(&FStream) == 0;
  }
  ~TLibraryCoder() {
    if (FReady) End(&FStream);
  }
  TLibraryCoder(const TLibraryCoder&) = delete;
  TLibraryCoder& operator=(const TLibraryCoder&) = delete;

  bool Ready() const { return FReady; }
  void SetInput(const uint8_t* input, size_t size) {
    FStream.next_in = reinterpret_cast<Byte*>(const_cast<uint8_t*>(input));
    FStream.avail_in = unsigned(size);
  }
  size_t InputLeft() const { return FStream.avail_in; }
  TStep Step(uint8_t* out, size_t room, size_t& made) {
    FStream.next_out = reinterpret_cast<Byte*>(out);
    FStream.avail_out = unsigned(room);
    int rc = Run(&FStream);
    made = room - FStream.avail_out;
    return rc == kFinished ? TStep::Finished : rc == kMore ? TStep::More : TStep::Failed;
  }

 private:
  Stream FStream{};
  bool FReady = false;
};

int DeflateToEnd(z_stream* s) { return deflate(s, Z_FINISH); }
int InflateSome(z_stream* s) { return inflate(s, Z_NO_FLUSH); }
int Bzip2CompressToEnd(bz_stream* s) { return BZ2_bzCompress(s, BZ_FINISH); }

using TZlibDeflate = TLibraryCoder<z_stream, Bytef, DeflateToEnd, deflateEnd, Z_STREAM_END, Z_OK>;
using TZlibInflate = TLibraryCoder<z_stream, Bytef, InflateSome, inflateEnd, Z_STREAM_END, Z_OK>;
using TBzip2Compress = TLibraryCoder<bz_stream, char, Bzip2CompressToEnd, BZ2_bzCompressEnd, BZ_STREAM_END, BZ_FINISH_OK>;
using TBzip2Decompress = TLibraryCoder<bz_stream, char, BZ2_bzDecompress, BZ2_bzDecompressEnd, BZ_STREAM_END, BZ_OK>;

// One compressor run to the end of the input, the output growing 256 bytes at a time
// whenever it is full.
template <class Coder>
bool RunCompressor(Coder& coder, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  if (!coder.Ready() || inSize > UINT_MAX) return false;
  coder.SetInput(input, inSize);
  output.resize(InitialCompressCapacity(inSize));
  size_t produced = 0;
  for (;;) {
    if (produced == output.size()) output.resize(output.size() + kCompressGrowth);
    size_t made = 0;
    TStep step = coder.Step(output.data() + produced, std::min<size_t>(output.size() - produced, UINT_MAX), made);
    produced += made;
    if (step == TStep::Failed) return false;
    if (step == TStep::Finished) break;
  }
  output.resize(produced);
  return true;
}

// One decoder run to the end of the stream. The output grows as it comes but never past
// bound + 1: the extra byte is how a stream that decodes to more than the bound is
// noticed without decoding the rest of it.
template <class Coder>
bool RunDecompressor(Coder& coder, const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  if (!coder.Ready() || inSize > UINT_MAX) return false;
  coder.SetInput(input, inSize);
  const size_t limit = bound == std::numeric_limits<size_t>::max() ? bound : bound + 1;
  output.resize(std::min(limit, std::max<size_t>(inSize * 4, 16384)));
  size_t used = 0;
  for (;;) {
    if (used == output.size()) {
      if (output.size() == limit) return false;
      output.resize(std::min(limit, output.size() * 2));
    }
    const size_t room = std::min<size_t>(output.size() - used, UINT_MAX);
    size_t made = 0;
    TStep step = coder.Step(output.data() + used, room, made);
    used += made;
    if (step == TStep::Failed || used > bound) return false;
    if (step == TStep::Finished) break;
    // All input taken and room left over, yet no end: the stream was cut short.
    if (coder.InputLeft() == 0 && made < room) return false;
  }
  output.resize(used);
  return true;
}

bool ZlibCompress(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  TZlibDeflate coder([mode](z_stream* s) { return deflateInit_(s, int(mode), ZLIB_VERSION, int(sizeof *s)); });
  return RunCompressor(coder, input, inSize, output);
}

bool ZlibDecompress(const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  TZlibInflate coder([](z_stream* s) { return inflateInit_(s, ZLIB_VERSION, int(sizeof *s)); });
  return RunDecompressor(coder, input, inSize, bound, output);
}

// Work factor 0 is the library's default.
bool Bzip2Compress(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  TBzip2Compress coder([mode](bz_stream* s) { return BZ2_bzCompressInit(s, int(mode), 0, 0); });
  return RunCompressor(coder, input, inSize, output);
}

bool Bzip2Decompress(const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  TBzip2Decompress coder([](bz_stream* s) { return BZ2_bzDecompressInit(s, 0, 0); });
  return RunDecompressor(coder, input, inSize, bound, output);
}

// The PPMd coder reports its failures as engine exceptions, which the entry points
// below turn into false like every other coder failure.
bool PpmdCompress(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  ABSPpmdCompress(mode, input, inSize, output);
  return true;
}

bool PpmdDecompress(const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  ABSPpmdDecompress(input, inSize, bound, output);
  return true;
}

// Indexed by algorithm number.
constexpr TCoderPair kCoders[] = {
    {nullptr, nullptr},                  // 0: stored as is, nothing to run
    {ZlibCompress, ZlibDecompress},      // 1
    {Bzip2Compress, Bzip2Decompress},    // 2
    {PpmdCompress, PpmdDecompress},      // 3: PPMd variant G
};

const TCoderPair* FindCoder(uint8_t algorithm) {
  if (algorithm >= std::size(kCoders)) return nullptr;
  return &kCoders[algorithm];
}

}  // namespace

int32_t ABSDefaultBlobBlockSize(uint8_t compressionMode) noexcept {
  if (compressionMode == 0) return 102400;
  if (compressionMode <= 3) return 524288;
  if (compressionMode <= 6) return 1048576;
  return 1572864;
}

bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* input, int64_t inSize,
                    std::vector<uint8_t>& output) {
  output.clear();
  const TCoderPair* coder = FindCoder(algorithm);
  if (!coder || !coder->Compress || !input || inSize <= 0) return false;
  try {
    if (coder->Compress(mode, static_cast<const uint8_t*>(input), size_t(inSize), output)) return true;
  } catch (...) {
  }
  output.clear();
  return false;
}

bool DecompressBuffer(uint8_t algorithm, const void* input, int64_t inSize, int64_t& outSize,
                      std::vector<uint8_t>& output) {
  output.clear();
  const TCoderPair* coder = FindCoder(algorithm);
  if (!coder || !coder->Decompress || !input || inSize <= 0 || outSize < 0) {
    outSize = 0;
    return false;
  }
  try {
    if (coder->Decompress(static_cast<const uint8_t*>(input), size_t(inSize), size_t(outSize), output)) {
      outSize = int64_t(output.size());
      return true;
    }
  } catch (...) {
  }
  output.clear();
  output.shrink_to_fit();
  outSize = 0;
  return false;
}
