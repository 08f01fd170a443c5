// The buffer coders behind CompressBuffer / DecompressBuffer and the table that maps an
// algorithm number to them. zlib and bzip2 use the system libraries; the PPMd slot stays
// empty (and its algorithm fails cleanly) until that coder exists.
#include "engine/codec/ABSCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

namespace {

using TCompressFunction = bool (*)(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output);
// Decodes into output, failing as soon as more than `bound` bytes would come out.
using TDecompressFunction = bool (*)(const uint8_t* input, size_t inSize, size_t bound,
                                     std::vector<uint8_t>& output);

struct TCoder {
  TCompressFunction Compress;
  TDecompressFunction Decompress;
};

// The first output buffer of the zlib and bzip2 compressors: a little more than the
// input, rounded down to a multiple of 256, so that almost every run needs no growth.
size_t InitialCompressCapacity(size_t n) { return (n + n / 10 + 267) & ~size_t(0xFF); }
constexpr size_t kCompressGrowth = 256;

// The decoders grow their output as it comes, never past bound + 1: the extra byte is
// how a stream that decodes to more than the bound is noticed without decoding it all.
class TBoundedOutput {
 public:
  TBoundedOutput(std::vector<uint8_t>& output, size_t inSize, size_t bound)
      : FOutput(output), FBound(bound), FLimit(bound == std::numeric_limits<size_t>::max() ? bound : bound + 1) {
    FOutput.resize(std::min(FLimit, std::max<size_t>(inSize * 4, 16384)));
  }
  // Room after `used` bytes, growing first when there is none; 0 once the limit is hit.
  size_t Room(size_t used) {
    if (used == FOutput.size() && FOutput.size() < FLimit) {
      FOutput.resize(std::min(FLimit, std::max<size_t>(FOutput.size() * 2, 16384)));
    }
    return std::min<size_t>(FOutput.size() - used, UINT_MAX);
  }
  bool Exceeded(size_t used) const { return used > FBound; }

 private:
  std::vector<uint8_t>& FOutput;
  size_t FBound;
  size_t FLimit;
};

bool ZlibCompress(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  if (inSize > UINT_MAX) return false;
  z_stream s{};
  if (deflateInit_(&s, int(mode), ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) return false;
  output.resize(InitialCompressCapacity(inSize));
  s.next_in = const_cast<Bytef*>(input);
  s.avail_in = uInt(inSize);
  int rc = Z_OK;
  try {
    for (;;) {
      if (s.total_out == output.size()) output.resize(output.size() + kCompressGrowth);
      s.next_out = output.data() + s.total_out;
      s.avail_out = uInt(std::min<size_t>(output.size() - s.total_out, UINT_MAX));
      rc = deflate(&s, Z_FINISH);
      if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    }
  } catch (...) {
    deflateEnd(&s);
    throw;
  }
  size_t produced = s.total_out;
  deflateEnd(&s);
  if (rc != Z_STREAM_END) return false;
  output.resize(produced);
  return true;
}

bool ZlibDecompress(const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  if (inSize > UINT_MAX) return false;
  z_stream s{};
  if (inflateInit_(&s, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(input);
  s.avail_in = uInt(inSize);
  int rc = Z_OK;
  size_t used = 0;
  try {
    TBoundedOutput out(output, inSize, bound);
    for (;;) {
      size_t room = out.Room(used);
      if (room == 0) break;
      s.next_out = output.data() + used;
      s.avail_out = uInt(room);
      rc = inflate(&s, Z_NO_FLUSH);
      used += room - s.avail_out;
      if (out.Exceeded(used)) break;
      // Z_BUF_ERROR with room left means the input ran out before the stream's end.
      if (rc == Z_STREAM_END || rc != Z_OK || (s.avail_in == 0 && s.avail_out > 0)) break;
    }
  } catch (...) {
    inflateEnd(&s);
    throw;
  }
  inflateEnd(&s);
  if (rc != Z_STREAM_END || used > bound) return false;
  output.resize(used);
  return true;
}

bool Bzip2Compress(uint8_t mode, const uint8_t* input, size_t inSize, std::vector<uint8_t>& output) {
  if (inSize > UINT_MAX) return false;
  bz_stream s{};
  if (BZ2_bzCompressInit(&s, int(mode), 0, 0) != BZ_OK) return false;
  output.resize(InitialCompressCapacity(inSize));
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  s.avail_in = unsigned(inSize);
  int rc = BZ_OK;
  size_t produced = 0;
  try {
    for (;;) {
      if (produced == output.size()) output.resize(output.size() + kCompressGrowth);
      size_t room = std::min<size_t>(output.size() - produced, UINT_MAX);
      s.next_out = reinterpret_cast<char*>(output.data() + produced);
      s.avail_out = unsigned(room);
      rc = BZ2_bzCompress(&s, BZ_FINISH);
      produced += room - s.avail_out;
      if (rc != BZ_FINISH_OK) break;
    }
  } catch (...) {
    BZ2_bzCompressEnd(&s);
    throw;
  }
  BZ2_bzCompressEnd(&s);
  if (rc != BZ_STREAM_END) return false;
  output.resize(produced);
  return true;
}

bool Bzip2Decompress(const uint8_t* input, size_t inSize, size_t bound, std::vector<uint8_t>& output) {
  if (inSize > UINT_MAX) return false;
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  s.avail_in = unsigned(inSize);
  int rc = BZ_OK;
  size_t used = 0;
  try {
    TBoundedOutput out(output, inSize, bound);
    for (;;) {
      size_t room = out.Room(used);
      if (room == 0) break;
      s.next_out = reinterpret_cast<char*>(output.data() + used);
      s.avail_out = unsigned(room);
      rc = BZ2_bzDecompress(&s);
      used += room - s.avail_out;
      if (out.Exceeded(used)) break;
      // BZ_OK with all input taken and room left: the stream was cut short.
      if (rc != BZ_OK || (s.avail_in == 0 && s.avail_out > 0)) break;
    }
  } catch (...) {
    BZ2_bzDecompressEnd(&s);
    throw;
  }
  BZ2_bzDecompressEnd(&s);
  if (rc != BZ_STREAM_END || used > bound) return false;
  output.resize(used);
  return true;
}

// Indexed by algorithm number. The PPMd coder (algorithm 3) plugs in here.
constexpr TCoder kCoders[] = {
    {nullptr, nullptr},                  // 0: stored as is, nothing to run
    {ZlibCompress, ZlibDecompress},      // 1
    {Bzip2Compress, Bzip2Decompress},    // 2
    {nullptr, nullptr},                  // 3: PPMd variant G, not available yet
};

const TCoder* FindCoder(uint8_t algorithm) {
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
  const TCoder* coder = FindCoder(algorithm);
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
  const TCoder* coder = FindCoder(algorithm);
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
