// Block bookkeeping of the compressed BLOB stream: loading and checking the header
// chain, decompressing one block per read step, rewriting the partly filled last block
// on append, and cutting or extending the chain on resize.
//
// Stored headers are untrusted: opening checks that the chain moves forward and that
// the block sizes fit the layout, and every block is checked against its header's size
// and checksum before any of its bytes are handed out.
#include "engine/codec/ABSCompressedBLOBStream.h"

#include <algorithm>
#include <cstring>

#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSCrc32.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Templates for EABSException: each %d is filled, in order, from the list of values passed with
// it.
constexpr const char* kCannotSetPosition = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kStreamTooSmall = "Stream size = %d too small. Should be at least = %d";
constexpr const char* kInvalidStreamSize = "Invalid stream size = %d. Should be = %d";
constexpr const char* kCannotReadStream =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kBlockSizeMismatch = "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";

using TRawHeader = uint8_t[TABSCompressedBLOBStream::kBlockHeaderSize];

// Lays a header out as 20 little-endian bytes: compressed size at 0, uncompressed size at 4,
// checksum at 8 and the 64-bit distance to the next header at 12.
void StoreHeader(TRawHeader& raw, const TABSCompressedStreamBlockHeader& header) {
  le::StoreI32(raw, header.CompressedSize);
  le::StoreI32(raw + 4, header.UncompressedSize);
  le::StoreU32(raw + 8, header.Crc32);
  le::StoreI64(raw + 12, header.OffsetToNextHeader);
}

// Position is not stored on disk; it records where the header was read, so a block can be found
// and rewritten later.
TABSCompressedStreamBlockHeader LoadHeader(const TRawHeader& raw, int64_t position) {
  TABSCompressedStreamBlockHeader header;
  header.CompressedSize = le::LoadI32(raw);
  header.UncompressedSize = le::LoadI32(raw + 4);
  header.Crc32 = le::LoadU32(raw + 8);
  header.OffsetToNextHeader = le::LoadI64(raw + 12);
  header.Position = position;
  return header;
}

}  // namespace

TABSCompressedBLOBStream::TABSCompressedBLOBStream(TABSStream& stream, bool readOnly, bool isNew,
                                                   const TABSCompressedStreamDescriptor& descriptor)
    : FStream(stream),
      FReadOnly(readOnly),
      FBlockSize(descriptor.BlockSize),
      FStartPosition(descriptor.StartPosition),
      FCompressionAlgorithm(descriptor.CompressionAlgorithm),
      FCompressionMode(descriptor.CompressionMode) {
  FStream.SetPositionChecked(FStartPosition, 10079);
  if (Plain()) {
    // A new value starts empty, and a negative stored size is taken as 0.
    FUncompressedSize = isNew ? 0 : std::max<int64_t>(descriptor.UncompressedSize, 0);
    int64_t size = FStream.GetSize();
    // A read-only open skips this check, so a short stream can still be read up to where its bytes
    // end.
    if (!FReadOnly && size < FStartPosition + FUncompressedSize) {
      throw EABSException(10081, kStreamTooSmall, {size, FStartPosition + FUncompressedSize});
    }
  } else {
    // Only a new stream may get the default size for its mode; an existing one must carry its own
    // block size.
    if (isNew && FBlockSize == 0) FBlockSize = ABSDefaultBlobBlockSize(FCompressionMode);
    if (FBlockSize <= 0) throw EABSException(10419, "Stream block size = 0 is not allowed");
    // Copies into and out of this stream then come in whole blocks.
    SetBlockSize(FBlockSize);
    // A new stream has no chain yet, so no headers are read.
    LoadBlockHeaders(isNew ? 0 : descriptor.BlockCount);
  }
  UpdateTotals();
}

