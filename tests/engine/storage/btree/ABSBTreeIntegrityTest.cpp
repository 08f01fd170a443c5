// The integrity check of a table index whose leading text column is kept truncated in the
// tree, as the default index column length does with long addresses: entries whose
// values share the kept prefix are ordered by their full values, so the columns behind
// the prefix may run in any order among them. The check must take such a tree as sound
// (in leaves and against the separators of several levels), and it must still find a
// leaf whose tied entries are not in the order of their full values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/btree/ABSBTree.h"
#include "engine/storage/btree/ABSBTreePage.h"
#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/storage/support/IndexTestTable.h"

namespace {

constexpr int32_t kSession = 0;
constexpr int32_t kPrefixLength = 8;

class TruncatedLeadingColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TABSIndexInfo info = FTable.Index({{"NAME", false, false, kPrefixLength}, {"CODE"}}, true);
    FIndex.CreateIndex(kSession, &info, true);
  }

  // Names that share the kept prefix, with codes falling as the names rise.
  void InsertTwins(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t n = 10 + i;
      FTable.Put(Rid(n), FTable.Record(n, "prefix00" + std::to_string(1000 + (i * 53) % count), 5000 - i));
      FIndex.InsertKey({kSession, Rid(n), FTable.Get(Rid(n)).data(), nullptr});
    }
  }

  InMemoryPageManager FManager;
  IndexTestTable FTable;
  TABSBTreeRecordIndex FIndex{FManager, &FTable};
};

TEST_F(TruncatedLeadingColumnTest, TiedPrefixesOrderedByFullValuesAreSound) {
  InsertTwins(300);
  TABSBTree tree(FManager, FIndex.KeyRef());
  tree.SetRootPageNo(FIndex.RootPageNo());
  TABSKeyPath path;
  ASSERT_TRUE(tree.FindFirst(kSession, path));
  ASSERT_GE(path.LevelCount(), 3) << "separators that tie on the prefix need nodes";
  EXPECT_NO_THROW(FIndex.CheckIntegrity(kSession));
  EXPECT_EQ(ScanOrder(FIndex, kSession, nullptr, nullptr, true).size(), 300u);
}

TEST_F(TruncatedLeadingColumnTest, TiedEntriesOutOfFullValueOrderAreFound) {
  InsertTwins(3);
  FIndex.CheckIntegrity(kSession);
  {
    // The root is a leaf here; its first two entries change places.
    TABSBTreePage root(FManager, FIndex.KeyRef(), kSession, FIndex.RootPageNo());
    ASSERT_TRUE(root.IsLeaf());
    std::vector<uint8_t> first(root.Entry(0), root.Entry(0) + root.EntrySize());
    std::copy_n(root.Entry(1), root.EntrySize(), root.Entry(0));
    std::copy(first.begin(), first.end(), root.Entry(1));
    root.MarkDirty();
  }
  ExpectABSError(20028, [&] { FIndex.CheckIntegrity(kSession); });
}

}  // namespace
