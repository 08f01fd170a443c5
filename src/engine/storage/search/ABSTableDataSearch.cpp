// Record search of the table data: how a cursor's conditions (key range, filter
// expressions, callback, distinct reading, and the extra condition of a locate or key
// search) become a TABSScanSearchConditionArray, how the conditions of one index fold
// into one key range, which access path (one index range or the whole table) is cheapest
// in pages, and how that path is scanned for the nearest record beyond the cursor's
// position in the cursor's order, or for every record when a search fills the cursor's
// record bitmap. Record counts and numbers under conditions come from that bitmap. An
// index scan reads no record whose entry's stored key already fails an expression (see
// TABSIndexKeyFilter).
//
// These are members of TABSTableData (declared in ABSTableData.h); they run inside the
// database lock, and the caller holds the storage kind's read lock.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/btree/ABSBTreePage.h"
#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSExcept.h"

namespace {

// Whether a record stands to a condition's key as the condition asks, from the
// comparison of the record's key with the condition's key (in index order).
bool Satisfies(int32_t conditionType, int32_t order) {
  switch (conditionType) {
    case ictEqual:
      return order == 0;
    case ictLess:
      return order < 0;
    case ictGreater:
      return order > 0;
    case ictLessOrEqual:
      return order <= 0;
    case ictGreaterOrEqual:
      return order >= 0;
    default:
      return false;
  }
}

bool IsLowerBound(int32_t type) { return type == ictGreater || type == ictGreaterOrEqual || type == ictEqual; }
bool IsUpperBound(int32_t type) { return type == ictLess || type == ictLessOrEqual || type == ictEqual; }
bool IsExclusive(int32_t type) { return type == ictLess || type == ictGreater; }

int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The key columns a condition compares: all of them for -1 or too many.
int32_t ColumnCount(const TABSScanSearchCondition& condition, int32_t indexColumns) {
  return condition.KeyColumnCount <= 0 || condition.KeyColumnCount > indexColumns ? indexColumns
                                                                                  : condition.KeyColumnCount;
}

TABSIndexScanCondition ScanConditionOf(const TABSScanSearchCondition& condition) {
  return {condition.ConditionType, condition.KeyBuffer, condition.KeyColumnCount <= 0 ? -1 : condition.KeyColumnCount};
}

// The open index a condition names; "Pointer is nil" with the caller's code for an index
// the table does not have.
TABSBTreeRecordIndex& ConditionIndex(TABSBaseIndexManager& indexes, int32_t indexID, int32_t errorCode) {
  if (indexes.FindIndexDef(indexID) == nullptr) throw EABSException(errorCode, "Pointer is nil");
  return indexes.GetIndex(indexID);
}

int32_t IndexColumnCount(TABSBTreeRecordIndex& index) { return int32_t(index.IndexDef().Columns.size()); }

// Whether `candidate` is a strictly tighter bound than `current` on the same side of a
// range (lower: it admits fewer keys from below; upper: from above). Bounds over
// different column counts compare over their common columns; when those are equal an
// exclusive shorter bound excludes the whole run of the longer one, and a longer bound
// is tighter than an inclusive shorter one.
bool StrictlyTighter(TABSBTreeRecordIndex& index, const TABSScanSearchCondition& candidate,
                     const TABSScanSearchCondition& current, bool lowerSide) {
  const int32_t columns = IndexColumnCount(index);
  const int32_t candidateColumns = ColumnCount(candidate, columns);
  const int32_t currentColumns = ColumnCount(current, columns);
  const int32_t order =
      Sign(index.CompareRecordKeys(candidate.KeyBuffer, current.KeyBuffer, std::min(candidateColumns, currentColumns)));
  if (order != 0) return lowerSide ? order > 0 : order < 0;
  const bool candidateExclusive = IsExclusive(candidate.ConditionType);
  const bool currentExclusive = IsExclusive(current.ConditionType);
  if (candidateColumns == currentColumns) return candidateExclusive && !currentExclusive;
  if (candidateColumns < currentColumns) return candidateExclusive;
  return !currentExclusive;
}

// Whether no key lies between a lower and an upper bound.
bool EmptyRange(TABSBTreeRecordIndex& index, const TABSScanSearchCondition& lower,
                const TABSScanSearchCondition& upper) {
  const int32_t columns = IndexColumnCount(index);
  const int32_t lowerColumns = ColumnCount(lower, columns);
  const int32_t upperColumns = ColumnCount(upper, columns);
  const int32_t order =
      Sign(index.CompareRecordKeys(lower.KeyBuffer, upper.KeyBuffer, std::min(lowerColumns, upperColumns)));
  if (order != 0) return order > 0;
  if (lowerColumns == upperColumns) return IsExclusive(lower.ConditionType) || IsExclusive(upper.ConditionType);
  return lowerColumns < upperColumns ? IsExclusive(lower.ConditionType) : IsExclusive(upper.ConditionType);
}

// A condition that a tighter one replaces hands over what it answers: the kept bound
// implies it, so the expressions it was derived from are answered whenever the kept
// bound is used.
void HandOverLinks(TABSScanSearchCondition& from, TABSScanSearchCondition& into) {
  into.LinkedNodes.insert(into.LinkedNodes.end(), from.LinkedNodes.begin(), from.LinkedNodes.end());
  for (TABSScanSearchCondition* source : from.LinkedConditions) {
    into.LinkedConditions.push_back(source);
    source->LinkedConditions.push_back(&into);
  }
}

int32_t IndexOfCondition(const TABSScanSearchConditionArray& conditions, const TABSScanSearchCondition* condition) {
  for (int32_t i = 0; i < conditions.Count(); ++i)
    if (&conditions.Items(i) == condition) return i;
  return -1;
}

// Marks the conditions a scan goes by as used for its duration and, for the scan itself,
// takes the expression conditions they fully answer out of the array meanwhile (which
// reorders the array: pricing a path must not).
class TRangeUse {
 public:
  TRangeUse(TABSScanSearchConditionArray& conditions, int32_t lower, int32_t upper, bool dropAnswered)
      : FConditions(conditions), FLower(lower), FUpper(upper) {
    if (FLower < 0 && FUpper < 0) return;
    FConditions.SetRangeFor(FLower, FUpper);
    FMarked = true;
    if (dropAnswered) FDropped = FConditions.DropSatisfied(FLower, FUpper);
  }
  ~TRangeUse() {
    if (!FMarked) return;
    try {
      FConditions.RestoreDropped(std::move(FDropped));
      FConditions.ClearRangeFor(FLower, FUpper);
    } catch (const EABSException&) {
      // The array is thrown away after the search; only the expressions' marks matter,
      // and ClearRangeFor fails only for numbers SetRangeFor already accepted.
    }
  }
  TRangeUse(const TRangeUse&) = delete;
  TRangeUse& operator=(const TRangeUse&) = delete;

