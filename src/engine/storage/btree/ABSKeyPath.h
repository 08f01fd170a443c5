// The position of one entry in a B-tree: for each level from the root down, the page,
// the entry number in it and that page's entry count. Navigation (next, prior), range
// scans, position caches of cursors and range estimates all work on key paths; a path is
// valid only until its tree changes.
//
// A path holds at most 32 levels. Pushing a 33rd level, or a page that already stands on
// the path, means the tree's links loop back: that is reported as a corrupt index
// (20032) instead of descending forever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TABSKeyPathLevel {
  int32_t PageNo = -1;
  int32_t EntryNo = -1;
  int32_t EntryCount = 0;
};

class TABSKeyPath {
 public:
  static constexpr int32_t kMaxLevels = 32;

  void Clear() noexcept {
    FLevelCount = 0;
    CurrentLevel = 0;
  }
  bool IsEmpty() const noexcept { return FLevelCount == 0; }
  int32_t LevelCount() const noexcept { return FLevelCount; }
  TABSKeyPathLevel& Level(int32_t i) noexcept { return FLevels[size_t(i)]; }
  const TABSKeyPathLevel& Level(int32_t i) const noexcept { return FLevels[size_t(i)]; }
  TABSKeyPathLevel& Leaf() noexcept { return FLevels[size_t(FLevelCount - 1)]; }
  const TABSKeyPathLevel& Leaf() const noexcept { return FLevels[size_t(FLevelCount - 1)]; }

  // Appends a level below the current deepest one. 20032 when the path is full or the
  // page is already on it.
  void Push(int32_t pageNo, int32_t entryNo, int32_t entryCount);
  // Keeps the first `levelCount` levels.
  void Truncate(int32_t levelCount) noexcept;
  // True when the page stands on one of the first `levelCount` levels.
  bool Contains(int32_t pageNo, int32_t levelCount) const noexcept;

  // -1, 0, 1 by entry numbers level by level from the root. 20051 for paths of different
  // depth, 20052 when they name different pages on a level before they differ.
  static int32_t Compare(const TABSKeyPath& a, const TABSKeyPath& b);

  // Fractional position in [0, 1): Σ entryNo × (product of the deeper entry counts),
  // divided by the product of all entry counts.
  double Position() const noexcept;
  // An approximate record number from entry numbers alone: Σ (entryNo + 1) × fanout^h,
  // h counted from the leaves (0 at the leaf level).
  int64_t ApproximateRecNo(int32_t fanout) const noexcept;
  // The inverse: entry numbers as the base-fanout digits of recNo over levelCount levels
  // (pages are not named; GetRecordIDAtPath follows such a path from the root).
  static TABSKeyPath FromApproximateRecNo(int64_t recNo, int32_t fanout, int32_t levelCount) noexcept;

  // The level being filled while descending.
  int32_t CurrentLevel = 0;

 private:
  std::array<TABSKeyPathLevel, kMaxLevels> FLevels{};
  int32_t FLevelCount = 0;
};
