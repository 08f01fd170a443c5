// The system directory's entries are few and tiny, so the whole array is kept in memory
// and written back whole; loading checks that the file holds whole entries only.
#include "engine/storage/internal/ABSSystemDirectory.h"

#include "engine/codec/ABSCompression.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

TABSSystemDirectory::TABSSystemDirectory(TABSPageManager& pageManager)
    : FFile(pageManager, kABSPageTypeFileSystemDirectory) {}

void TABSSystemDirectory::Create() {
  FFile.Create(kABSSystemSessionID);
  // Open always looks for the directory at page 2, so a directory created on any other page could
  // never be found again. The file is closed before throwing so the object is not left open on the
  // wrong page.
  if (FFile.StartPageNo() != kABSSystemDirectoryPageNo) {
    const int32_t realPageNo = FFile.StartPageNo();
    FFile.Close();
    throw EABSException(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {kABSSystemDirectoryPageNo, realPageNo});
  }
  FEntries.clear();
}

void TABSSystemDirectory::Open() {
  FFile.Open(kABSSystemDirectoryPageNo);
  FEntries.clear();
  const std::vector<uint8_t> content = FFile.ReadAll(kABSSystemSessionID);
  // Entries are 5 bytes each. A 12-byte content, for example, is two entries plus 2 stray bytes,
  // and it is rejected rather than half-read.
  if (content.size() % kABSDirectoryEntrySize != 0) {
    throw EABSException(20189, "Table file decompression error. Probably table is corrupted");
  }
  for (size_t at = 0; at < content.size(); at += kABSDirectoryEntrySize) {
    // The id is byte 0 of each entry and the start page is the little-endian int32 at bytes 1 to
    // 4.
    FEntries.push_back({le::LoadU8(&content[at]), le::LoadI32(&content[at + 1])});
  }
}

void TABSSystemDirectory::Close() {
  FFile.Close();
  FEntries.clear();
}

// Each id keeps at most one entry. Nothing reaches the file until Write is called.
void TABSSystemDirectory::AddEntry(uint8_t entryId, int32_t startPageNo) {
  for (TEntry& entry : FEntries) {
    if (entry.EntryId == entryId) {
      entry.StartPageNo = startPageNo;
      return;
    }
  }
  FEntries.push_back({entryId, startPageNo});
}

void TABSSystemDirectory::Write() {
  // Three entries give a 15-byte content, stored uncompressed so the directory can be read without
  // the codec layer.
  std::vector<uint8_t> content(FEntries.size() * kABSDirectoryEntrySize);
  for (size_t index = 0; index < FEntries.size(); ++index) {
    uint8_t* at = &content[index * kABSDirectoryEntrySize];
    le::StoreU8(at, FEntries[index].EntryId);
    le::StoreI32(at + 1, FEntries[index].StartPageNo);
  }
  FFile.WriteFile(kABSSystemSessionID, content.data(), 0, kABSCompressionNone, int32_t(content.size()));
}

int32_t TABSSystemDirectory::FindEntry(uint8_t entryId) const {
  for (const TEntry& entry : FEntries) {
    if (entry.EntryId == entryId) return entry.StartPageNo;
  }
  // -1 stands for an id that has no entry.
  return -1;
}