  const TABSScanSearchCondition* Lower() const { return FLower >= 0 ? &FConditions.Items(FLower) : nullptr; }
  const TABSScanSearchCondition* Upper() const { return FUpper >= 0 ? &FConditions.Items(FUpper) : nullptr; }

 private:
  TABSScanSearchConditionArray& FConditions;
  int32_t FLower;
  int32_t FUpper;
  bool FMarked = false;
  std::vector<std::unique_ptr<TABSScanSearchCondition>> FDropped;
};

// The key filters of the expression conditions a scan over the index tests.
std::vector<std::unique_ptr<TABSIndexKeyFilter>> KeyFilters(const TABSScanSearchConditionArray& conditions,
                                                            const TABSRecordKeyRef& keyRef) {
  std::vector<std::unique_ptr<TABSIndexKeyFilter>> filters;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    TABSScanExpression* expression = conditions.Items(i).Expression;
    if (expression == nullptr) continue;
    if (std::unique_ptr<TABSIndexKeyFilter> filter = expression->CreateIndexKeyFilter(keyRef))
      filters.push_back(std::move(filter));
  }
  return filters;
}

bool RejectedByKey(const std::vector<std::unique_ptr<TABSIndexKeyFilter>>& filters, const uint8_t* key) {
  return std::any_of(filters.begin(), filters.end(),
                     [key](const std::unique_ptr<TABSIndexKeyFilter>& filter) { return filter->Rejects(key); });
}

}  // namespace

// What one scan works with and finds.
struct TABSTableData::TScanState {
  TScanState(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions, int32_t recordSize)
      : Cursor(cursor), Conditions(conditions), Record(recordSize) {}

  TABSCursorState& Cursor;
  TABSScanSearchConditionArray& Conditions;
  bool Forward = true;
  bool Fill = false;
  // The answer must lie beyond this record in the cursor's order.
  bool Positioned = false;
  TABSRecordID PositionID;
  const uint8_t* PositionRecord = nullptr;
  // The cursor's index, whose order the answer is nearest in; null for physical order.
  TABSBTreeRecordIndex* CursorIndex = nullptr;
  // The conditions the scan goes by; a scan honours them itself.
  const TABSScanSearchCondition* Lower = nullptr;
  const TABSScanSearchCondition* Upper = nullptr;
  // The scan runs in the cursor's order: the first record offered is the answer.
  bool StopAtFirst = false;
  TABSRecordBuffer Record;
  bool Found = false;
  TABSRecordID FoundID;
  uint8_t* FoundRecord = nullptr;
};

// ---- Conditions ----

bool TABSTableData::CollectConditions(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions,
                                      bool forward, TABSScanExpression* extraExpression,
                                      const TABSScanSearchCondition* keyCondition, bool positioned) {
  const int32_t indexID = cursor.CurrentIndexID;
  const int32_t recordSize = GetRecordBufferSize();
  if (keyCondition != nullptr) {
    if (indexID < 0) {
      throw EABSException(
          20258, "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    }
    TABSScanSearchCondition key(*keyCondition);
    key.IndexID = indexID;
    key.Expression = nullptr;
    conditions.AddCondition(key);
  }
  for (TABSScanExpression* expression : {extraExpression, cursor.FilterExpression(), cursor.ConditionExpression()})
    if (expression != nullptr) conditions.AddExpression(*expression);
  if (indexID < 0) return true;
  const auto addBound = [&](const TABSCursorRangeKey& bound, int32_t exclusiveType, int32_t inclusiveType) {
    if (!bound.IsSet()) return;
    if (int32_t(bound.Key.size()) < recordSize) {
      throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d", {indexID, conditions.Count()});
    }
    TABSScanSearchCondition condition;
    condition.ShareKeyBuffer(const_cast<uint8_t*>(bound.Key.data()), int32_t(bound.Key.size()));
    condition.ConditionType = uint8_t(bound.Exclusive ? exclusiveType : inclusiveType);
    condition.KeyColumnCount = bound.KeyColumnCount;
    condition.IndexID = indexID;
    conditions.AddCondition(condition);
  };
  addBound(cursor.RangeStart(), ictGreater, ictGreaterOrEqual);
  addBound(cursor.RangeEnd(), ictLess, ictLessOrEqual);
  if (cursor.DistinctColumnCount() > 0 && positioned) {
    // The next record seen must differ from the current one in the distinct columns.
    TABSScanSearchCondition position;
    position.AllocateKeyBuffer(recordSize);
    if (!ReadStoredRecord(cursor.SessionID(), cursor.RecordID, position.KeyBuffer)) return false;
    position.ConditionType = uint8_t(forward ? ictGreater : ictLess);
    position.KeyColumnCount = cursor.DistinctColumnCount();
    position.IndexID = indexID;
    conditions.AddCondition(position);
  }
  return true;
}

bool TABSTableData::MergeConditions(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions) {
  conditions.DeriveIndexConditions(IndexManager().IndexDefs(), FieldManager().FieldDefs(), cursor.SessionID());
  const int32_t recordSize = GetRecordBufferSize();
  std::vector<int32_t> indexIDs;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TABSScanSearchCondition& condition = conditions.Items(i);
    if (!condition.IsIndexCondition()) continue;
    // A key shorter than a record buffer would be read past its end.
    if (condition.KeyBuffer == nullptr || condition.KeyBufferSize < recordSize || condition.ConditionType < ictEqual ||
        condition.ConditionType > ictGreaterOrEqual) {
      throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d",
                          {condition.IndexID, conditions.Count()});
    }
    if (std::find(indexIDs.begin(), indexIDs.end(), condition.IndexID) == indexIDs.end())
      indexIDs.push_back(condition.IndexID);
  }
  for (int32_t indexID : indexIDs) {
    TABSBTreeRecordIndex& index = ConditionIndex(IndexManager(), indexID, 20058);
    std::vector<TABSScanSearchCondition*> members;
    TABSScanSearchCondition* lower = nullptr;
    TABSScanSearchCondition* upper = nullptr;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      TABSScanSearchCondition& condition = conditions.Items(i);
      if (condition.IndexID != indexID) continue;
      members.push_back(&condition);
      if (IsLowerBound(condition.ConditionType) && (!lower || StrictlyTighter(index, condition, *lower, true)))
        lower = &condition;
      if (IsUpperBound(condition.ConditionType) && (!upper || StrictlyTighter(index, condition, *upper, false)))
        upper = &condition;
    }
    if (lower && upper && lower != upper && EmptyRange(index, *lower, *upper)) return false;
    for (TABSScanSearchCondition* member : members) {
      if (member == lower || member == upper) continue;
      if (IsLowerBound(member->ConditionType)) HandOverLinks(*member, *lower);
      if (IsUpperBound(member->ConditionType)) HandOverLinks(*member, *upper);
      conditions.Delete(IndexOfCondition(conditions, member));
    }
  }
  return true;
}