// Walks the chain from FStartPosition, each header lying OffsetToNextHeader bytes after the one
// before, and adds up the uncompressed size as it goes.
void TABSCompressedBLOBStream::LoadBlockHeaders(int64_t blockCount) {
  const int64_t size = FStream.GetSize();
  int64_t position = FStartPosition;
  // A negative count comes only from damaged storage.
  if (blockCount < 0) {
    throw EABSException(10146, kCannotReadStream, {position, size, FBlockSize, 0});
  }
  // Every header takes at least 20 stored bytes, which bounds the list whatever the
  // descriptor claims.
  FHeaders.reserve(size_t(std::clamp<int64_t>((size - position) / kBlockHeaderSize, 0, blockCount)));
  for (int64_t i = 0; i < blockCount; ++i) {
    if (size - position < kBlockHeaderSize) {
      // A read-only stream keeps the headers it could read; the truncated tail then shows up as a
      // read error in Read.
      if (FReadOnly) break;
      throw EABSException(10082, kStreamTooSmall, {size, position + kBlockHeaderSize});
    }
    TRawHeader raw;
    FStream.ReadBuffer(raw, kBlockHeaderSize, 10148);
    TABSCompressedStreamBlockHeader header = LoadHeader(raw, position);
    // A distance other than header plus data would send the chain backwards or into
    // another block's bytes (the last block's distance is where appends go).
    const int64_t next = int64_t(uint64_t(position) + uint64_t(header.OffsetToNextHeader));
    // With CompressedSize 100, the offset must be exactly 120.
    if (header.CompressedSize < 0 || header.OffsetToNextHeader != kBlockHeaderSize + int64_t(header.CompressedSize)) {
      throw EABSException(10080, kCannotSetPosition, {next, position, size});
    }
    // Reads find a block by position div block size, so every block but the last must
    // be full, and none may be empty or larger than a block.
    const bool previousShort = !FHeaders.empty() && FHeaders.back().UncompressedSize != FBlockSize;
    // With block size 4096, the sizes [4096, 1000] pass, but a third header then fails because the
    // 1000-byte block is not last.
    if (header.UncompressedSize <= 0 || header.UncompressedSize > FBlockSize || previousShort) {
      throw EABSException(10088, kBlockSizeMismatch,
                          {FBlockSize, previousShort ? FHeaders.back().UncompressedSize : header.UncompressedSize});
    }
    FHeaders.push_back(header);
    FUncompressedSize += header.UncompressedSize;
    position = next;
    // Seeks only when another header fits behind; otherwise the next round stops at the size
    // check.
    if (i + 1 < blockCount && size - position >= kBlockHeaderSize) FStream.SetPositionChecked(position, 10080);
  }
}

// Returns the decompressed bytes of one block, served from the one-block cache when the index
// matches; the reference stays valid only until the cache changes.
const std::vector<uint8_t>& TABSCompressedBLOBStream::BlockData(int64_t index) {
  if (index == FCachedIndex) return FCachedData;
  const TABSCompressedStreamBlockHeader& header = FHeaders[size_t(index)];
  const int64_t dataPosition = header.Position + kBlockHeaderSize;
  FStream.SetPositionChecked(dataPosition, 10083);
  // Never allocate more than the stream can deliver, whatever the header says.
  const int64_t want = header.CompressedSize;
  // If a header claims a gigabyte but 10 bytes remain, only 10 are allocated, and the short read
  // then throws.
  std::vector<uint8_t> packed(size_t(std::clamp<int64_t>(FStream.GetSize() - dataPosition, 0, want)));
  int64_t done = packed.empty() ? 0 : FStream.Read(packed.data(), int64_t(packed.size()));
  if (done != want) {
    throw EABSException(10146, kCannotReadStream, {dataPosition, FStream.GetSize(), want, done});
  }
  const int64_t expected = header.UncompressedSize;
  int64_t outSize = expected;
  std::vector<uint8_t> data;
  // outSize enters as the header's size and is checked against it after the call.
  if (!DecompressBuffer(FCompressionAlgorithm, packed.data(), want, outSize, data)) {
    throw EABSException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {FCompressionAlgorithm, want, expected});
  }
  if (outSize != expected) throw EABSException(10088, kBlockSizeMismatch, {outSize, expected});
  // The checksum covers the uncompressed bytes, as Pack computes it.
  uint32_t crc = ABSCrc32(data.data(), data.size());
  if (crc != header.Crc32) {
    throw EABSException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {int32_t(crc), int32_t(header.Crc32)});
  }
  // The cache is filled only after every check has passed, so a damaged block is never served from
  // it.
  FCachedData = std::move(data);
  FCachedIndex = index;
  return FCachedData;
}

void TABSCompressedBLOBStream::CacheBlock(int64_t index, const uint8_t* data, int64_t size) {
  // Cleared first, so that if assign throws, the index never labels the old or partly copied data.
  FCachedIndex = -1;
  FCachedData.assign(data, data + size);
  FCachedIndex = index;
}

