// Small BLOB pages on an in-memory page store (216-byte data area): the choice of new
// ids with its wrap, entries appended until the page is full, removal from the middle,
// and damaged pages, which give the engine's error from every operation.
#include "engine/storage/disk/ABSSmallBlobPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"

namespace {

// One case for ChooseBlobID: the search begins at Start, and Used holds the ids the page already
// has.
struct TIdCase {
  const char* Name;
  int32_t Start;
  std::vector<uint16_t> Used;
  std::optional<uint16_t> Expected;  // none: 20172
};

class ChooseBlobIDTest : public ::testing::TestWithParam<TIdCase> {};

TEST_P(ChooseBlobIDTest, FirstFreeIdFromTheStartWrappingBefore65535) {
  const TIdCase& c = GetParam();
  // When a case has an expected id the call must return it, and otherwise the call must raise the
  // engine code.
  if (c.Expected) {
    EXPECT_EQ(TABSSmallBlobPage::ChooseBlobID(c.Start, c.Used), *c.Expected);
  } else {
    EXPECT_EQ(CodeOf([&] { TABSSmallBlobPage::ChooseBlobID(c.Start, c.Used); }), 20172);
  }
}

// Every id from 0 to kMaxBlobID, since iota stores id i at index i. Erasing at index missing
// therefore removes exactly that id, and nullopt leaves every id taken.
std::vector<uint16_t> AllIdsBut(std::optional<uint16_t> missing) {
  std::vector<uint16_t> ids(TABSSmallBlobPage::kMaxBlobID + 1);
  std::iota(ids.begin(), ids.end(), uint16_t(0));
  if (missing) ids.erase(ids.begin() + *missing);
  return ids;
}

// The cases show the search climbing from Start to 65534 and then wrapping to 0. For example,
// Start 65534 with {0, 1, 65534} takes 2. A Start of 65535 or below zero is refused even when no
// id is used.
INSTANTIATE_TEST_SUITE_P(Ids, ChooseBlobIDTest,
                         ::testing::Values(TIdCase{"Free", 2, {0, 1}, 2}, TIdCase{"SkipsUsed", 1, {0, 1, 2, 4}, 3},
                                           TIdCase{"WrapsAfter65534", 65533, {65533, 65534}, 0},
                                           TIdCase{"WrapsAndSkips", 65534, {0, 1, 65534}, 2},
                                           TIdCase{"OnlyFreeIdBehindTheStart", 5, AllIdsBut(4), 4},
                                           TIdCase{"EveryIdUsed", 0, AllIdsBut(std::nullopt), std::nullopt},
                                           TIdCase{"Start65535", 65535, {}, std::nullopt},
                                           TIdCase{"NegativeStart", -1, {}, std::nullopt}),
                         [](const ::testing::TestParamInfo<TIdCase>& info) { return info.param.Name; });

class SmallBlobPageTest : public ::testing::Test {
 protected:
  // The page's bytes after its header, 216 here, which every size below is measured against.
  static constexpr int32_t kDataSize = InMemoryPageManager::kPageSize - kABSPageHeaderSize;
  static constexpr int32_t kEntry = TABSBlobHeader::kSize;

  // Appends `length` bytes of value `fill`; the header carries recognisable counts.
  uint16_t Append(int64_t length, uint8_t fill) {
    // The stream is rewound to 0 after writing so that AppendBlob reads the value from its first
    // byte.
    TABSMemoryStream data;
    std::vector<uint8_t> bytes(size_t(length), fill);
    data.WriteBuffer(bytes.data(), length, 1);
    data.SetPosition(0);
    TABSBlobHeader header;
    // BlockCount gets the fill byte and UncompressedSize gets twice the length, so Value can tell
    // that a stored header came back unchanged.
    header.BlockCount = fill;
    header.StoredLength = length;
    header.UncompressedSize = length * 2;
    return FPage.AppendBlob(header, data);
  }

  // The entry's bytes, or nothing when the page has no such id.
  std::optional<std::vector<uint8_t>> Value(uint16_t id) {
    TABSSmallBlobPage::TEntry entry;
    if (!FPage.FindBlob(id, entry)) return std::nullopt;
    // A header with other counts would mean the page returned the wrong entry or damaged it.
    EXPECT_EQ(entry.Header.UncompressedSize, entry.Header.StoredLength * 2);
    const uint8_t* data = FPage.BlobData(entry);
    return std::vector<uint8_t>(data, data + entry.Header.StoredLength);
  }

  std::vector<uint8_t> Filled(size_t length, uint8_t fill) { return std::vector<uint8_t>(length, fill); }