TABSTableData::TAccessPath TABSTableData::ChooseAccessPath(TABSCursorState& cursor,
                                                           TABSScanSearchConditionArray& conditions, bool positioned) {
  std::vector<TAccessPath> candidates;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TABSScanSearchCondition& condition = conditions.Items(i);
    if (!condition.IsIndexCondition()) continue;
    auto found = std::find_if(candidates.begin(), candidates.end(),
                              [&](const TAccessPath& path) { return path.IndexID == condition.IndexID; });
    if (found == candidates.end()) {
      candidates.push_back({});
      found = candidates.end() - 1;
      found->IndexID = condition.IndexID;
    }
    if (condition.ConditionType == ictEqual) {
      if (found->Lower < 0) found->Lower = i;
      if (found->Upper < 0) found->Upper = i;
    } else if (IsLowerBound(condition.ConditionType)) {
      found->Lower = i;
    } else {
      found->Upper = i;
    }
  }
  if (candidates.empty()) return {};
  const TABSFieldDefs& fieldDefs = FieldManager().FieldDefs();

  // A unique key looked up by equality on all of its columns: one descent, one record,
  // and nothing to price (pricing alone would descend twice more).
  for (TAccessPath& candidate : candidates) {
    if (candidate.Lower < 0 || candidate.Lower != candidate.Upper) continue;
    const TABSIndexDef* indexDef = IndexManager().FindIndexDef(candidate.IndexID);
    if (indexDef == nullptr || indexDef->Columns.empty()) continue;
    const int32_t columns = int32_t(indexDef->Columns.size());
    if (ColumnCount(conditions.Items(candidate.Lower), columns) != columns) continue;
    const int32_t fieldNo = columns == 1 ? fieldDefs.IndexOf(indexDef->Columns[0].Name) : -1;
    const bool autoinc = fieldNo >= 0 && fieldDefs.Items(fieldNo).AdvancedType() >= aftAutoInc &&
                         fieldDefs.Items(fieldNo).AdvancedType() <= aftAutoIncCardinal;
    if (indexDef->Unique != 0 || indexDef->Primary != 0 || autoinc) {
      candidate.SingleLookup = true;
      return candidate;
    }
  }
  // Conditions on the cursor's own index only: scanning it answers in the cursor's order.
  if (candidates.size() == 1 && candidates[0].IndexID == cursor.CurrentIndexID) return candidates[0];

  // Price each index range in pages.
  const int32_t sessionID = cursor.SessionID();
  const int64_t recordCount = RecordManager().RecordCount();
  const double pageDataSize = FPageManager && FPageManager->PageDataSize() > 0 ? FPageManager->PageDataSize() : 4096.0;
  const double recordSize = fieldDefs.StoredRecordSize() > 0 ? fieldDefs.StoredRecordSize() : GetRecordBufferSize();
  TAccessPath best;
  double bestCost = std::numeric_limits<double>::max();
  for (const TAccessPath& candidate : candidates) {
    TABSBTreeRecordIndex& index = ConditionIndex(IndexManager(), candidate.IndexID, 20058);
    std::optional<TABSIndexScanCondition> lower;
    std::optional<TABSIndexScanCondition> upper;
    if (candidate.Lower >= 0) lower = ScanConditionOf(conditions.Items(candidate.Lower));
    if (candidate.Upper >= 0) upper = ScanConditionOf(conditions.Items(candidate.Upper));
    const double count = double(index.EstimateRangeCount(sessionID, lower ? &*lower : nullptr,
                                                         upper ? &*upper : nullptr, recordCount));
    const double indexCost = count * (index.KeyRef().NodeKeySize() + TABSRecordID::kSize) / pageDataSize;
    bool remaining = static_cast<bool>(cursor.FilterCallback());
    {
      TRangeUse use(conditions, candidate.Lower, candidate.Upper, false);
      for (int32_t i = 0; i < conditions.Count() && !remaining; ++i) {
        const TABSScanSearchCondition& condition = conditions.Items(i);
        remaining = condition.IsIndexCondition() ? (&condition != use.Lower() && &condition != use.Upper())
                                                 : !condition.SatisfiedByIndex;
      }
    }
    const bool ownIndex = candidate.IndexID == cursor.CurrentIndexID;
    double cost = indexCost;
    if (remaining || !ownIndex) cost += count * recordSize / pageDataSize;
    if (!ownIndex) cost += indexCost;
    if (cost < bestCost) {
      bestCost = cost;
      best = candidate;
    }
  }
  // On disk a scan reads whole pages of records in a row: it may be cheaper still.
  if (dynamic_cast<const TABSDiskTableData*>(this) != nullptr) {
    double fullCost;
    if (cursor.CurrentIndexID < 0) {
      const int64_t before =
          positioned ? RecordManager().GetApproximateRecordCount(sessionID, TABSRecordID{}, cursor.RecordID) : 0;
      fullCost = double(std::max<int64_t>(recordCount - before, 0)) * recordSize / pageDataSize;
    } else {
      fullCost = double(recordCount);
    }
    if (fullCost <= bestCost) return {};
  }
  return best;
}

