// The checked transfers and the piecewise copy shared by all engine streams.
#include "engine/types/ABSStream.h"

#include <algorithm>
#include <vector>

#include "engine/types/ABSExcept.h"

// The size is found by seeking to the end, and the saved position is then restored, so callers can
// ask for the size mid-transfer without losing their place.
int64_t TABSStream::GetSize() {
  int64_t position = Seek(0, TABSSeekOrigin::Current);
  int64_t size = Seek(0, TABSSeekOrigin::End);
  Seek(position, TABSSeekOrigin::Beginning);
  return size;
}

void TABSStream::ReadBuffer(void* buffer, int64_t count, int32_t errorCode) {
  int64_t position = Position();
  // A count of 0 skips Read and succeeds; a negative count also skips Read but then fails, because
  // the 0 bytes done differ from it.
  int64_t done = count > 0 ? Read(buffer, count) : 0;
  // The position was taken before Read, so the error reports where the failed transfer began, not
  // where it stopped.
  if (done != count) RaiseReadError(errorCode, position, GetSize(), count, done);
}

void TABSStream::RaiseReadError(int32_t errorCode, int64_t position, int64_t streamSize, int64_t blockSize,
                                int64_t bytesRead) {
  throw EABSException(errorCode,
                      "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                      {position, streamSize, blockSize, bytesRead});
}

void TABSStream::WriteBuffer(const void* buffer, int64_t count, int32_t errorCode) {
  int64_t position = Position();
  int64_t done = count > 0 ? Write(buffer, count) : 0;
  if (done != count) {
    throw EABSException(errorCode,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {position, GetSize(), count, done});
  }
}

void TABSStream::SetPositionChecked(int64_t position, int32_t errorCode) {
  int64_t size = GetSize();
  // The end itself (position == size) is accepted as an append point; comparing Seek's result also
  // catches a stream that moves somewhere other than where it was asked.
  if (position < 0 || position > size || Seek(position, TABSSeekOrigin::Beginning) != position) {
    throw EABSException(errorCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, Position(), size});
  }
}

void TABSStream::CopyPieces(TABSStream& from, TABSStream& to, int64_t count) {
  if (FBlockSize <= 0) throw EABSException(10418, "Stream block size = 0 is not allowed");
  if (OnProgress) OnProgress(0.0);
  // The piece is the block size, shrunk to count but never below 1 byte; for count 250000 and
  // block 102400 the pieces are 102400, 102400 and 45200, with progress 40.96 and 81.92 before the
  // final 100.
  std::vector<uint8_t> piece(size_t(std::min<int64_t>(FBlockSize, std::max<int64_t>(count, 1))));
  int64_t copied = 0;
  while (copied < count) {
    int64_t n = std::min<int64_t>(int64_t(piece.size()), count - copied);
    // A short read or write raises at once, so the destination may keep the pieces already
    // written.
    from.ReadBuffer(piece.data(), n, 10086);
    to.WriteBuffer(piece.data(), n, 10097);
    copied += n;
    if (OnProgress && copied < count) OnProgress(100.0 * double(copied) / double(count));
  }
  if (OnProgress) OnProgress(100.0);
}

void TABSStream::SaveToStream(TABSStream& destination) {
  SetPosition(0);
  CopyPieces(*this, destination, GetSize());
}

void TABSStream::LoadFromStream(TABSStream& source) {
  source.SetPosition(0);
  // Truncating first keeps old bytes beyond the new content's length from surviving the load.
  SetSize(0);
  SetPosition(0);
  CopyPieces(source, *this, source.GetSize());
}
