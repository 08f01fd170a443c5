// The stored form of a disk table's definitions: serialised into memory, compressed and
// written whole; read whole, decompressed and parsed from memory.
#include "engine/storage/disk/ABSTableMetadataFile.h"

#include <vector>

#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/table/ABSStreamFields.h"

namespace {

// Codes passed to the stream calls that write and read the two page index roots.
constexpr int32_t kWriteRecordRootError = 20169;
constexpr int32_t kReadRecordRootError = 20168;

}  // namespace

TABSTableMetadataFile::TABSTableMetadataFile(TABSPageManager& pageManager)
    : TABSInternalDBTransactedAccessFile(pageManager, kABSPageTypeTableMetaData) {}

void TABSTableMetadataFile::Write(int32_t sessionID, const TABSBaseFieldManager& fieldManager,
                                  const TABSBaseIndexManager& indexManager,
                                  const TABSBaseConstraintManager& constraintManager,
                                  const TABSTablePageIndexRoots& roots) {
  TABSMemoryStream stream;
  // The order is field, index and constraint definitions, then the record and BLOB roots; Read
  // parses them in the same order, so both must change together.
  fieldManager.SaveFieldDefs(stream);
  indexManager.SaveIndexDefs(stream);
  constraintManager.SaveConstraintDefs(stream);
  absio::WriteI32(stream, roots.RecordPageIndexRoot, kWriteRecordRootError);
  absio::WriteI32(stream, roots.BlobPageIndexRoot, kWriteRecordRootError);
  // The whole serialised stream is written at once with zlib compression, given with its
  // uncompressed size.
  WriteFile(sessionID, stream.Memory(), kCompressionMode, kABSCompressionZlib, int32_t(stream.GetSize()));
}

TABSTablePageIndexRoots TABSTableMetadataFile::Read(int32_t sessionID, TABSBaseFieldManager& fieldManager,
                                                    TABSBaseIndexManager& indexManager,
                                                    TABSBaseConstraintManager& constraintManager) {
  const std::vector<uint8_t> content = ReadAll(sessionID);
  TABSMemoryStream stream;
  // The content is copied into a memory stream and rewound to 0, so parsing starts at the field
  // definitions.
  stream.WriteBuffer(content.data(), int64_t(content.size()), kReadRecordRootError);
  stream.SetPosition(0);
  fieldManager.LoadFieldDefs(stream);
  indexManager.LoadIndexDefs(stream);
  constraintManager.LoadConstraintDefs(stream);
  TABSTablePageIndexRoots roots;
  // The roots come last, after all definitions are read, matching the order they are written in
  // Write.
  roots.RecordPageIndexRoot = absio::ReadI32(stream, kReadRecordRootError);
  roots.BlobPageIndexRoot = absio::ReadI32(stream, kReadRecordRootError);
  return roots;
}