// ---- Scans ----

// The records tested here come from the scan's own range (or from a table scan, which
// uses no index condition), so an expression skips the parts that range answers.
bool TABSTableData::PassesConditions(TScanState& state, const uint8_t* record) {
  for (int32_t i = 0; i < state.Conditions.Count(); ++i) {
    const TABSScanSearchCondition& condition = state.Conditions.Items(i);
    if (&condition == state.Lower || &condition == state.Upper) continue;
    if (condition.IsIndexCondition()) {
      TABSBTreeRecordIndex& index = ConditionIndex(IndexManager(), condition.IndexID, 20273);
      const int32_t order = index.CompareRecordKeys(record, condition.KeyBuffer,
                                                    ColumnCount(condition, IndexColumnCount(index)));
      if (!Satisfies(condition.ConditionType, order)) return false;
    } else if (condition.Expression != nullptr && !condition.Expression->IsTrueForRangeRecord(record)) {
      return false;
    }
  }
  const auto& callback = state.Cursor.FilterCallback();
  return !callback || callback(record);
}

bool TABSTableData::OfferRecord(TScanState& state, const TABSRecordID& recordID, const uint8_t* record) {
  TABSCursorState& cursor = state.Cursor;
  if (state.Fill) {
    const int64_t position = BitPosition(cursor, recordID, record);
    if (position >= 0) cursor.RecordBitmap.SetPosition(position, true);
    return true;
  }
  // The order of two records in the cursor's order: key, then record ID, in its index.
  const auto order = [&](const TABSRecordID& a, const uint8_t* recordA, const TABSRecordID& b,
                         const uint8_t* recordB) {
    if (state.CursorIndex == nullptr) return Sign(RecordManager().CompareRecordIds(a, b));
    const int32_t keys = Sign(state.CursorIndex->CompareRecordKeys(recordA, recordB, -1));
    return keys != 0 ? keys : Sign(CompareRecordIDs(a, b));
  };
  const int32_t ahead = state.Forward ? 1 : -1;
  if (state.Positioned && order(recordID, record, state.PositionID, state.PositionRecord) != ahead) return true;
  if (state.Found && order(recordID, record, state.FoundID, state.FoundRecord) != -ahead) return true;
  std::memcpy(state.FoundRecord, record, size_t(GetRecordBufferSize()));
  state.FoundID = recordID;
  state.Found = true;
  return !state.StopAtFirst;
}

bool TABSTableData::ScanTable(TScanState& state) {
  TABSCursorState& cursor = state.Cursor;
  // Physical order is the cursor's own: the first record that passes is the answer.
  const bool inCursorOrder = cursor.CurrentIndexID < 0 && !state.Fill;
  const bool forward = inCursorOrder ? state.Forward : true;
  state.StopAtFirst = inCursorOrder;
  TABSNavigationInfo navigation;
  navigation.Direction = forward ? TABSNavigationDirection::Forward : TABSNavigationDirection::Backward;
  navigation.RecordBuffer = state.Record.Data();
  if (inCursorOrder && state.Positioned) {
    navigation.RecordID = state.PositionID;
  } else {
    navigation.FromFirst = forward;
    navigation.FromLast = !forward;
  }
  TABSBaseRecordManager& records = RecordManager();
  for (;;) {
    records.GetRecord(cursor.SessionID(), navigation);
    if (navigation.Status != TABSNavigationStatus::Found) break;
    navigation.FromFirst = false;
    navigation.FromLast = false;
    if (PassesConditions(state, state.Record.Data()) && !OfferRecord(state, navigation.RecordID, state.Record.Data()))
      break;
  }
  return state.Found;
}

