// The memory-or-file switch of the temporary stream: every operation goes to whichever
// stream currently holds the content, and growth past the limit moves it to a file.
#include "engine/codec/ABSTemporaryStream.h"

#include <algorithm>

TABSTemporaryStream::TABSTemporaryStream(bool disableTempFiles)
    : FDisableTempFiles(disableTempFiles), FMemory(std::make_unique<TABSMemoryStream>()) {
  SetBlockSize(kDefaultBlockSize);
}

TABSStream& TABSTemporaryStream::Current() noexcept {
  if (FMemory) return *FMemory;
  return *FFile;
}

void TABSTemporaryStream::SpillIfNeeded(int64_t newSize) {
  if (!FMemory || FDisableTempFiles || newSize <= kMemoryLimit) return;
  auto file = std::make_unique<TABSFileStream>(std::string(), kABSFileCreate, true);
  int64_t position = FMemory->Position();
  int64_t size = FMemory->GetSize();
  // Written in one piece: the content is at most the limit, already in one buffer.
  if (size > 0) file->WriteBuffer(FMemory->Memory(), size, 10149);
  file->SetPosition(position);
  FFile = std::move(file);
  FMemory.reset();
}

void TABSTemporaryStream::Reserve(int64_t size) {
  if (FMemory && size <= kMemoryLimit) FMemory->Reserve(size);
}

int64_t TABSTemporaryStream::Read(void* buffer, int64_t count) { return Current().Read(buffer, count); }

int64_t TABSTemporaryStream::Write(const void* buffer, int64_t count) {
  // The size the write leads to: an overwrite inside the content does not grow it, a
  // write beyond the end grows it by the gap as well.
  if (count > 0 && FMemory) SpillIfNeeded(std::max(FMemory->GetSize(), FMemory->Position() + count));
  return Current().Write(buffer, count);
}

int64_t TABSTemporaryStream::Seek(int64_t offset, TABSSeekOrigin origin) { return Current().Seek(offset, origin); }

int64_t TABSTemporaryStream::GetSize() { return Current().GetSize(); }

void TABSTemporaryStream::SetSize(int64_t newSize) {
  SpillIfNeeded(newSize);
  Current().SetSize(newSize);
}
