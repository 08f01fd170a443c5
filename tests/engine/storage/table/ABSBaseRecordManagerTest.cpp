// Navigation requests as every record store that numbers its records answers them: the
// same table of requests against the temporary and the in-memory store, empty and with
// three records (whose ids are then 0, 1 and 2 in both).
#include "engine/storage/table/ABSBaseRecordManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "engine/storage/volatile/ABSMemoryRecordManager.h"
#include "engine/storage/volatile/ABSTemporaryRecordManager.h"
#include "engine/storage/support/RecordManagerTestSupport.h"

namespace {

using namespace record_test;

// Record size used by both stores and by MakeRecord.
constexpr int32_t kRecordSize = 16;

enum class Store { Temporary, Memory };

// Builds an empty store of the chosen kind, with kRecordSize-byte records.
std::unique_ptr<TABSBaseRecordManager> MakeStore(Store store) {
  if (store == Store::Temporary) return std::make_unique<TABSTemporaryRecordManager>(kRecordSize);
  return std::make_unique<TABSMemoryRecordManager>(kRecordSize);
}

// One navigation request, and the answer every store must give for it.
struct NavigationCase {
  const char* Name;
  // Records inserted first, numbered 0 up to Records - 1; 0 or 3 here.
  int32_t Records;
  Direction Move;
  // FromFirst and FromLast start the move from the first or last mark; From is used when both are
  // false.
  bool FromFirst;
  bool FromLast;
  int32_t From;
  Status Expected;
  int32_t Found;  // the record reached when Expected is Found
};

// Starting from a mark ignores From: ForwardFromFirst with From 2 still reaches record 0. A From
// past the end still lets Backward reach the last record (7 gives 2), but rereading it finds
// nothing (3 gives NotFound). Found is 0 wherever Expected is not Found.
const NavigationCase kCases[] = {
    {"EmptyForwardFromFirst", 0, Direction::Forward, true, false, 0, Status::AfterLast, 0},
    {"EmptyBackwardFromLast", 0, Direction::Backward, false, true, 0, Status::BeforeFirst, 0},
    {"EmptyForward", 0, Direction::Forward, false, false, 0, Status::AfterLast, 0},
    {"EmptyBackward", 0, Direction::Backward, false, false, 0, Status::BeforeFirst, 0},
    {"EmptyReread", 0, Direction::Current, false, false, 0, Status::NotFound, 0},
    {"ForwardFromFirst", 3, Direction::Forward, true, false, 2, Status::Found, 0},
    {"BackwardFromLast", 3, Direction::Backward, false, true, 0, Status::Found, 2},
    {"ForwardFromLastMark", 3, Direction::Forward, false, true, 0, Status::AfterLast, 0},
    {"BackwardFromFirstMark", 3, Direction::Backward, true, false, 2, Status::BeforeFirst, 0},
    {"Next", 3, Direction::Forward, false, false, 0, Status::Found, 1},
    {"NextOfLast", 3, Direction::Forward, false, false, 2, Status::AfterLast, 0},
    {"Prior", 3, Direction::Backward, false, false, 2, Status::Found, 1},
    {"PriorOfFirst", 3, Direction::Backward, false, false, 0, Status::BeforeFirst, 0},
    {"PriorOfBeyondTheEnd", 3, Direction::Backward, false, false, 7, Status::Found, 2},
    {"Reread", 3, Direction::Current, false, false, 1, Status::Found, 1},
    {"RereadBeyondTheEnd", 3, Direction::Current, false, false, 3, Status::NotFound, 0},
};

// Each case runs against both stores: 2 * 16 = 32 instances per test.
class NavigationTest : public ::testing::TestWithParam<std::tuple<Store, NavigationCase>> {};

TEST_P(NavigationTest, AnswersAsTheTableSays) {
  // kind selects the store; c is the row of kCases.
  const auto& [kind, c] = GetParam();
  std::unique_ptr<TABSBaseRecordManager> store = MakeStore(kind);
  for (int32_t i = 0; i < c.Records; ++i) Insert(*store, i);

  // A record ID's second part is always 0 here.
  const TStep step = Navigate(*store, c.Move, TABSRecordID{c.From, 0}, c.FromFirst, c.FromLast);
  ASSERT_EQ(step.Status, c.Expected);
  // Record ID and contents are only checked when a record was reached.
  if (c.Expected == Status::Found) {
    EXPECT_EQ(step.RecordID, (TABSRecordID{c.Found, 0}));
    // The record read must match the contents built for that number.
    EXPECT_EQ(step.Record, MakeRecord(kRecordSize, c.Found));
  }
}

// The same requests go straight to GetRecord; only the status is compared, and no record is read
// back.
TEST_P(NavigationTest, PositionsWithoutABuffer) {
  const auto& [kind, c] = GetParam();
  std::unique_ptr<TABSBaseRecordManager> store = MakeStore(kind);
  for (int32_t i = 0; i < c.Records; ++i) Insert(*store, i);

  TABSNavigationInfo navigation;
  navigation.Direction = c.Move;
  navigation.FromFirst = c.FromFirst;
  navigation.FromLast = c.FromLast;
  navigation.RecordID = {c.From, 0};
  store->GetRecord(kSession, navigation);
  EXPECT_EQ(navigation.Status, c.Expected);
}

// Names are formed as "Temporary_" or "Memory_" followed by the case name.
INSTANTIATE_TEST_SUITE_P(Stores, NavigationTest,
                         ::testing::Combine(::testing::Values(Store::Temporary, Store::Memory),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           const Store kind = std::get<0>(info.param);
                           return std::string(kind == Store::Temporary ? "Temporary" : "Memory") + "_" +
                                  std::get<1>(info.param).Name;
                         });

}  // namespace
