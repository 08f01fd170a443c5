// The conditions of one record search: expression conditions (an expression that must be
// true for a record) and index conditions (a bound on the key of one index: equal, less,
// greater, less or equal, greater or equal over the leading key columns, the key values
// held in a record buffer). The search gathers a cursor's conditions into a
// TABSScanSearchConditionArray, lets every expression add the index conditions it implies,
// chooses the index conditions it will scan by, and evaluates only what the index does
// not already answer.
//
// Storage knows expressions only through TABSScanExpression, which the SQL layer's
// expression implements. The links between the two kinds of condition tell an expression
// which of its parts an index condition answers (LinkedNodes: opaque part identities of
// the expression's own choosing), so that once the scan has chosen its conditions the
// expression can say whether it is fully answered (SatisfiedByIndex) and need not be
// evaluated.
//
// An expression may also give a scan over an index a TABSIndexKeyFilter: a test of each
// entry's stored key that rejects, before the record is read, records for which the
// expression cannot be true. Index keys hold the leading bytes of their columns, so a
// test such as a LIKE on a key column can often be settled from them; whatever the key
// cannot settle is left to the expression on the record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TABSFieldDefs;
class TABSIndexDefs;
class TABSRecordKeyRef;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;

enum TABSScanConditionType : uint8_t {
  sctNone = 0,
  sctEqual = 1,
  sctLess = 2,
  sctGreater = 3,
  sctLessOrEqual = 4,
  sctGreaterOrEqual = 5,
};

// A test of an index's stored keys for one scan.
class TABSIndexKeyFilter {
 public:
  virtual ~TABSIndexKeyFilter() = default;
  // True only when the expression is certainly not true for the record behind an entry
  // with this stored key (NodeKeySize bytes of the index the filter was made for).
  virtual bool Rejects(const uint8_t* key) const = 0;
};

// An expression as record search uses it.
class TABSScanExpression {
 public:
  virtual ~TABSScanExpression() = default;
  // Whether the expression holds for the record in `record` (a record buffer of the
  // table being searched); NULL counts as false.
  virtual bool IsTrueForRecord(const uint8_t* record) = 0;
  // The same for a record that the index conditions in use admitted (a record of the
  // scanned range): the parts those conditions answer (see IsAnsweredByIndex) hold for
  // it and need not be evaluated again.
  virtual bool IsTrueForRangeRecord(const uint8_t* record) { return IsTrueForRecord(record); }
  // Adds to `conditions` the index conditions the expression implies on the indexes,
  // each linked to `link` (the expression's own condition in the array).
  virtual void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                                     const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs,
                                     int32_t sessionID) = 0;
  // The parts named by an index condition's LinkedNodes are (no longer) answered by an
  // index condition the scan uses. Calls nest: a part stays answered while any use lasts.
  virtual void SetPartsAnswered(const std::vector<const void*>& parts, bool answered) = 0;
  // Every part of the expression is answered by the index conditions in use.
  virtual bool IsAnsweredByIndex() const = 0;
  // A filter of the stored keys of the index `keyRef` describes, for one scan (the
  // expression's constants and parameters do not change during a scan); null when the
  // keys can settle nothing.
  virtual std::unique_ptr<TABSIndexKeyFilter> CreateIndexKeyFilter(const TABSRecordKeyRef& /*keyRef*/) {
    return nullptr;
  }
};

class TABSScanSearchCondition {
 public:
  TABSScanSearchCondition() = default;
  // A copy owns a copy of the key buffer.
  TABSScanSearchCondition(const TABSScanSearchCondition& other);
  TABSScanSearchCondition& operator=(const TABSScanSearchCondition& other);

  bool IsIndexCondition() const { return IndexID >= 0; }
  // Makes KeyBuffer an owned, zero-filled buffer of `size` bytes.
  void AllocateKeyBuffer(int32_t size);
  // Makes KeyBuffer someone else's buffer (not copied, not freed).
  void ShareKeyBuffer(uint8_t* buffer, int32_t size);

  // Must be true for the record; null for an index condition.
  TABSScanExpression* Expression = nullptr;
  uint8_t ConditionType = sctNone;
  uint8_t* KeyBuffer = nullptr;
  int32_t KeyBufferSize = 0;
  int32_t KeyColumnCount = 0;
  // ObjectID of the index; -1 = none.
  int32_t IndexID = -1;
  // The expression is fully answered by the index conditions in use.
  bool SatisfiedByIndex = false;
  // Index condition: the parts of its expression it answers. Expression condition: empty.
  std::vector<const void*> LinkedNodes;
  // Index condition: the expression conditions it was derived from. Expression condition:
  // the index conditions derived from it. The array keeps both directions in step.
  std::vector<TABSScanSearchCondition*> LinkedConditions;
  bool SharedBuffer = false;

 private:
  std::vector<uint8_t> FOwnedKey;
};

class TABSScanSearchConditionArray {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TABSScanSearchCondition& Items(int32_t index) const;

  // Appends an expression condition.
  TABSScanSearchCondition& AddExpression(TABSScanExpression& expression);
  // Appends a copy of `condition` (10388 when it is neither an expression nor on an
  // index) and links it to the expression conditions it names.
  TABSScanSearchCondition& AddCondition(const TABSScanSearchCondition& condition);
  // Removes and frees a condition and its links (10413 for a number outside the array).
  void Delete(int32_t index);
  // Asks every expression condition present for the index conditions it implies.
  void DeriveIndexConditions(const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs, int32_t sessionID);
  // The scan will use / no longer uses the index conditions i and j (-1: none); every
  // expression condition's SatisfiedByIndex follows (10382 for a number outside the
  // array or not an index condition).
  void SetRangeFor(int32_t i, int32_t j);
  void ClearRangeFor(int32_t i, int32_t j);
  // Takes out the expression conditions marked SatisfiedByIndex, keeping i and j on the
  // same conditions, and answers them so that the caller can put them back
  // (RestoreDropped) after the scan.
  std::vector<std::unique_ptr<TABSScanSearchCondition>> DropSatisfied(int32_t& i, int32_t& j);
  void RestoreDropped(std::vector<std::unique_ptr<TABSScanSearchCondition>> dropped);

 private:
  void CheckRangeIndex(int32_t index) const;
  void MarkRange(int32_t i, int32_t j, bool answered);
  void Unlink(TABSScanSearchCondition& condition);

  std::vector<std::unique_ptr<TABSScanSearchCondition>> FItems;
};