// Compresses one block and builds its header; the caller sets Position.
TABSCompressedBLOBStream::TPackedBlock TABSCompressedBLOBStream::Pack(const uint8_t* data, int32_t size) const {
  TPackedBlock block;
  if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, data, size, block.Data) ||
      block.Data.size() > size_t(INT32_MAX - kBlockHeaderSize)) {
    throw EABSException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {FCompressionAlgorithm, FCompressionMode, size, int64_t(block.Data.size())});
  }
  block.Header.CompressedSize = int32_t(block.Data.size());
  block.Header.UncompressedSize = size;
  block.Header.Crc32 = ABSCrc32(data, size_t(size));
  // 300 compressed bytes give an offset of 320.
  block.Header.OffsetToNextHeader = kBlockHeaderSize + int64_t(block.Header.CompressedSize);
  return block;
}

// Writes header and data at position and records the header at index; index may be at most the
// header count, where the header is appended.
void TABSCompressedBLOBStream::WriteBlock(size_t index, int64_t position, const uint8_t* data, int32_t size) {
  TPackedBlock block = Pack(data, size);
  block.Header.Position = position;
  // The old cached contents of this block would be stale once it is rewritten.
  if (int64_t(index) == FCachedIndex) FCachedIndex = -1;
  FStream.SetPositionChecked(position, 10094);
  TRawHeader raw;
  StoreHeader(raw, block.Header);
  FStream.WriteBuffer(raw, kBlockHeaderSize, 10100);
  FStream.WriteBuffer(block.Data.data(), block.Header.CompressedSize, 10101);
  if (index < FHeaders.size()) {
    FHeaders[index] = block.Header;
  } else {
    FHeaders.push_back(block.Header);
  }
}

int64_t TABSCompressedBLOBStream::NextBlockPosition() const noexcept {
  if (FHeaders.empty()) return FStartPosition;
  // The first byte after the last block's data, where the next block goes.
  return FHeaders.back().Position + FHeaders.back().OffsetToNextHeader;
}

