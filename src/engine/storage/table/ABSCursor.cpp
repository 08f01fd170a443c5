// The abstract cursor's state: the record buffer layout, the current index, the outcome
// of the last record edit and the open BLOB fields.
#include "engine/storage/table/ABSCursor.h"

#include <utility>

#include "engine/types/ABSExcept.h"

TABSCursor::TABSCursor(TABSBaseSession& session, std::string tableName) {
  Session = &session;
  TableName = std::move(tableName);
}

TABSCursor::~TABSCursor() = default;

void TABSCursor::SetRecordSize(int32_t recordSize) {
  FRecordSize = recordSize;
  FRecordBufferSize = FRecordSize + kBookmarkSize + FCalcFieldsSize;
}

void TABSCursor::SetCalcFieldsSize(int32_t size) {
  if (size < 0) throw EABSException(10120, "Nil pointer occured");
  FCalcFieldsSize = size;
  SetRecordSize(FRecordSize);
}

void TABSCursor::SetCurrentIndex(std::string_view name, int32_t indexID) {
  FCurrentIndexName = std::string(name);
  CurrentIndexID = indexID;
}

int32_t TABSCursor::SetResult(int32_t code, std::string_view message) {
  FResultCode = code;
  FResultText = code == crOK ? std::string() : EABSEngineError::TextOf(code, message);
  return code;
}

TABSCursorBlobStream* TABSCursor::FindBlobStream(int32_t fieldNo) const {
  for (const auto& stream : FBlobStreams) {
    if (stream->FieldNo() == fieldNo) return stream.get();
  }
  return nullptr;
}