  InMemoryPageManager FManager;
  // Members are built in declaration order, so the manager exists before it supplies the page and
  // the page is pinned before FPage wraps it.
  TABSPinnedPage FPinned{FManager.AddNewPage(0, kABSPageTypeTableBlob)};
  TABSSmallBlobPage FPage{*FPinned};
};

TEST_F(SmallBlobPageTest, RemovingFromTheMiddleMovesLaterEntriesDown) {
  EXPECT_EQ(Append(10, 0xA1), 0);
  EXPECT_EQ(Append(0, 0xB2), 1);
  EXPECT_EQ(Append(30, 0xC3), 2);
  EXPECT_EQ(Append(5, 0xD4), 3);
  const int32_t used = FPage.UsedSize();
  // Two bytes for the entry count, then four entry headers, then 10 + 0 + 30 + 5 = 45 data bytes.
  EXPECT_EQ(used, 2 + 4 * kEntry + 45);

  const TABSBlobHeader removed = FPage.RemoveBlob(2);
  EXPECT_EQ(removed.StoredLength, 30);
  EXPECT_EQ(removed.BlockCount, 0xC3);
  EXPECT_EQ(FPage.EntryCount(), 3);
  // Only the removed entry's header and its 30 bytes are freed, and the other ids keep their
  // values.
  EXPECT_EQ(FPage.UsedSize(), used - kEntry - 30);
  EXPECT_EQ(Value(0), Filled(10, 0xA1));
  EXPECT_EQ(Value(1), Filled(0, 0));
  EXPECT_FALSE(Value(2));
  EXPECT_EQ(Value(3), Filled(5, 0xD4));
  // No remains of the removed value behind the entries.
  const uint8_t* data = FPage.PageData();
  // The freed tail must be zeroed, not left holding the shifted bytes.
  EXPECT_TRUE(std::all_of(data + FPage.UsedSize(), data + kDataSize, [](uint8_t b) { return b == 0; }));

  // The count is 3 and id 3 is taken: the next id after it.
  EXPECT_EQ(Append(1, 0xE5), 4);
  // An id that is no longer on the page is refused.
  EXPECT_EQ(CodeOf([&] { FPage.RemoveBlob(2); }), 20171);
}

TEST_F(SmallBlobPageTest, AnEntryThatDoesNotFitLeavesThePageAsItWas) {
  // Room for two entry headers plus their data. After room - 1 bytes in the first entry, kEntry +
  // 1 bytes remain free.
  const int64_t room = kDataSize - 2 - 2 * kEntry;
  Append(room - 1, 0x11);
  EXPECT_EQ(FPage.FreeSpace(), kEntry + 1);
  // A second entry of 2 bytes needs kEntry + 2, one more byte than is free, so it is refused
  // without changing the count.
  EXPECT_EQ(CodeOf([&] { Append(2, 0x22); }), 20173);
  EXPECT_EQ(FPage.EntryCount(), 1);
  EXPECT_EQ(Append(1, 0x33), 1);
  EXPECT_EQ(FPage.FreeSpace(), 0);
  // Even an empty value needs a full entry header, and none fits once FreeSpace is 0.
  EXPECT_EQ(CodeOf([&] { Append(0, 0x44); }), 20173);
  EXPECT_EQ(Value(1), Filled(1, 0x33));
}

// A page whose stored count or lengths do not fit its data area.
struct TDamageCase {
  const char* Name;
  // The damage is written at this offset of the data area, after the two 20-byte entries have been
  // appended.
  int32_t Offset;  // in the data area
  int32_t Width;   // 2 or 8 bytes
  int64_t Value;
};

// Reuses the page fixture so that each damage case starts from a page with two 20-byte entries.
class DamagedSmallBlobPageTest : public SmallBlobPageTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedSmallBlobPageTest, EveryOperationReportsTheDamage) {
  Append(20, 0x01);
  Append(20, 0x02);
  const TDamageCase& c = GetParam();
  uint8_t* at = FPage.PageData() + c.Offset;
  // Width 2 overwrites the entry count and width 8 overwrites a stored length.
  c.Width == 2 ? le::StoreU16(at, uint16_t(c.Value)) : le::StoreI64(at, c.Value);

  // Every call must report the damage, including a lookup of an id the page never held.
  EXPECT_EQ(CodeOf([&] { FPage.UsedSize(); }), 20162);
  EXPECT_EQ(CodeOf([&] { Value(7); }), 20162);
  EXPECT_EQ(CodeOf([&] { Append(1, 0x03); }), 20162);
  EXPECT_EQ(CodeOf([&] { FPage.RemoveBlob(1); }), 20162);
}

// Skips the 2-byte count, the first entry's header and its 20 bytes, then 6 bytes into the second
// header, where the cases place its 8-byte length.
constexpr int32_t kSecondLengthAt = 2 + TABSBlobHeader::kSize + 20 + 6;

INSTANTIATE_TEST_SUITE_P(Damage, DamagedSmallBlobPageTest,
                         ::testing::Values(TDamageCase{"CountBeyondTheDataArea", 0, 2, 10},
                                           TDamageCase{"CountOfAFullIdRange", 0, 2, 0xFFFF},
                                           TDamageCase{"NegativeLength", kSecondLengthAt, 8, -1},
                                           TDamageCase{"LengthPastThePage", kSecondLengthAt, 8, 200},
                                           TDamageCase{"HugeLength", 2 + 6, 8, INT64_MAX}),
                         [](const ::testing::TestParamInfo<TDamageCase>& info) { return info.param.Name; });

}  // namespace
