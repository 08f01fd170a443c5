// Records with recognisable content and navigation shortcuts, shared by the tests of the
// record stores: a record of a given number carries that number in every 8-byte word, so
// that a record read from the wrong place, or torn between two places, shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/types/ABSLittleEndian.h"

namespace record_test {

constexpr int32_t kSession = 0;
using Direction = TABSNavigationDirection;
using Status = TABSNavigationStatus;

inline std::vector<uint8_t> MakeRecord(int32_t recordSize, int64_t number) {
  std::vector<uint8_t> record(static_cast<size_t>(recordSize));
  for (size_t offset = 0; offset < record.size(); offset += 8) {
    uint8_t word[8];
    le::StoreI64(word, number * 1000003 + static_cast<int64_t>(offset));
    std::memcpy(record.data() + offset, word, std::min<size_t>(8, record.size() - offset));
  }
  return record;
}

inline TABSRecordID Insert(TABSBaseRecordManager& store, int64_t number) {
  const std::vector<uint8_t> record = MakeRecord(store.RecordSize(), number);
  TABSRecordID id;
  if (!store.InsertRecord(kSession, record.data(), id)) ADD_FAILURE() << "insert refused";
  return id;
}

struct TStep {
  TABSNavigationStatus Status;
  TABSRecordID RecordID;
  std::vector<uint8_t> Record;
};

inline TStep Navigate(TABSBaseRecordManager& store, TABSNavigationDirection direction, const TABSRecordID& from,
                      bool fromFirst = false, bool fromLast = false) {
  TStep step{TABSNavigationStatus::NotFound, from, std::vector<uint8_t>(static_cast<size_t>(store.RecordSize()))};
  TABSNavigationInfo navigation;
  navigation.Direction = direction;
  navigation.FromFirst = fromFirst;
  navigation.FromLast = fromLast;
  navigation.RecordID = from;
  navigation.RecordBuffer = step.Record.data();
  store.GetRecord(kSession, navigation);
  step.Status = navigation.Status;
  step.RecordID = navigation.RecordID;
  return step;
}

// The records met walking the whole store forward from the first (or backward from the
// last), as record ids; every record's content is checked against `numberOf` of its id.
template <class NumberOf>
std::vector<TABSRecordID> Walk(TABSBaseRecordManager& store, TABSNavigationDirection direction, NumberOf numberOf) {
  const bool forward = direction == TABSNavigationDirection::Forward;
  std::vector<TABSRecordID> ids;
  TStep step = Navigate(store, direction, TABSRecordID{}, forward, !forward);
  while (step.Status == TABSNavigationStatus::Found) {
    EXPECT_EQ(step.Record, MakeRecord(store.RecordSize(), numberOf(step.RecordID))) << "record " << ids.size();
    ids.push_back(step.RecordID);
    step = Navigate(store, direction, step.RecordID);
  }
  EXPECT_EQ(step.Status, forward ? TABSNavigationStatus::AfterLast : TABSNavigationStatus::BeforeFirst);
  return ids;
}

}  // namespace record_test