bool TABSTableData::ScanIndex(TScanState& state, const TAccessPath& path) {
  TABSCursorState& cursor = state.Cursor;
  const int32_t sessionID = cursor.SessionID();
  TABSBTreeRecordIndex& index = ConditionIndex(IndexManager(), path.IndexID, 20273);
  uint8_t* record = state.Record.Data();
  const auto readRecord = [&](const TABSRecordID& recordID) {
    if (!ReadStoredRecord(sessionID, recordID, record)) throw EABSException(20253, "Cannot retreive record for index");
  };
  if (path.SingleLookup) {
    const TABSIndexScanCondition key = ScanConditionOf(*state.Lower);
    TABSRecordID recordID;
    if (index.FindKey(sessionID, key, recordID)) {
      readRecord(recordID);
      if (PassesConditions(state, record)) OfferRecord(state, recordID, record);
    }
    return state.Found;
  }
  // Scanning the cursor's own index runs in the cursor's order, from its position on;
  // any other range is scanned whole for the record nearest in the cursor's order.
  const bool inCursorOrder = path.IndexID == cursor.CurrentIndexID && !state.Fill;
  const bool forward = inCursorOrder ? state.Forward : true;
  state.StopAtFirst = inCursorOrder;
  const TABSScanSearchCondition* startBound = forward ? state.Lower : state.Upper;
  const TABSScanSearchCondition* endBound = forward ? state.Upper : state.Lower;
  if (startBound == endBound) endBound = nullptr;
  std::optional<TABSIndexScanCondition> start;
  std::optional<TABSIndexScanCondition> end;
  if (startBound) start = ScanConditionOf(*startBound);
  if (endBound) end = ScanConditionOf(*endBound);

  TABSIndexPositionMark mark;
  bool restart = true;
  if (inCursorOrder && state.Positioned) {
    // Resume right after the cursor's record instead of at the range's start, unless the
    // start lies further on; the step from the record's entry needs no second search.
    TABSKeyPath position;
    const TABSIndexPositionCache& last = cursor.SearchPosition;
    bool atRecord = last.IndexID == path.IndexID && last.RecordID == state.PositionID &&
                    index.IsPathOf(sessionID, last.Path, state.PositionID);
    if (atRecord) {
      position = last.Path;
    } else {
      atRecord = index.FindRecordPosition(sessionID, state.PositionID, position, state.PositionRecord);
    }
    if (atRecord) {
      bool startAhead = false;
      if (start) {
        TABSKeyPath boundary;
        if (!index.FindBoundary(sessionID, forward, *start, boundary)) return false;
        const int32_t order = TABSKeyPath::Compare(boundary, position);
        startAhead = forward ? order > 0 : order < 0;
      }
      if (!startAhead) {
        const TABSIndexScanCondition* last = end ? &*end : nullptr;
        if (!last && start) {
          const int32_t direction = index.ConditionDirection(start->ConditionType);
          if (forward ? direction >= 0 : direction <= 0) last = &*start;
        }
        mark.Started = true;
        mark.Forward = forward;
        mark.Current = position;
        if (last) {
          mark.HasEnd = index.FindBoundary(sessionID, !forward, *last, mark.End);
          if (!mark.HasEnd) return false;
        }
        restart = false;
      }
    }
  }
  // The records need not be read when nothing remains to test and the bit position
  // does not depend on them.
  bool needRecords = !state.Fill || static_cast<bool>(cursor.FilterCallback()) ||
                     (cursor.RecordBitmap.IndexOrdered && path.IndexID != cursor.CurrentIndexID);
  for (int32_t i = 0; i < state.Conditions.Count() && !needRecords; ++i) {
    const TABSScanSearchCondition* condition = &state.Conditions.Items(i);
    needRecords = condition != state.Lower && condition != state.Upper;
  }
  // Filling the cursor's own index order: the bit positions follow the scan's steps.
  const bool countPositions = state.Fill && cursor.RecordBitmap.IndexOrdered && path.IndexID == cursor.CurrentIndexID;
  // Records read at random cost far more than the keys the scan walks anyway: an entry
  // whose key already fails an expression is passed over without its record.
  const std::vector<std::unique_ptr<TABSIndexKeyFilter>> keyFilters =
      needRecords ? KeyFilters(state.Conditions, index.KeyRef()) : std::vector<std::unique_ptr<TABSIndexKeyFilter>>{};
  TABSKeyBuffer key(index.KeyRef().NodeKeySize());
  uint8_t* const keyOut = keyFilters.empty() ? nullptr : key.Data();
  // Entries judged by their keys are read one after the other from the same leaf, which
  // the scan then keeps pinned instead of fetching it for each. Not while a filter
  // callback runs code of its own between the steps.
  TABSBTreeLeafHold leafHold;
  TABSBTreeLeafHold* const hold = keyOut != nullptr && !cursor.FilterCallback() ? &leafHold : nullptr;
  int64_t position = -1;
  TABSRecordID recordID;
  while (index.ScanRange(sessionID, restart, mark, recordID, start ? &*start : nullptr, end ? &*end : nullptr,
                         forward, keyOut, hold)) {
    restart = false;
    const bool rejected = keyOut != nullptr && RejectedByKey(keyFilters, keyOut);
    const bool read = needRecords && !rejected;
    if (read) readRecord(recordID);
    if (countPositions) position = position < 0 ? BitPosition(cursor, recordID, read ? record : nullptr) : position + 1;
    if (rejected || (read && !PassesConditions(state, record))) continue;
    if (countPositions) {
      if (position >= 0) cursor.RecordBitmap.SetPosition(position, true);
      continue;
    }
    if (!OfferRecord(state, recordID, needRecords ? record : nullptr)) {
      if (inCursorOrder) {
        cursor.SearchPosition.IndexID = path.IndexID;
        cursor.SearchPosition.RecordID = recordID;
        cursor.SearchPosition.Path = mark.Current;
      }
      break;
    }
  }
  return state.Found;
}

// ---- Search ----

bool TABSTableData::BitmapCurrent(const TABSCursorState& cursor) const {
  const TABSRecordBitmap& bitmap = cursor.RecordBitmap;
  return bitmap.TableData == this && bitmap.OrderIndexID == cursor.CurrentIndexID && !bitmap.IsStale();
}

int64_t TABSTableData::BitPosition(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record) {
  if (cursor.CurrentIndexID < 0) return RecordIDToPosition(recordID);
  const int64_t recNo = IndexManager().GetIndex(cursor.CurrentIndexID).GetRecNo(cursor.SessionID(), recordID, record);
  return recNo > 0 ? recNo - 1 : -1;
}

