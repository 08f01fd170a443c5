// The storage kinds as the local cursor sees them.
#include "engine/client/ABSCursorStorage.h"

#include "engine/storage/ABSTemporaryTableData.h"
#include "engine/storage/ABSVolatileTableData.h"
#include "engine/types/ABSExcept.h"

namespace {

// Temporary and in-memory tables.
class TABSVolatileCursorStorage : public TABSCursorStorage {
 public:
  explicit TABSVolatileCursorStorage(TABSVolatileTableData& tableData)
      : FTableData(tableData), FTemporary(dynamic_cast<TABSTemporaryTableData*>(&tableData) != nullptr) {}

  bool Temporary() const override { return FTemporary; }
  std::unique_ptr<TABSBlobValue> OpenBlob(int32_t sessionID, const uint8_t* record, int32_t fieldNo) override {
    return FTableData.OpenBlobStream(record, fieldNo);
  }
  void AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value) override {
    FTableData.CreateBlobStream(record, fieldNo, value);
  }

 private:
  TABSVolatileTableData& FTableData;
  bool FTemporary;
};

}  // namespace

std::unique_ptr<TABSCursorStorage> TABSCursorStorage::Create(TABSTableData& tableData) {
  if (auto* volatileTable = dynamic_cast<TABSVolatileTableData*>(&tableData)) {
    return std::make_unique<TABSVolatileCursorStorage>(*volatileTable);
  }
  throw EABSException(10121, "Nil pointer occured");
}
