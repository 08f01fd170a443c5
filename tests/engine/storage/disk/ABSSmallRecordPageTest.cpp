// The record page layout: how many records a page holds, where the bitmap bits and the
// slots lie, the bitmap walks against a plain model (stray bits past the last slot
// included), a full page, slot counts that do not fit, and the record page check.
#include "engine/storage/disk/ABSSmallRecordPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "support/RaisedCode.h"

namespace {

// Session 0 is the session used to add the fixture's page.
constexpr int32_t kSession = 0;
constexpr int32_t kDataSize = InMemoryPageManager::kPageSize - kABSPageHeaderSize;  // 216
constexpr int32_t kRecordSize = 10;
constexpr int32_t kRecords = 21;  // trunc(215 / 10.125)

TEST(SmallRecordPageLayoutTest, RecordsPerPage) {
  struct Case {
    int32_t DataSize;
    int32_t RecordSize;
    int32_t Records;  // 0: too large
  };
  // With 8072 bytes, a record of 8070 still fits once (8071 / 8070.125), while 8071 does not. A
  // record size of 0 is refused even though the formula would give 64568.
  const Case cases[] = {
      {kDataSize, kRecordSize, kRecords}, {8072, 8000, 1}, {8072, 8070, 1}, {8072, 8071, 0},
      {4056, 100, 40},                    {8072, 1, 7174}, {2, 1, 0},       {8072, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "D=" << c.DataSize << " S=" << c.RecordSize);
    if (c.Records == 0) {
      ExpectABSError(
          20174, [&] { TABSSmallRecordPage::RecordsPerPage(c.DataSize, c.RecordSize); },
          "Cannot create table. Record is too large to fit in current database page. Please increase page size "
          "of database file or decrease record size - Native error: 20174");
    } else {
      EXPECT_EQ(TABSSmallRecordPage::RecordsPerPage(c.DataSize, c.RecordSize), c.Records);
    }
  }
}

TEST(SmallRecordPageLayoutTest, BitmapAndSlotsAlwaysFitAndFollowTheFormula) {
  for (const int32_t dataSize : {kDataSize, 4056, 8072}) {
    for (int32_t recordSize = 1; recordSize < dataSize; ++recordSize) {
      int32_t records = 0;
      // records stays 0 when the call raises, so the error code must be 20174 exactly when no
      // record fits.
      const int32_t code = CodeOf([&] { records = TABSSmallRecordPage::RecordsPerPage(dataSize, recordSize); });
      ASSERT_EQ(code, records == 0 ? 20174 : 0);
      // One bit of bitmap per record costs 1/8 byte, and the one byte held back covers the
      // bitmap's last, partly used byte. For example, 21 records take 3 bitmap bytes + 210 = 213
      // of 216.
      ASSERT_EQ(records, int32_t(std::trunc((dataSize - 1) / (recordSize + 0.125))))
          << "D=" << dataSize << " S=" << recordSize;
      // The bitmap and the slots together never overrun the data area.
      ASSERT_LE(TABSSmallRecordPage::BitmapSize(records) + int64_t{records} * recordSize, dataSize);
    }
  }
}

class SmallRecordPageTest : public ::testing::Test {
 protected:
  SmallRecordPageTest() : FPin(FManager.AddNewPage(kSession, kABSPageTypeTableRecord)) {}

  std::vector<uint8_t> Record(uint8_t fill) const { return std::vector<uint8_t>(kRecordSize, fill); }

  InMemoryPageManager FManager;
  TABSPinnedPage FPin;
  // FPin is set in the constructor's initialiser, ahead of this member, so the pinned page exists
  // before the record view is built.
  TABSSmallRecordPage FRecords{*FPin, kRecords, kRecordSize};
};

TEST_F(SmallRecordPageTest, SlotsFillFromTheLowestFreeBitAndLieAfterTheBitmap) {
  for (int32_t slot = 0; slot < kRecords; ++slot) {
    // Each record is filled with slot + 1, which makes its byte on the page identify its slot.
    EXPECT_EQ(FRecords.AddRecord(Record(uint8_t(slot + 1)).data()), slot);
  }
  ExpectABSError(
      20141, [&] { FRecords.AddRecord(Record(0xEE).data()); },
      "Cannot add record to page. Page is full - Native error: 20141");
  EXPECT_EQ(FRecords.FirstFreeSlot(), -1);

  const uint8_t* data = FPin->PageData();
  // Slots 0 to 7 set every bit of byte 0, and the record area starts at byte 3, right after the
  // 3-byte bitmap.
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[2], 0x1F) << "21 slots: five bits in the last byte";
  for (int32_t slot = 0; slot < kRecords; ++slot) {
    EXPECT_EQ(data[3 + slot * kRecordSize], slot + 1);
    EXPECT_EQ(FRecords.SlotData(slot), data + 3 + slot * kRecordSize);
  }

  FRecords.ClearSlot(9);
  FRecords.ClearSlot(4);
  // Clearing slot 4 removes bit 4 of byte 0, which turns 0xFF into 0xEF.
  EXPECT_EQ(data[0], 0xEF);
  EXPECT_EQ(data[1], 0xFD) << "slot 9 is bit 1 of byte 1";
  // Free slots are reused lowest first, so slot 4 is filled before slot 9.
  EXPECT_EQ(FRecords.AddRecord(Record(0x77).data()), 4);
  EXPECT_EQ(FRecords.AddRecord(Record(0x78).data()), 9);
  // Writing through the page view must mark the pinned page for saving.
  EXPECT_TRUE(FPin->Dirty());
}

