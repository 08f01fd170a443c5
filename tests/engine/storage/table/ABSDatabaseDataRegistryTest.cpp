// The registry of database data objects: it starts with "MEMORY" and then "TEMP", finds
// file databases by file name whatever its case, makes one data object per file even
// when sessions race for it, and frees what it holds when an object is removed and when
// the registry goes. Each test uses a registry of its own; the process-wide one is only
// looked at.
#include "engine/storage/table/ABSDatabaseDataRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A file database that counts its frees.
class ProbeDatabaseData : public TABSDatabaseData {
 public:
  explicit ProbeDatabaseData(int32_t& freed) : FFreed(freed) {}
  ~ProbeDatabaseData() override { ++FFreed; }
  int32_t GetNextObjectID() override { return 0; }

 protected:
  std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState&) override { return nullptr; }

 private:
  int32_t& FFreed;
};

class DatabaseDataRegistryTest : public ::testing::Test {
 protected:
  // Makes a probe, counting the calls.
  std::function<std::unique_ptr<TABSDatabaseData>()> Maker() {
    return [this] {
      ++FMade;
      return std::make_unique<ProbeDatabaseData>(FFreed);
    };
  }

  std::atomic<int32_t> FMade = 0;
  int32_t FFreed = 0;
};

void ExpectPrefilled(TABSDatabaseDataRegistry& registry) {
  const std::vector<TABSDatabaseData*> items = registry.Items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0], &registry.MemoryDatabase());
  EXPECT_EQ(items[1], &registry.TemporaryDatabase());
  EXPECT_EQ(registry.MemoryDatabase().DatabaseName(), "MEMORY");
  EXPECT_EQ(registry.TemporaryDatabase().DatabaseName(), "TEMP");
}

TEST_F(DatabaseDataRegistryTest, StartsWithMemoryThenTemp) {
  TABSDatabaseDataRegistry registry;
  ExpectPrefilled(registry);
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_EQ(registry.Find("memory", ""), &registry.MemoryDatabase());
  EXPECT_EQ(registry.Find("Temp", "c:\\somewhere\\temp.abs"), &registry.TemporaryDatabase());
  EXPECT_EQ(registry.Find("DOZO", ""), nullptr);
  EXPECT_EQ(registry.FindByFileName(""), nullptr);

  // The process's own registry is made the same way, once.
  ExpectPrefilled(DatabaseDataRegistry());
  EXPECT_EQ(&DatabaseDataRegistry(), &DatabaseDataRegistry());
}

TEST_F(DatabaseDataRegistryTest, FindsFileDatabasesWhateverTheCase) {
  TABSDatabaseDataRegistry registry;
  TABSDatabaseData& dozo = registry.FindOrAdd("DOZO", "C:\\Data\\dozo.abs", Maker());
  EXPECT_EQ(&registry.FindOrAdd("Whitelist", "c:\\data\\DOZO.ABS", Maker()), &dozo);
  EXPECT_EQ(registry.Find("Other", "C:\\DATA\\Dozo.abs"), &dozo);
  TABSDatabaseData& other = registry.FindOrAdd("DOZO", "C:\\Data\\other.abs", Maker());
  EXPECT_NE(&other, &dozo);
  EXPECT_EQ(FMade, 2);
  EXPECT_EQ(registry.Items(),
            (std::vector<TABSDatabaseData*>{&registry.MemoryDatabase(), &registry.TemporaryDatabase(), &dozo, &other}));
}

TEST_F(DatabaseDataRegistryTest, RacingSessionsShareOneObjectPerFile) {
  TABSDatabaseDataRegistry registry;
  std::vector<TABSDatabaseData*> found(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&, i] { found[i] = &registry.FindOrAdd("DOZO", i % 2 ? "a.abs" : "A.ABS", Maker()); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(FMade, 1);
  for (TABSDatabaseData* item : found) EXPECT_EQ(item, found[0]);
}

TEST_F(DatabaseDataRegistryTest, FreesRemovedObjectsAndWhatIsLeftAtTheEnd) {
  {
    TABSDatabaseDataRegistry registry;
    TABSDatabaseData& first = registry.FindOrAdd("", "first.abs", Maker());
    registry.FindOrAdd("", "second.abs", Maker());
    EXPECT_TRUE(registry.Remove(first));
    EXPECT_EQ(FFreed, 1);
    EXPECT_EQ(registry.FindByFileName("first.abs"), nullptr);

    // The databases without a file stay, and an object the registry does not hold is
    // left alone.
    EXPECT_FALSE(registry.Remove(registry.MemoryDatabase()));
    EXPECT_FALSE(registry.Remove(registry.TemporaryDatabase()));
    int32_t strayFreed = 0;
    ProbeDatabaseData stray(strayFreed);
    EXPECT_FALSE(registry.Remove(stray));
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(FFreed, 1);
  }
  EXPECT_EQ(FFreed, 2);
}

}  // namespace