int64_t TABSCompressedBLOBStream::Read(void* buffer, int64_t count) {
  // Reading at or past the end returns 0 without touching the underlying stream.
  if (count <= 0 || FPosition >= FUncompressedSize) return 0;
  if (Plain()) {
    // Bounded by the value's size: the underlying stream may hold more behind it.
    FStream.Seek(FStartPosition + FPosition, TABSSeekOrigin::Beginning);
    int64_t done = FStream.Read(buffer, std::min(count, FUncompressedSize - FPosition));
    // The position is taken back from the underlying stream, so a short read leaves it where
    // reading stopped.
    FPosition = FStream.Position() - FStartPosition;
    return done;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  while (total < count && FPosition < FUncompressedSize) {
    // With block size 4096, position 5000 lies in block 1 at offset 904.
    const int64_t index = FPosition / FBlockSize;
    const int64_t offset = FPosition - index * FBlockSize;
    const uint8_t* from = nullptr;
    int64_t piece = 0;
    if (index < BlockCount()) {
      const std::vector<uint8_t>& data = BlockData(index);
      from = data.data() + offset;
      // The piece ends at the block's end, the caller's count or the value's end, whichever comes
      // first.
      piece = std::min({int64_t(data.size()) - offset, count - total, FUncompressedSize - FPosition});
    }
    // A piece of 0 or less means the block is missing from a truncated chain or shorter than its
    // place implies; throwing keeps the loop from spinning.
    if (piece <= 0) throw EABSException(10090, "Cannot read from stream. ReadSize = %d", {piece});
    std::memcpy(out + total, from, size_t(piece));
    total += piece;
    FPosition += piece;
  }
  SetCurrentBlock();
  return total;
}

int64_t TABSCompressedBLOBStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (Plain()) {
    FStream.Seek(FStartPosition + FPosition, TABSSeekOrigin::Beginning);
    int64_t done = FStream.Write(buffer, count);
    FUncompressedSize = FStream.GetSize() - FStartPosition;
    FPosition = FStream.Position() - FStartPosition;
    UpdateTotals();
    return done;
  }
  // The compressed form can only be appended to; a write before the end stores nothing and returns
  // 0.
  if (FPosition < FUncompressedSize) return 0;
  // Writing past the end first fills the gap with zeros through SetSize, so the append starts
  // exactly at the end.
  if (FPosition > FUncompressedSize) {
    const int64_t target = FPosition;
    SetSize(target);
    if (FUncompressedSize != target) throw EABSException(10092, kInvalidStreamSize, {FUncompressedSize, target});
    if (FPosition != target) throw EABSException(10091, kCannotSetPosition, {target, FPosition, FUncompressedSize});
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  // The sizes grow block by block, so a failure part-way leaves the stream describing
  // exactly the blocks that were stored.
  if (const int64_t remainder = FPosition % FBlockSize; remainder != 0) {
    const size_t last = FHeaders.size() - 1;
    const int64_t take = std::min<int64_t>(count, FBlockSize - remainder);
    std::vector<uint8_t> content = BlockData(int64_t(last));
    content.insert(content.end(), in, in + take);
    // The last block is rewritten at its old place; nothing follows it, so a changed compressed
    // length moves only where the next block goes.
    WriteBlock(last, FHeaders[last].Position, content.data(), int32_t(content.size()));
    // Keeps the rewritten block's plain bytes, so the next append does not decompress it again.
    FCachedData = std::move(content);
    FCachedIndex = int64_t(last);
    done = take;
    FUncompressedSize += take;
    FPosition += take;
  }
  // New blocks follow one another from the end of the last block's data.
  int64_t position = NextBlockPosition();
  while (done < count) {
    const int32_t piece = int32_t(std::min<int64_t>(FBlockSize, count - done));
    WriteBlock(FHeaders.size(), position, in + done, piece);
    // A partly filled block is the one the next append rewrites.
    if (piece < FBlockSize) CacheBlock(BlockCount() - 1, in + done, piece);
    position += FHeaders.back().OffsetToNextHeader;
    done += piece;
    FUncompressedSize += piece;
    FPosition += piece;
  }
  UpdateTotals();
  SetCurrentBlock();
  // Returns the full count; any failure throws instead of returning a short count.
  return count;
}

int64_t TABSCompressedBLOBStream::Seek(int64_t offset, TABSSeekOrigin origin) {
  int64_t base = origin == TABSSeekOrigin::Beginning ? 0
                 : origin == TABSSeekOrigin::Current ? FPosition
                                                      : FUncompressedSize;
  // A target before the start is clamped to 0; in the compressed form it may lie past the end, and
  // a later Write zero-fills up to it.
  int64_t target = std::max<int64_t>(base + offset, 0);
  if (Plain()) {
    FStream.Seek(FStartPosition + target, TABSSeekOrigin::Beginning);
    FPosition = FStream.Position() - FStartPosition;
  } else {
    FPosition = target;
  }
  SetCurrentBlock();
  return FPosition;
}

void TABSCompressedBLOBStream::SetSize(int64_t newSize) {
  // A negative size is taken as 0.
  newSize = std::max<int64_t>(newSize, 0);
  if (Plain()) {
    FStream.SetSize(FStartPosition + newSize);
  } else if (newSize > FUncompressedSize) {
    // Growing appends at the end; the caller's position is kept, as for any resize.
    const int64_t position = FPosition;
    // Grow moves the position to the end to append, so the caller's position is restored
    // afterwards.
    Grow(newSize);
    FPosition = position;
  } else if (newSize < FUncompressedSize) {
    Shrink(newSize);
  }
  // Set here for every branch, since Shrink leaves it at the kept full blocks.
  FUncompressedSize = newSize;
  UpdateTotals();
  // A position past the new end is pulled back to it.
  FPosition = std::min(FPosition, newSize);
  SetCurrentBlock();
}

// Appends zeros up to newSize; with block size 4096, size 5000 and newSize 10000, it writes 3192
// bytes to reach 8192, then 1808.
void TABSCompressedBLOBStream::Grow(int64_t newSize) {
  const int64_t extension = newSize - FUncompressedSize;
  if (extension <= 0) {
    throw EABSException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                        {newSize, FUncompressedSize, extension});
  }
  if (Seek(0, TABSSeekOrigin::End) != FUncompressedSize) {
    throw EABSException(10099, kCannotSetPosition, {FUncompressedSize, FPosition, FUncompressedSize});
  }
  // One buffer of at most a block suffices, since no piece is longer than a block or the
  // extension.
  std::vector<uint8_t> zeros(size_t(std::min<int64_t>(extension, FBlockSize)), 0);
  while (FUncompressedSize < newSize) {
    // The first piece fills the last block, so that every later one is a whole block.
    int64_t piece = std::min(newSize - FUncompressedSize, FBlockSize - FUncompressedSize % FBlockSize);
    // Each piece is appended at the current end, where the Seek above left the position.
    WriteBuffer(zeros.data(), piece, 10147);
  }
}