TABSRecordID TABSTableData::RecordAtBitPosition(TABSCursorState& cursor, int64_t position) {
  if (cursor.CurrentIndexID < 0) return PositionToRecordID(position);
  TABSRecordID recordID;
  IndexManager().GetIndex(cursor.CurrentIndexID).SetRecNo(cursor.SessionID(), recordID, position + 1);
  return recordID;
}

bool TABSTableData::SearchBitmap(TABSCursorState& cursor, TSearchRequest& request, uint8_t* record) {
  const TABSBitsArray& bits = cursor.RecordBitmap.Bits;
  const bool forward = request.Forward;
  request.ThroughBitmap = true;
  int32_t next;
  if (request.FromStart || (forward ? cursor.IsBOF : cursor.IsEOF)) {
    next = bits.FindFirst(forward);
  } else if (forward ? cursor.IsEOF : cursor.IsBOF) {
    return false;
  } else {
    const int64_t position = BitPosition(cursor, cursor.RecordID, nullptr);
    if (position < 0) {
      request.PositionLost = true;
      return false;
    }
    next = bits.FindNext(int32_t(std::min<int64_t>(position, std::numeric_limits<int32_t>::max())), forward);
  }
  if (next < 0) return false;
  const TABSRecordID recordID = RecordAtBitPosition(cursor, next);
  if (!ReadStoredRecord(cursor.SessionID(), recordID, record)) return false;
  request.Found = recordID;
  return true;
}

bool TABSTableData::Search(TABSCursorState& cursor, TSearchRequest& request, uint8_t* record) {
  const int32_t sessionID = cursor.SessionID();
  TABSRecordBitmap& bitmap = cursor.RecordBitmap;
  const bool plain = request.ExtraExpression == nullptr && request.KeyCondition == nullptr;
  if (request.FillBitmap) {
    bitmap.Reset(*this, cursor.CurrentIndexID, RecordManager().ChangeCount());
  } else if (plain && bitmap.Active && BitmapCurrent(cursor)) {
    return SearchBitmap(cursor, request, record);
  }
  const bool fromStart = request.FromStart || request.FillBitmap;
  if (!fromStart && (request.Forward ? cursor.IsEOF : cursor.IsBOF)) return false;
  const bool positioned = !fromStart && !(request.Forward ? cursor.IsBOF : cursor.IsEOF);

  TABSScanSearchConditionArray conditions;
  if (!CollectConditions(cursor, conditions, request.Forward, request.ExtraExpression, request.KeyCondition,
                         positioned)) {
    request.PositionLost = true;
    return false;
  }
  const auto finishFill = [&] {
    if (!request.FillBitmap) return;
    bitmap.Active = true;
    if (cursor.DistinctColumnCount() > 0 && bitmap.IndexOrdered) {
      IndexManager().GetIndex(cursor.CurrentIndexID).RemoveDuplicates(sessionID, bitmap, cursor.DistinctColumnCount());
    }
  };
  if (!MergeConditions(cursor, conditions)) {
    finishFill();
    return false;
  }
  if (request.FillBitmap) {
    // Sized only now: conditions that admit nothing read no page at all.
    const int64_t size = cursor.CurrentIndexID >= 0 ? RecordManager().RecordCount() : GetPositionBound(sessionID);
    if (size >= std::numeric_limits<int32_t>::max()) {
      throw EABSException(10429, "Invalid bit no = %d, number of bits = %d", {size, bitmap.Bits.BitCount()});
    }
    bitmap.Bits.SetSize(int32_t(std::max<int64_t>(size, 0)));
  }
  TAccessPath path = ChooseAccessPath(cursor, conditions, positioned);
  // With no index range to use, reading in the cursor's order walks the cursor's index
  // from its place and stops at the first record that passes; a table scan would read
  // every record at every step to find the one nearest in that order. Filling a bitmap
  // reads everything anyway, and a table scan does so in storage order.
  if (path.IndexID < 0 && cursor.CurrentIndexID >= 0 && !request.FillBitmap) path.IndexID = cursor.CurrentIndexID;

  TScanState state(cursor, conditions, GetRecordBufferSize());
  state.Forward = request.Forward;
  state.Fill = request.FillBitmap;
  state.FoundRecord = record;
  TABSRecordBuffer positionRecord(GetRecordBufferSize());
  if (positioned) {
    state.Positioned = true;
    state.PositionID = cursor.RecordID;
    if (cursor.CurrentIndexID >= 0) {
      state.CursorIndex = &IndexManager().GetIndex(cursor.CurrentIndexID);
      // A record deleted meanwhile still has its place in the order: its key as the
      // cursor last read it.
      if (ReadStoredRecord(sessionID, cursor.RecordID, positionRecord.Data())) {
        state.PositionRecord = positionRecord.Data();
      } else if (cursor.RecordBuffer != nullptr) {
        state.PositionRecord = cursor.RecordBuffer;
      } else {
        request.PositionLost = true;
        return false;
      }
    }
  } else if (cursor.CurrentIndexID >= 0) {
    state.CursorIndex = &IndexManager().GetIndex(cursor.CurrentIndexID);
  }
  bool found;
  {
    TRangeUse use(conditions, path.Lower, path.Upper, true);
    state.Lower = use.Lower();
    state.Upper = use.Upper();
    found = path.IndexID < 0 ? ScanTable(state) : ScanIndex(state, path);
  }
  if (request.FillBitmap) {
    finishFill();
    return bitmap.Bits.SetCount() > 0;
  }
  if (found) request.Found = state.FoundID;
  return found;
}

void TABSTableData::RefreshBitmap(TABSCursorState& cursor) {
  if (cursor.RecordBitmap.Active && BitmapCurrent(cursor)) return;
  TSearchRequest request;
  request.FillBitmap = true;
  TABSRecordBuffer scratch(GetRecordBufferSize());
  Search(cursor, request, scratch.Data());
}

// ---- Cursor operations ----

