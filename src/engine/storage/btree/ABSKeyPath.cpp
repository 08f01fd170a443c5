// Key path bookkeeping and the position arithmetic behind range estimates.
#include "engine/storage/btree/ABSKeyPath.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

// A page already on the path means a link loop, and a path at kMaxLevels is full; both fail with
// 20032 before the level is stored. The new level becomes CurrentLevel.
void TABSKeyPath::Push(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
  if (FLevelCount >= kMaxLevels || Contains(pageNo, FLevelCount)) {
    throw EABSException(20032, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d", {pageNo, entryNo});
  }
  FLevels[size_t(FLevelCount)] = {pageNo, entryNo, entryCount};
  ++FLevelCount;
  CurrentLevel = FLevelCount - 1;
}

void TABSKeyPath::Truncate(int32_t levelCount) noexcept {
  // The count is clamped, so this can only shorten the path; on an empty path CurrentLevel stays
  // 0.
  FLevelCount = std::clamp(levelCount, 0, FLevelCount);
  CurrentLevel = std::max(0, FLevelCount - 1);
}

bool TABSKeyPath::Contains(int32_t pageNo, int32_t levelCount) const noexcept {
  for (int32_t i = 0; i < levelCount && i < FLevelCount; ++i) {
    if (FLevels[size_t(i)].PageNo == pageNo) return true;
  }
  return false;
}

// Paths of different depths, or through different pages at one level, cannot be ordered (20051,
// 20052). Otherwise the first EntryNo that differs, from the root down, decides.
int32_t TABSKeyPath::Compare(const TABSKeyPath& a, const TABSKeyPath& b) {
  if (a.FLevelCount != b.FLevelCount) throw EABSException(20051, "Invalid index key path");
  for (int32_t i = 0; i < a.FLevelCount; ++i) {
    const TABSKeyPathLevel& x = a.FLevels[size_t(i)];
    const TABSKeyPathLevel& y = b.FLevels[size_t(i)];
    if (x.PageNo != y.PageNo) throw EABSException(20052, "Invalid index key path");
    if (x.EntryNo != y.EntryNo) return x.EntryNo < y.EntryNo ? -1 : 1;
  }
  return 0;
}

// Gives a fraction in [0,1): root entry 1 of 4, then entry 2 of 5, gives 1/4 + 2/20 = 0.35. It
// stops at a level with no entry count.
double TABSKeyPath::Position() const noexcept {
  double position = 0;
  double scale = 1;
  for (int32_t i = 0; i < FLevelCount; ++i) {
    const TABSKeyPathLevel& level = FLevels[size_t(i)];
    if (level.EntryCount <= 0) break;
    scale /= double(level.EntryCount);
    position += double(std::clamp(level.EntryNo, 0, level.EntryCount - 1)) * scale;
  }
  return position;
}

// Treats every page as full: with fanout 10, root entry 1 and leaf entry 3 give (3+1)*1 + (1+1)*10
// = 24.
int64_t TABSKeyPath::ApproximateRecNo(int32_t fanout) const noexcept {
  int64_t result = 0;
  int64_t weight = 1;
  for (int32_t i = FLevelCount - 1; i >= 0; --i) {
    result += int64_t(FLevels[size_t(i)].EntryNo + 1) * weight;
    weight *= std::max(fanout, 1);
  }
  return result;
}

TABSKeyPath TABSKeyPath::FromApproximateRecNo(int64_t recNo, int32_t fanout, int32_t levelCount) noexcept {
  // ApproximateRecNo writes (entryNo + 1) as digits 1..fanout: bijective base-fanout
  // numeration, whose digits this takes apart again from the leaf level up.
  TABSKeyPath path;
  const int64_t base = std::max(fanout, 1);
  path.FLevelCount = std::clamp(levelCount, 0, kMaxLevels);
  int64_t rest = std::max<int64_t>(recNo, 0);
  for (int32_t i = path.FLevelCount - 1; i >= 0; --i) {
    int64_t digit = 1;
    if (rest > 0) {
      // For 24 with base 10: digit 4, rest 2; then digit 2, rest 0, giving entries 3 and 1. A
      // level reached with rest 0 gets entry 0, and a rest left over above the top level is
      // dropped.
      digit = (rest - 1) % base + 1;
      rest = (rest - digit) / base;
    }
    // PageNo is -1 because no page is known, and EntryCount is taken as the fanout.
    path.FLevels[size_t(i)] = {-1, int32_t(digit - 1), int32_t(base)};
  }
  return path;
}