TEST_F(SmallRecordPageTest, WalksAgreeWithAPlainModelOfTheBitmap) {
  // A fixed seed makes every failing round reproducible.
  std::mt19937 random(20240611);
  uint8_t* bitmap = FPin->PageData();
  for (int32_t round = 0; round < 400; ++round) {
    // Every density from empty to full; the padding bits get random values too.
    const uint32_t density = random() % 9;
    std::vector<bool> used(kRecords);
    for (int32_t byteNo = 0; byteNo < 3; ++byteNo) {
      uint8_t bits = 0;
      for (int32_t bit = 0; bit < 8; ++bit) {
        if (random() % 8 < density) bits = uint8_t(bits | (1u << bit));
      }
      bitmap[byteNo] = bits;
      // The model ignores bits 5 to 7 of byte 2, so the walks must ignore those stray bits too.
      for (int32_t bit = 0; bit < 8 && byteNo * 8 + bit < kRecords; ++bit) used[byteNo * 8 + bit] = (bits >> bit) & 1;
    }
    std::vector<int32_t> occupied;
    for (int32_t slot = 0; slot < kRecords; ++slot) {
      if (used[slot]) occupied.push_back(slot);
    }
    int32_t firstFree = -1;
    // Scanning downward leaves the lowest free slot, or -1 when every slot is used.
    for (int32_t slot = kRecords - 1; slot >= 0; --slot) {
      if (!used[slot]) firstFree = slot;
    }

    ASSERT_EQ(FRecords.UsedSlotCount(), int32_t(occupied.size()));
    ASSERT_EQ(FRecords.FirstFreeSlot(), firstFree);
    // Slots -1 and those past the last slot are queried too. From -1 the next used slot is the
    // first one, and past the end every used slot counts as before.
    for (int32_t slot = -1; slot <= kRecords + 2; ++slot) {
      int32_t next = -1;
      int32_t prior = -1;
      int32_t before = 0;
      for (int32_t s : occupied) {
        if (s > slot && next < 0) next = s;
        if (s < slot) {
          prior = s;
          ++before;
        }
      }
      ASSERT_EQ(FRecords.IsSlotUsed(slot), slot >= 0 && slot < kRecords && used[slot]) << slot;
      ASSERT_EQ(FRecords.NextUsedSlot(slot), next) << slot;
      ASSERT_EQ(FRecords.PriorUsedSlot(slot), prior) << slot;
      ASSERT_EQ(FRecords.UsedSlotsBefore(slot), before) << slot;
    }
    // Ordinals -1 and one past the last used slot must both give -1.
    for (int32_t ordinal = -1; ordinal <= int32_t(occupied.size()); ++ordinal) {
      const int32_t expected = ordinal >= 0 && ordinal < int32_t(occupied.size()) ? occupied[ordinal] : -1;
      ASSERT_EQ(FRecords.UsedSlotAt(ordinal), expected) << ordinal;
    }
  }
}

TEST_F(SmallRecordPageTest, SlotCountsThatDoNotFitThePageAreRefused) {
  // The refused pairs are more records than the 21 that fit, zero records, zero size, a record
  // larger than the 216-byte area, and a product of 2^40 bytes.
  for (const auto& [records, recordSize] : {std::pair{22, 10}, std::pair{0, 10}, std::pair{1, 0}, std::pair{1, 217},
                                            std::pair{1 << 20, 1 << 20}}) {
    ExpectABSError(
        20140, [&] { TABSSmallRecordPage(*FPin, records, recordSize); },
        "Invalid number of records on page - Native error: 20140");
  }
  // One bitmap byte plus 215 fills the 216 bytes exactly, so the constructor accepts it.
  EXPECT_EQ(TABSSmallRecordPage(*FPin, 1, 215).RecordsPerPage(), 1);
}

TEST_F(SmallRecordPageTest, RecordPageCheck) {
  FRecords.InitRecordPage(7);
  EXPECT_EQ(FPin->OwnerTableId(), 7);
  struct Case {
    int32_t ChangeCount;
    uint16_t Type;
    int32_t Owner;
    bool Accepted;
  };
  const Case cases[] = {
      {0, kABSPageTypeTableRecord, 7, true},
      {kABSPageCounterWrap, kABSPageTypeTableRecord, 7, true},
      {kABSPageCounterWrap + 1, kABSPageTypeTableRecord, 7, false},
      {kABSPageFreedMark, kABSPageTypeTableRecord, 7, false},
      {5, kABSPageTypeTableBlob, 7, false},
      {5, kABSPageTypeTableIndex, 7, false},
      {5, kABSPageTypeTableRecord, 8, false},
      {5, kABSPageTypeTableRecord, -1, false},
  };
  for (const Case& c : cases) {
    // Each case sets all three fields, so no case depends on the one before it.
    FPin->SetPageChangeCount(c.ChangeCount);
    FPin->SetPageType(c.Type);
    FPin->SetOwnerTableId(c.Owner);
    // A change count above kABSPageCounterWrap, the freed mark, any other page type, or an owner
    // other than 7 each fail the check.
    EXPECT_EQ(FRecords.IsRecordPageOf(7), c.Accepted) << c.ChangeCount << " " << c.Type << " " << c.Owner;
  }
}

}  // namespace
