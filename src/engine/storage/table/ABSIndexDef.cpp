// Index definitions in the second part of a table's metadata. Column counts are checked
// against the bytes left before any column is read.
#include "engine/storage/table/ABSIndexDef.h"

#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr TABSMetaObjectDef::TNameCodes kReadName{10235, 10236, 10237};
constexpr TABSMetaObjectDef::TNameCodes kWriteName{10225, 10226, 10227};

struct TIndexCodes {
  int32_t Kind, Unique, Primary, ColumnCount, RootPageNo, ColumnNameLength, ColumnName, Descending, CaseInsensitive,
      Length;
};
constexpr TIndexCodes kRead{10238, 10249, 10250, 10251, 10252, 10253, 10254, 10255, 10256, 10257};
constexpr TIndexCodes kWrite{10228, 10229, 10240, 10241, 10242, 10243, 10244, 10245, 10246, 10247};
constexpr int32_t kReadCount = 10166;
constexpr int32_t kWriteCount = 10164;
// Name length, ObjectID, kind, unique, primary, column count, root page.
constexpr int32_t kMinIndexBytes = 1 + 4 + 1 + 1 + 1 + 4 + 4;
// Name length, descending, case-insensitive, length.
constexpr int32_t kMinColumnBytes = 1 + 1 + 1 + 4;

}  // namespace

// ---- TABSIndexDef ----

void TABSIndexDef::Assign(const TABSMetaObjectDef& source) {
  // The base part copies Name and ObjectID from any definition. The index fields are copied only
  // when the source is itself an index, and only when it is another object.
  TABSMetaObjectDef::Assign(source);
  const auto* index = dynamic_cast<const TABSIndexDef*>(&source);
  if (index == nullptr || index == this) return;
  Kind = index->Kind;
  Columns = index->Columns;
  Unique = index->Unique;
  Primary = index->Primary;
  RootPageNo = index->RootPageNo;
  Temporary = index->Temporary;
  OwnerSessionID = index->OwnerSessionID;
  Version = index->Version;
}

void TABSIndexDef::LoadFromStream(TABSStream& stream) {
  // The stored order is name and ObjectID, kind, unique, primary, column count, root page, then
  // each column. SaveToStream writes exactly this order, so the two must change together.
  LoadName(stream, kReadName);
  Kind = absio::ReadU8(stream, kRead.Kind);
  Unique = absio::ReadU8(stream, kRead.Unique);
  Primary = absio::ReadU8(stream, kRead.Primary);
  // With minItemBytes 0, ReadCount only refuses a negative count or one above the bytes left, at
  // one byte per column. The tighter check follows once the root page has been read.
  const int32_t columnCount = absio::ReadCount(stream, 0, kRead.ColumnCount);
  RootPageNo = absio::ReadI32(stream, kRead.RootPageNo);
  // The product is taken in 64 bits, so a huge count cannot overflow. For example, 10 columns need
  // 70 bytes left before any column is read.
  absio::CheckRemaining(stream, int64_t(columnCount) * kMinColumnBytes, kRead.ColumnCount);
  // Columns are built aside and swapped in only after every column was read, so a short read
  // leaves the old Columns in place.
  std::vector<TABSIndexColumn> columns(static_cast<size_t>(columnCount));
  for (TABSIndexColumn& column : columns) {
    column.Name = absio::ReadShortString(stream, kRead.ColumnNameLength, kRead.ColumnName);
    column.Descending = absio::ReadU8(stream, kRead.Descending);
    column.CaseInsensitive = absio::ReadU8(stream, kRead.CaseInsensitive);
    column.Length = absio::ReadI32(stream, kRead.Length);
  }
  Columns = std::move(columns);
  // Only persistent indexes are ever written, so whatever is read back is persistent.
  Temporary = 0;
}

void TABSIndexDef::SaveToStream(TABSStream& stream) const {
  SaveName(stream, kWriteName);
  absio::WriteU8(stream, Kind, kWrite.Kind);
  absio::WriteU8(stream, Unique, kWrite.Unique);
  absio::WriteU8(stream, Primary, kWrite.Primary);
  // The count is written as int32, matching ReadCount on load.
  absio::WriteI32(stream, int32_t(Columns.size()), kWrite.ColumnCount);
  absio::WriteI32(stream, RootPageNo, kWrite.RootPageNo);
  for (const TABSIndexColumn& column : Columns) {
    absio::WriteShortString(stream, column.Name, kWrite.ColumnNameLength, kWrite.ColumnName);
    absio::WriteU8(stream, column.Descending, kWrite.Descending);
    absio::WriteU8(stream, column.CaseInsensitive, kWrite.CaseInsensitive);
    absio::WriteI32(stream, column.Length, kWrite.Length);
  }
}

// ---- TABSIndexDefs ----

void TABSIndexDefs::LoadFromStream(TABSStream& stream) {
  // Every index takes at least kMinIndexBytes (15), so a count of 100 needs 1500 bytes left before
  // the first index is read.
  LoadItems(stream, kReadCount, kMinIndexBytes, [](TABSStream& s) {
    auto index = std::make_unique<TABSIndexDef>();
    index->LoadFromStream(s);
    return index;
  });
}

void TABSIndexDefs::SaveToStream(TABSStream& stream) const {
  // Temporary indexes are left out of both the count and the items, so the count that precedes
  // them matches what the reader will find.
  SaveItems(
      stream, kWriteCount, [](TABSStream& s, const TABSMetaObjectDef& index) { index.SaveToStream(s); },
      [](const TABSMetaObjectDef& index) { return !static_cast<const TABSIndexDef&>(index).IsTemporary(); });
}

void TABSIndexDefs::SetItem(int32_t index, std::unique_ptr<TABSIndexDef> def) {
  // The list rejects a null def with 30339, and Slot rejects an index out of range with 10005. The
  // item formerly in the slot is freed when it is overwritten.
  CheckAccepted(def.get(), "SetItem");
  Slot(index) = std::move(def);
}
