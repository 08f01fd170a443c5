// Opening a BLOB value over a private copy of its stored bytes.
#include "engine/storage/table/ABSBlobValue.h"

#include <algorithm>
#include <vector>

namespace {

// Bytes moved per step when a value's stored bytes are copied.
constexpr int64_t kCopyPiece = 65536;

}  // namespace

// The member order puts FStoredBytes before FStream, so the temporary stream already exists when
// the compressed stream is built over it. A new value starts with 0 blocks and 0 uncompressed
// bytes.
TABSBlobValue::TABSBlobValue(const TABSFieldDef& fieldDef, bool disableTempFiles)
    : FStoredBytes(disableTempFiles),
      FStream(std::make_unique<TABSCompressedBLOBStream>(FStoredBytes, false, true, DescriptorOf(fieldDef, 0, 0))) {}

TABSBlobValue::TABSBlobValue(const TABSFieldDef& fieldDef, bool disableTempFiles, TABSStream& source,
                             int64_t storedSize, int64_t blockCount, int64_t uncompressedSize)
    : FStoredBytes(disableTempFiles) {
  FStoredBytes.Reserve(storedSize);
  // The stored bytes are copied in full before the compressed stream is created, so that stream
  // opens over the complete stored form. A short source fails inside CopyBytes with 10142, and the
  // value is never built.
  CopyBytes(source, FStoredBytes, storedSize);
  FStream = std::make_unique<TABSCompressedBLOBStream>(FStoredBytes, false, false,
                                                       DescriptorOf(fieldDef, blockCount, uncompressedSize));
}

int64_t TABSBlobValue::StoredSize() const {
  // With compression algorithm 0 the stored size is taken to be the uncompressed size.
  if (FStream->CompressionAlgorithm() == 0) return FStream->UncompressedSize();
  const TABSCompressedStreamBlockHeadersArray& headers = FStream->BlockHeaders();
  // Otherwise the stored form ends where the last block ends: its header position plus its offset
  // to the next header. For example, a last header at 1000 with offset 300 gives 1300. A value
  // with no blocks gives 0.
  return headers.empty() ? 0 : headers.back().Position + headers.back().OffsetToNextHeader;
}

TABSCompressedStreamDescriptor TABSBlobValue::DescriptorOf(const TABSFieldDef& fieldDef, int64_t blockCount,
                                                           int64_t uncompressedSize) {
  TABSCompressedStreamDescriptor descriptor;
  descriptor.BlockSize = fieldDef.BlobBlockSize;
  descriptor.BlockCount = blockCount;
  descriptor.UncompressedSize = uncompressedSize;
  descriptor.StartPosition = 0;
  descriptor.CompressionAlgorithm = fieldDef.BlobCompressionAlgorithm;
  descriptor.CompressionMode = fieldDef.BlobCompressionMode;
  return descriptor;
}

void TABSBlobValue::CopyBytes(TABSStream& from, TABSStream& to, int64_t count) {
  // The buffer holds at most one piece, and never less than 0 bytes. For count 150000 the buffer
  // is 65536 bytes and the steps are 65536, 65536 and 18928. A count of 0 or less moves nothing.
  std::vector<uint8_t> piece(size_t(std::clamp<int64_t>(count, 0, kCopyPiece)));
  for (int64_t left = count; left > 0;) {
    const int64_t step = std::min<int64_t>(left, kCopyPiece);
    from.ReadBuffer(piece.data(), step, 10142);
    to.WriteBuffer(piece.data(), step, 10145);
    left -= step;
  }
}
