// A growable array of bits that always knows how many of them are set, with rank and
// select: the storage of a cursor's record bitmap (TABSRecordBitmap), where bit n stands
// for the record at position n (a physical position or a position in an index). Record
// counts, record numbers and navigation under filters become Rank, Select and FindNext
// over this array, all served by a 256-entry table of the set bits of each byte value.
//
// Bit n is bit (n mod 8) of byte (n div 8), least significant first; bits past BitCount in
// the last byte are always zero, so whole-byte counting never sees them.
#pragma once

#include <cstdint>
#include <vector>

class TABSStream;

class TABSBitsArray {
 public:
  TABSBitsArray() = default;

  int32_t BitCount() const { return FBitCount; }
  int32_t SetCount() const { return FSetCount; }

  // Grows with zero bits; shrinking drops the bits past n and recounts. 10429 for a
  // negative size.
  void SetSize(int32_t n);
  // 10394 for n outside 0 .. BitCount - 1.
  bool GetBit(int32_t n) const;
  // 10395 for n outside 0 .. BitCount - 1.
  void SetBit(int32_t n, bool value);
  // Opens a new bit at n (0 .. BitCount), moving the bits from n on up by one; and the
  // reverse, dropping bit n. Index-ordered bitmaps follow index inserts and deletes with
  // these, since every later index position moves. 10429 outside the range.
  void InsertBit(int32_t n, bool value);
  void DeleteBit(int32_t n);
  // Every bit 1.
  void SetAll();
  void ClearAll();
  // Recounts the set bits (SetCount is kept current by every change; this checks it).
  int32_t CountSet() const;
  // Set bits before position n (0 .. BitCount); n itself when every bit is set.
  int32_t Rank(int32_t n) const;
  // Position of the k-th set bit (0-based); k itself when every bit is set. 10428 for k
  // outside 0 .. SetCount - 1.
  int32_t Select(int32_t k) const;
  // The nearest set bit after `from` (forward) or before it (backward); -1 for none.
  // `from` may lie outside the array: -1 searches forward from the start, BitCount
  // backward from the end.
  int32_t FindNext(int32_t from, bool forward) const;
  // The first (forward) or last set bit; -1 for none.
  int32_t FindFirst(bool forward) const;

  // int32 BitCount, int32 SetCount, then the buffer. Loading checks the sizes against
  // the stream before allocating, and recounts rather than trusting the stored count.
  void SaveToStream(TABSStream& stream) const;
  void LoadFromStream(TABSStream& stream);

 private:
  bool AllSet() const { return FSetCount == FBitCount; }
  // Zeroes the bits past BitCount in the last byte.
  void ClearTail();

  int32_t FBitCount = 0;
  int32_t FSetCount = 0;
  std::vector<uint8_t> FBytes;
};