bool TABSTableData::RecordPassesCursor(TABSCursorState& cursor, const uint8_t* record) {
  if (cursor.CurrentIndexID >= 0 && (cursor.RangeStart().IsSet() || cursor.RangeEnd().IsSet())) {
    TABSBTreeRecordIndex& index = IndexManager().GetIndex(cursor.CurrentIndexID);
    const int32_t recordSize = GetRecordBufferSize();
    const auto order = [&](const TABSCursorRangeKey& bound) {
      if (int32_t(bound.Key.size()) < recordSize) {
        throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d", {cursor.CurrentIndexID, 0});
      }
      return index.CompareRecordKeys(record, bound.Key.data(), bound.KeyColumnCount <= 0 ? -1 : bound.KeyColumnCount);
    };
    const TABSCursorRangeKey& start = cursor.RangeStart();
    if (start.IsSet() && !Satisfies(start.Exclusive ? ictGreater : ictGreaterOrEqual, order(start))) return false;
    const TABSCursorRangeKey& end = cursor.RangeEnd();
    if (end.IsSet() && !Satisfies(end.Exclusive ? ictLess : ictLessOrEqual, order(end))) return false;
  }
  for (TABSScanExpression* expression : {cursor.FilterExpression(), cursor.ConditionExpression()})
    if (expression != nullptr && !expression->IsTrueForRecord(record)) return false;
  const auto& callback = cursor.FilterCallback();
  return !callback || callback(record);
}

int32_t TABSTableData::GetNextRecord(TABSCursorState& cursor, TABSGetRecordMode mode) {
  uint8_t* buffer = CheckedRecordBuffer(cursor);
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  if (RecordManager().RecordCount() == 0) {
    cursor.IsBOF = false;
    cursor.IsEOF = true;
    return grEOF;
  }
  const auto take = [&](int32_t result, const TABSRecordID& recordID) {
    cursor.IsBOF = result == grBOF;
    cursor.IsEOF = result == grEOF;
    if (result == grOK) cursor.RecordID = recordID;
    return result;
  };
  if (mode != grmCurrent && cursor.HasConditions()) {
    const bool forward = mode == grmNext;
    TSearchRequest request;
    request.Forward = forward;
    TABSRecordBuffer found(GetRecordBufferSize());
    if (!Search(cursor, request, found.Data())) {
      if (request.PositionLost) return grNotFound;
      return take(forward ? grEOF : grBOF, cursor.RecordID);
    }
    if (!forward && cursor.DistinctColumnCount() > 0 && !request.ThroughBitmap) {
      // Reading backward lands on the last record of a run; the run is seen through its
      // first record that passes, as reading forward sees it.
      TABSScanSearchCondition runKey;
      runKey.ShareKeyBuffer(found.Data(), GetRecordBufferSize());
      runKey.ConditionType = ictEqual;
      runKey.KeyColumnCount = cursor.DistinctColumnCount();
      TSearchRequest first;
      first.FromStart = true;
      first.KeyCondition = &runKey;
      TABSRecordBuffer firstRecord(GetRecordBufferSize());
      if (Search(cursor, first, firstRecord.Data())) {
        request.Found = first.Found;
        std::memcpy(found.Data(), firstRecord.Data(), size_t(GetRecordBufferSize()));
      }
    }
    std::memcpy(buffer, found.Data(), size_t(GetRecordBufferSize()));
    return take(grOK, request.Found);
  }
  if (mode == grmCurrent) {
    if (cursor.IsBOF) return grBOF;
    if (cursor.IsEOF) return grEOF;
    if (!ReadStoredRecord(sessionID, cursor.RecordID, buffer)) return grNotFound;
    return RecordPassesCursor(cursor, buffer) ? int32_t(grOK) : int32_t(grNotFound);
  }
  if (cursor.CurrentIndexID >= 0) {
    // The index finds the record's place by its key: the buffer must hold it as stored.
    if (!cursor.IsBOF && !cursor.IsEOF && !ReadStoredRecord(sessionID, cursor.RecordID, buffer)) return grNotFound;
    TABSIndexRecordRequest request;
    request.Mode = mode;
    request.IndexID = cursor.CurrentIndexID;
    request.RecordID = cursor.RecordID;
    request.RecordBuffer = buffer;
    request.IsBOF = cursor.IsBOF;
    request.IsEOF = cursor.IsEOF;
    IndexManager().GetRecordThroughIndex(sessionID, request, RecordManager().ChangeCount(), nullptr);
    if (request.Result == grNotFound) return grNotFound;
    return take(request.Result, request.RecordID);
  }
  TABSNavigationInfo navigation;
  navigation.RecordID = cursor.RecordID;
  navigation.RecordBuffer = buffer;
  if (mode == grmNext) {
    if (cursor.IsEOF) return grEOF;
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = cursor.IsBOF;
  } else {
    if (cursor.IsBOF) return grBOF;
    navigation.Direction = TABSNavigationDirection::Backward;
    navigation.FromLast = cursor.IsEOF;
  }
  RecordManager().GetRecord(sessionID, navigation);
  switch (navigation.Status) {
    case TABSNavigationStatus::Found:
      return take(grOK, navigation.RecordID);
    case TABSNavigationStatus::BeforeFirst:
      return take(grBOF, navigation.RecordID);
    case TABSNavigationStatus::AfterLast:
      return take(grEOF, navigation.RecordID);
    case TABSNavigationStatus::NotFound:
      break;
  }
  return grNotFound;
}

bool TABSTableData::LocateRecord(TABSCursorState& cursor, TABSScanExpression& condition) {
  uint8_t* buffer = CheckedRecordBuffer(cursor);
  auto lock = LockGuard();
  if (RecordManager().RecordCount() == 0) return false;
  TSearchRequest request;
  request.FromStart = true;
  request.ExtraExpression = &condition;
  TABSRecordBuffer found(GetRecordBufferSize());
  if (!Search(cursor, request, found.Data())) return false;
  std::memcpy(buffer, found.Data(), size_t(GetRecordBufferSize()));
  cursor.RecordID = request.Found;
  cursor.IsBOF = false;
  cursor.IsEOF = false;
  return true;
}