// Keeps the full blocks below newSize and rewrites the block the cut falls in; with block size
// 4096 and newSize 10000, blocks 0 and 1 stay and block 2 keeps its first 1808 bytes.
void TABSCompressedBLOBStream::Shrink(int64_t newSize) {
  const int64_t keep = newSize / FBlockSize;
  const int64_t remainder = newSize % FBlockSize;
  if (remainder == 0) {
    // The bytes behind the last kept block stay in the underlying stream, unused.
    FHeaders.resize(size_t(keep));
    if (FCachedIndex >= keep) FCachedIndex = -1;
    return;
  }
  // Read and copied before the headers are cut, since BlockData looks the block up in FHeaders and
  // its returned reference dies when the cache changes.
  const std::vector<uint8_t>& whole = BlockData(keep);
  std::vector<uint8_t> content(whole.begin(), whole.begin() + remainder);
  // Packed before anything is changed, so a compression failure leaves the stream as it was.
  TPackedBlock block = Pack(content.data(), int32_t(remainder));
  const int64_t position = FHeaders[size_t(keep)].Position;
  block.Header.Position = position;

  // From the cut on, the stream holds the kept blocks only.
  FCachedIndex = -1;
  // The description drops the cut block before the stream is truncated, so a failed write leaves
  // it listing only the blocks still stored.
  FHeaders.resize(size_t(keep));
  FUncompressedSize = keep * FBlockSize;
  // Truncating at the cut block's header removes that block and every byte behind it before the
  // shorter one is written in its place.
  FStream.SetSize(position);
  if (int64_t size = FStream.GetSize(); size != position) {
    throw EABSException(10093, kInvalidStreamSize, {size, position});
  }
  FStream.SetPositionChecked(position, 10102);
  TRawHeader raw;
  StoreHeader(raw, block.Header);
  if (FStream.Write(raw, kBlockHeaderSize) != kBlockHeaderSize) throw EABSException(10095, "Error writing to stream");
  if (FStream.Write(block.Data.data(), block.Header.CompressedSize) != block.Header.CompressedSize) {
    throw EABSException(10096, "Error writing to stream");
  }
  FHeaders.push_back(block.Header);
  FCachedData = std::move(content);
  // The new last block is cached, since the next append rewrites it.
  FCachedIndex = keep;
}

// Gathers exactly the values the constructor reads back to reopen the stream.
TABSCompressedStreamDescriptor TABSCompressedBLOBStream::Descriptor() const {
  TABSCompressedStreamDescriptor descriptor;
  descriptor.BlockSize = FBlockSize;
  descriptor.BlockCount = BlockCount();
  descriptor.UncompressedSize = FUncompressedSize;
  descriptor.StartPosition = FStartPosition;
  descriptor.CompressionAlgorithm = FCompressionAlgorithm;
  descriptor.CompressionMode = FCompressionMode;
  return descriptor;
}

void TABSCompressedBLOBStream::UpdateTotals() noexcept {
  if (Plain()) {
    FCompressedSize = FUncompressedSize;
  } else {
    FCompressedSize = 0;
    // Only the data bytes are counted, not the 20-byte headers.
    for (const TABSCompressedStreamBlockHeader& header : FHeaders) FCompressedSize += header.CompressedSize;
  }
  // 10000 bytes stored in 2500 give 75.0; an empty value gives 0 instead of dividing by zero.
  FCompressionRate =
      FUncompressedSize > 0 ? (1.0 - double(FCompressedSize) / double(FUncompressedSize)) * 100.0 : 0.0;
}

void TABSCompressedBLOBStream::SetCurrentBlock() noexcept {
  if (Plain() || FHeaders.empty()) {
    FCurrentBlock = 0;
  } else {
    // The position at the end of two full 4096-byte blocks, 8192, gives index 2, capped to the
    // last block, 1.
    FCurrentBlock = std::min<int64_t>(FPosition / FBlockSize, BlockCount() - 1);
  }
}
