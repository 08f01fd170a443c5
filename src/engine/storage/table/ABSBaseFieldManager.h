// A table's field manager: the field definitions with their record layout, one auto-
// increment counter (LastValue) per field, and the record operations that depend only on
// the fields: conversion between the record buffer and the stored record, comparison of
// records, default values and auto-increment values for new records.
//
// The counters belong to the table and so are shared by every session of the process
// (the table lock serialises them); each session remembers the last value it was given.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSFieldDef.h"

class TABSBaseFieldManager {
 public:
  TABSBaseFieldManager() = default;
  virtual ~TABSBaseFieldManager() = default;
  TABSBaseFieldManager(const TABSBaseFieldManager&) = delete;
  TABSBaseFieldManager& operator=(const TABSBaseFieldManager&) = delete;

  TABSFieldDefs& FieldDefs() { return FFieldDefs; }
  const TABSFieldDefs& FieldDefs() const { return FFieldDefs; }

  // Reads the field list, lays it out and resets the counters to their initial values.
  void LoadFieldDefs(TABSStream& stream);
  void SaveFieldDefs(TABSStream& stream) const;
  // The counters' stored form: int32 n, then n int64 LastValues in field order.
  void LoadCounters(TABSStream& stream);
  void SaveCounters(TABSStream& stream) const;
  void CalculateOffsets() { FFieldDefs.CalculateOffsets(); }
  // AutoincInitialValue for auto-increment fields, 0 for the others.
  void ResetCounters();
  const std::vector<int64_t>& LastValues() const { return FLastValues; }

  // Between a record buffer (RecordSize bytes) and a stored record (StoredRecordSize
  // bytes): the null bytes and each field's first StorageSize bytes; the rest is zero.
  void MemoryToStorage(const uint8_t* record, uint8_t* stored) const;
  void StorageToMemory(const uint8_t* stored, uint8_t* record) const;
  // Same null bits and, for every field with a value, the same StorageSize bytes; texts
  // compare up to their terminator.
  bool RecordsEqual(const uint8_t* record1, const uint8_t* record2) const;
  // True when the table has BLOB fields; 10421 for one whose BlobBlockSize is not > 0.
  bool CheckBlobBlockSizes() const;

  // The next value of field fieldNo's counter: LastValue + AutoincIncrement (1 when 0).
  // Passing AutoincMaxValue (or the range of the field's type) restarts at
  // AutoincMinValue when cycling, else fails with 20160 and leaves the counter. 30402 /
  // 30403 for a field number outside the fields / the counters.
  virtual int64_t GetNextAutoincValue(int32_t fieldNo);
  // Puts every non-NULL default value (converted to the field's type) into the record.
  // BLOB fields get no default: their buffer bytes reference stored BLOB data.
  virtual void ApplyDefaults(uint8_t* recordBuffer) const;
  // Before an insert: a NULL auto-increment field gets the next value; a given value
  // beyond the counter moves the counter up to it. Either is remembered in the session.
  virtual void AssignAutoincValues(TABSBaseSession& session, uint8_t* recordBuffer);
  virtual int64_t NextSequenceValue(TABSBaseSession& session, int32_t fieldNo);
  // The session's last value of the field; 30012 when it has none.
  virtual int64_t LastSequenceValue(const TABSBaseSession& session, int32_t fieldNo) const;

 private:
  // 30402 for a field number outside the fields.
  const TABSFieldDef& CheckedField(int32_t fieldNo) const;
  // 30403 for a field number outside the counters.
  int64_t& Counter(int32_t fieldNo);

  TABSFieldDefs FFieldDefs;
  std::vector<int64_t> FLastValues;
};