bool TABSTableData::FindKey(TABSCursorState& cursor, int32_t conditionType) {
  if (cursor.CurrentIndexID < 0) {
    throw EABSException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
  }
  uint8_t* buffer = CheckedRecordBuffer(cursor);
  auto lock = LockGuard();
  const int32_t recordSize = GetRecordBufferSize();
  if (int32_t(cursor.SearchKey.size()) < recordSize || conditionType < ictEqual ||
      conditionType > ictGreaterOrEqual) {
    throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d", {cursor.CurrentIndexID, 0});
  }
  if (RecordManager().RecordCount() == 0) return false;
  TABSScanSearchCondition key;
  key.ShareKeyBuffer(cursor.SearchKey.data(), recordSize);
  key.ConditionType = uint8_t(conditionType);
  key.KeyColumnCount = cursor.SearchKeyColumnCount;
  key.IndexID = cursor.CurrentIndexID;
  TSearchRequest request;
  request.FromStart = true;
  request.KeyCondition = &key;
  TABSRecordBuffer found(recordSize);
  if (!Search(cursor, request, found.Data())) return false;
  std::memcpy(buffer, found.Data(), size_t(recordSize));
  cursor.RecordID = request.Found;
  cursor.IsBOF = false;
  cursor.IsEOF = false;
  return true;
}

int64_t TABSTableData::GetCursorRecordCount(TABSCursorState& cursor) {
  if (!cursor.HasConditions()) return GetRecordCountForCursor(cursor);
  auto lock = LockGuard();
  RefreshBitmap(cursor);
  return cursor.RecordBitmap.Bits.SetCount();
}

int64_t TABSTableData::GetRecNo(TABSCursorState& cursor) {
  if (cursor.IsBOF || cursor.IsEOF) return -1;
  auto lock = LockGuard();
  if (RecordManager().RecordCount() == 0) return -1;
  if (cursor.HasConditions()) {
    RefreshBitmap(cursor);
    const int64_t position = BitPosition(cursor, cursor.RecordID, nullptr);
    if (!cursor.RecordBitmap.IsSet(position)) return -1;
    return int64_t{cursor.RecordBitmap.Bits.Rank(int32_t(position))} + 1;
  }
  if (cursor.CurrentIndexID >= 0) {
    return IndexManager().GetIndex(cursor.CurrentIndexID).GetRecNo(cursor.SessionID(), cursor.RecordID, nullptr);
  }
  // Physical record numbers count from 0.
  return GetRecNoPhysical(cursor) + 1;
}

void TABSTableData::SetRecNo(TABSCursorState& cursor, int64_t recNo) {
  auto lock = LockGuard();
  const int64_t count = GetCursorRecordCount(cursor);
  if (count <= 0) return;
  const int64_t number = std::clamp<int64_t>(recNo, 1, count);
  TABSRecordID recordID;
  if (cursor.HasConditions()) {
    recordID = RecordAtBitPosition(cursor, cursor.RecordBitmap.Bits.Select(int32_t(number - 1)));
  } else if (cursor.CurrentIndexID >= 0) {
    IndexManager().GetIndex(cursor.CurrentIndexID).SetRecNo(cursor.SessionID(), recordID, number);
  } else {
    SetRecNoPhysical(cursor, number - 1);
    cursor.IsBOF = false;
    cursor.IsEOF = false;
    return;
  }
  cursor.RecordID = recordID;
  cursor.IsBOF = false;
  cursor.IsEOF = false;
}

// ---- Keeping the cursor's bitmap in step with its own changes ----

TABSTableData::TBitmapChange TABSTableData::BeginBitmapChange(TABSCursorState& cursor, const TABSRecordID* recordID,
                                                              const uint8_t* oldRecord) {
  TBitmapChange change;
  if (!cursor.RecordBitmap.Active || !BitmapCurrent(cursor)) return change;
  // A change can split or join runs of equal keys: distinct results are found anew.
  if (cursor.DistinctColumnCount() > 0) {
    cursor.ConditionsChanged();
    return change;
  }
  change.Tracked = true;
  if (recordID != nullptr) change.OldPosition = BitPosition(cursor, *recordID, oldRecord);
  return change;
}

void TABSTableData::EndBitmapChange(TABSCursorState& cursor, const TBitmapChange& change, const TABSRecordID* recordID,
                                   const uint8_t* newRecord) {
  if (!change.Tracked) return;
  TABSRecordBitmap& bitmap = cursor.RecordBitmap;
  try {
    if (bitmap.IndexOrdered) {
      // Every later index position moves with the entry: bits are taken out and put in.
      if (change.OldPosition >= 0 && change.OldPosition < bitmap.Bits.BitCount())
        bitmap.Bits.DeleteBit(int32_t(change.OldPosition));
      if (newRecord != nullptr) {
        const int64_t position = BitPosition(cursor, *recordID, newRecord);
        if (position >= 0) {
          bitmap.Bits.InsertBit(int32_t(std::min<int64_t>(position, bitmap.Bits.BitCount())),
                                RecordPassesCursor(cursor, newRecord));
        }
      }
    } else {
      if (change.OldPosition >= 0) bitmap.SetPosition(change.OldPosition, false);
      if (newRecord != nullptr) bitmap.SetPosition(RecordIDToPosition(*recordID), RecordPassesCursor(cursor, newRecord));
    }
    bitmap.Restamp();
  } catch (const EABSException&) {
    // The change itself is done; a bitmap that could not follow it is found anew.
    cursor.ConditionsChanged();
  }
}
