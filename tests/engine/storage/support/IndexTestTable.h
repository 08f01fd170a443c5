// A small in-memory table for the index tests: records of three fields (INTEGER "ID",
// STRING(Size) "NAME", INTEGER "CODE") in record buffers laid out as the table core lays
// them out (one null byte, then the fields), stored by record ID and read back through
// the index's record source interface; plus a record bitmap over a set of record IDs.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/btree/ABSIndexInfo.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/table/ABSRecordID.h"
#include "engine/types/ABSTypes.h"

// Record n of a test has the record ID (n div 10, n mod 10).
inline TABSRecordID Rid(int32_t n) { return {n / 10, uint16_t(n % 10)}; }
inline int32_t NumberOf(const TABSRecordID& recordID) { return recordID.PageNo * 10 + recordID.SlotNo; }

// Record numbers in the order a range scan returns them (at most `limit`, so that a
// damaged tree cannot keep a test busy).
inline std::vector<int32_t> ScanOrder(TABSIndex& index, int32_t sessionID, const TABSIndexScanCondition* start,
                                      const TABSIndexScanCondition* end, bool forward, size_t limit = 1000000) {
  std::vector<int32_t> result;
  TABSIndexPositionMark mark;
  TABSRecordID recordID;
  bool restart = true;
  while (result.size() < limit && index.ScanRange(sessionID, restart, mark, recordID, start, end, forward)) {
    result.push_back(NumberOf(recordID));
    restart = false;
  }
  return result;
}

struct RecordIDLess {
  bool operator()(const TABSRecordID& a, const TABSRecordID& b) const { return CompareRecordIDs(a, b) < 0; }
};

class IndexTestTable : public TABSIndexRecordSource {
 public:
  static constexpr int32_t kNameSize = 30;

  IndexTestTable() {
    FFields.push_back({"ID", bftInteger, 1, 4});
    FFields.push_back({"NAME", bftString, 5, kNameSize + 1});
    FFields.push_back({"CODE", bftInteger, 5 + kNameSize + 1, 4});
  }

  int32_t RecordBufferSize() const override { return 1 + 4 + kNameSize + 1 + 4; }

  bool ReadRecord(int32_t, const TABSRecordID& recordID, uint8_t* buffer) override {
    ++Reads;
    if (FailReads) return false;
    auto it = FRecords.find(recordID);
    if (it == FRecords.end()) return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
  }

  void ForEachRecord(int32_t, const std::function<void(const TABSRecordID&, const uint8_t*)>& visit) override {
    for (const auto& [recordID, record] : FRecords) visit(recordID, record.data());
  }

  // A record buffer; a missing value is NULL.
  std::vector<uint8_t> Record(std::optional<int32_t> id, std::optional<std::string> name,
                              std::optional<int32_t> code = std::nullopt) const {
    std::vector<uint8_t> record(size_t(RecordBufferSize()), 0);
    if (id) {
      le::StoreI32(record.data() + 1, *id);
    } else {
      record[0] |= 1;
    }
    if (name && !name->empty()) {
      std::memcpy(record.data() + 5, name->data(), std::min<size_t>(name->size(), kNameSize));
    } else {
      record[0] |= 2;
    }
    if (code) {
      le::StoreI32(record.data() + 5 + kNameSize + 1, *code);
    } else {
      record[0] |= 4;
    }
    return record;
  }

  void Put(const TABSRecordID& recordID, std::vector<uint8_t> record) { FRecords[recordID] = std::move(record); }
  void Remove(const TABSRecordID& recordID) { FRecords.erase(recordID); }
  const std::vector<uint8_t>& Get(const TABSRecordID& recordID) const { return FRecords.at(recordID); }

  const std::vector<TABSIndexFieldInfo>& Fields() const { return FFields; }

  // An index definition over named fields: (name, descending, case-insensitive, length).
  struct Column {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t Length = 20;
  };
  TABSIndexInfo Index(const std::vector<Column>& columns, bool unique = false) const {
    TABSIndexInfo info;
    info.Name = "IDX";
    info.ObjectID = 7;
    info.Unique = unique;
    for (const Column& column : columns) {
      info.Columns.push_back(
          ResolveIndexColumn(&FFields, column.Name, column.Descending, column.CaseInsensitive, column.Length));
    }
    return info;
  }

  int32_t Reads = 0;
  bool FailReads = false;

 private:
  std::vector<TABSIndexFieldInfo> FFields;
  std::map<TABSRecordID, std::vector<uint8_t>, RecordIDLess> FRecords;
};

// A record bitmap over record IDs (physical order).
class TestRecordBitmap : public TABSIndexRecordBitmap {
 public:
  bool IsRecordSet(int64_t, const TABSRecordID& recordID) override { return Set.count(recordID) != 0; }
  void ClearRecord(int64_t, const TABSRecordID& recordID) override { Set.erase(recordID); }
  std::set<TABSRecordID, RecordIDLess> Set;
};
