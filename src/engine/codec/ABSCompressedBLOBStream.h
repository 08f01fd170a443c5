// A BLOB value as an ordinary seekable byte stream over its stored form: a run of
// independently compressed blocks in an underlying stream (usually a
// TABSTemporaryStream holding the value's stored bytes), so that a large value is read
// and extended one block at a time. With algorithm 0 the bytes are stored as they are.
//
// Stored block layout, little-endian, starting at the descriptor's start position:
//   int32 compressed size c, int32 uncompressed size, uint32 checksum of the
//   uncompressed bytes (raw CRC-32), int64 distance to the next header (20 + c), then
//   the c compressed bytes. Every block but the last holds exactly the block size.
//
// The stream only grows at its end: a write before the end writes nothing, so a client
// that wants to replace data sets the size first. The owner reads the descriptor back
// after writing and keeps the block count and size with the value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/types/ABSStream.h"

struct TABSCompressedStreamDescriptor {
  int32_t BlockSize = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
};

// One stored block header, and where it sits in the underlying stream.
struct TABSCompressedStreamBlockHeader {
  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  int64_t OffsetToNextHeader = 0;
  int64_t Position = 0;  // not stored: the header's own position
};

using TABSCompressedStreamBlockHeadersArray = std::vector<TABSCompressedStreamBlockHeader>;

class TABSCompressedBLOBStream : public TABSStream {
 public:
  static constexpr int32_t kBlockHeaderSize = 20;

  // Opens the value held in `stream` (which must outlive this object). A new stream
  // starts empty, with the default block size of its mode when the descriptor has
  // none. A read-only stream tolerates stored data that ends early and keeps the
  // blocks found up to there.
  TABSCompressedBLOBStream(TABSStream& stream, bool readOnly, bool isNew,
                           const TABSCompressedStreamDescriptor& descriptor);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override;
  int64_t GetSize() override { return FUncompressedSize; }
  void SetSize(int64_t newSize) override;

  // The values to keep with the BLOB after writing.
  TABSCompressedStreamDescriptor Descriptor() const;
  int32_t BlobBlockSize() const noexcept { return FBlockSize; }
  int64_t BlockCount() const noexcept { return int64_t(FHeaders.size()); }
  int64_t UncompressedSize() const noexcept { return FUncompressedSize; }
  int64_t StartPosition() const noexcept { return FStartPosition; }
  uint8_t CompressionAlgorithm() const noexcept { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const noexcept { return FCompressionMode; }
  // Sum of the blocks' compressed data sizes (headers not counted).
  int64_t CompressedSize() const noexcept { return FCompressedSize; }
  // (1 - compressed / uncompressed) x 100, 0 when nothing is stored.
  double CompressionRate() const noexcept { return FCompressionRate; }
  int64_t CurrentBlock() const noexcept { return FCurrentBlock; }
  const TABSCompressedStreamBlockHeadersArray& BlockHeaders() const noexcept { return FHeaders; }

 private:
  struct TPackedBlock {
    TABSCompressedStreamBlockHeader Header;
    std::vector<uint8_t> Data;
  };

  bool Plain() const noexcept { return FCompressionAlgorithm == 0; }
  void LoadBlockHeaders(int64_t blockCount);
  // The decompressed, checked content of a block; the last one used stays cached.
  const std::vector<uint8_t>& BlockData(int64_t index);
  void CacheBlock(int64_t index, const uint8_t* data, int64_t size);
  TPackedBlock Pack(const uint8_t* data, int32_t size) const;
  // Compresses and stores a block at `position` as block `index` (an existing index or
  // the next new one).
  void WriteBlock(size_t index, int64_t position, const uint8_t* data, int32_t size);
  int64_t NextBlockPosition() const noexcept;
  void Grow(int64_t newSize);
  void Shrink(int64_t newSize);
  void UpdateTotals() noexcept;
  void SetCurrentBlock() noexcept;

  TABSStream& FStream;
  bool FReadOnly;
  int32_t FBlockSize;
  int64_t FUncompressedSize = 0;
  int64_t FStartPosition;
  uint8_t FCompressionAlgorithm;
  uint8_t FCompressionMode;
  TABSCompressedStreamBlockHeadersArray FHeaders;
  int64_t FCurrentBlock = 0;
  int64_t FPosition = 0;
  int64_t FCompressedSize = 0;
  double FCompressionRate = 0;
  int64_t FCachedIndex = -1;
  std::vector<uint8_t> FCachedData;
};
