// The record bitmap: staleness against the table's change counter (never filled, filled,
// changed behind it, re-stamped), bit positions by physical position or by index position
// as duplicate removal asks for them, growth for positions past the end, and the guard
// against a bitmap without its table.
#include "engine/storage/search/ABSRecordBitmap.h"

#include <gtest/gtest.h>

#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/TableDataTestSupport.h"

namespace {

using table_test::TableDataTest;

class RecordBitmapTest : public TableDataTest {};

TEST_F(RecordBitmapTest, StaleUntilFilledAndAgainAfterAnyChange) {
  TABSRecordBitmap bitmap;
  ExpectABSError(10425, [&] { bitmap.Restamp(); }, "Nil pointer occured - Native error: 10425");
  bitmap.TableData = &FTable;
  EXPECT_TRUE(bitmap.IsStale());
  bitmap.Reset(FTable, -1, FTable.RecordManager().ChangeCount());
  EXPECT_FALSE(bitmap.IsStale());
  EXPECT_FALSE(bitmap.Active);
  Insert(Row(1));
  EXPECT_TRUE(bitmap.IsStale());
  bitmap.Restamp();
  EXPECT_FALSE(bitmap.IsStale());
  bitmap.Invalidate();
  EXPECT_TRUE(bitmap.IsStale());
}

TEST_F(RecordBitmapTest, RecordsMapToPhysicalOrIndexPositions) {
  const TABSRecordID first = Insert(Row(1));
  const TABSRecordID second = Insert(Row(2));
  TABSRecordBitmap bitmap;
  bitmap.Reset(FTable, -1, FTable.RecordManager().ChangeCount());
  bitmap.SetPosition(FTable.RecordIDToPosition(second), true);
  EXPECT_TRUE(bitmap.IsRecordSet(0, second));
  EXPECT_FALSE(bitmap.IsRecordSet(1, first));
  bitmap.ClearRecord(0, second);
  EXPECT_EQ(bitmap.Bits.SetCount(), 0);

  // Index order: the index position names the bit, whatever the record.
  bitmap.Reset(FTable, 7, FTable.RecordManager().ChangeCount());
  EXPECT_TRUE(bitmap.IndexOrdered);
  bitmap.SetPosition(40, true);
  EXPECT_EQ(bitmap.Bits.BitCount(), 41);
  EXPECT_TRUE(bitmap.IsRecordSet(40, first));
  EXPECT_FALSE(bitmap.IsRecordSet(39, second));
  // Positions past the end read as clear and clearing them changes nothing.
  EXPECT_FALSE(bitmap.IsSet(1000));
  EXPECT_FALSE(bitmap.IsSet(-1));
  bitmap.SetPosition(1000, false);
  EXPECT_EQ(bitmap.Bits.BitCount(), 41);
  ExpectABSError(10429, [&] { bitmap.SetPosition(-5, true); });
}

}  // namespace
