// The browser's main window driven headless (offscreen platform) over the one-million-row
// whitelist: opening the file to the first screen of rows, sorting 10,000 shown rows by
// each column, and marking all of them; each beside its yardstick: SQLite opening its copy
// and reading the first screen of the same query, and std::stable_sort / a plain loop over
// the same 10,000 entries, so that the ratio shows what the window adds to the work itself.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/view/EntryOrder.h"
#include "app/window/frmMain.h"
#include "support/WhitelistPair.h"

namespace {

constexpr int32_t kSortRows = 10000;

void WaitIdle(const TfrmMain& window) {
  QElapsedTimer timer;
  timer.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (window.Progress().Current() == nullptr) {
      QApplication::processEvents();
      if (window.Progress().Current() == nullptr) return;
    }
  } while (timer.elapsed() < 600000);
  std::abort();
}

// The engine's file with no component left on it, so that the window opens it as the
// service's database is opened: in multi-user mode beside nobody.
const std::string& WhitelistFile() {
  static const std::string path = [] {
    bench_whitelist::Engine().Database().Close();
    return bench_whitelist::Engine().Path();
  }();
  return path;
}

class Browser {
 public:
  explicit Browser(int32_t limit) : FWindow(FSettingsDir.filePath("rirodavi.ini").toStdString()) {
    FWindow.Settings().MaxItems = limit;
    FWindow.show();
  }
  TfrmMain& Window() { return FWindow; }

 private:
  QTemporaryDir FSettingsDir;
  TfrmMain FWindow;
};

void BM_OpenToFirstScreen_Browser(benchmark::State& state) {
  const std::string& file = WhitelistFile();
  Browser browser(500);
  for (auto _ : state) {
    browser.Window().OpenDatabase(file);
    WaitIdle(browser.Window());
    browser.Window().repaint();
    if (browser.Window().Entries().Count() != 500) state.SkipWithError("not a full screen of rows");
    state.PauseTiming();
    browser.Window().CloseDatabase(false);
    WaitIdle(browser.Window());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToFirstScreen_Browser)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenToFirstScreen_SQLite(benchmark::State& state) {
  bench_whitelist::SQLite();
  const std::string path = bench_whitelist::BenchPath("sqlite.db");
  for (auto _ : state) {
    sqlite3* db = nullptr;
    bench_whitelist::Check(sqlite3_open(path.c_str(), &db), db);
    sqlite3_stmt* select = nullptr;
    bench_whitelist::Check(sqlite3_prepare_v2(db, "SELECT DISTINCT * FROM DOZO LIMIT 501", -1, &select, nullptr), db);
    std::vector<TDozoEntry> entries;
    while (sqlite3_step(select) == SQLITE_ROW) {
      TDozoEntry& entry = entries.emplace_back();
      entry.Sender = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      entry.Recipient = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      entry.LastHit = static_cast<double>(sqlite3_column_int64(select, 2));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_OpenToFirstScreen_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window showing 10,000 rows, opened once; main closes it while the application lives.
std::unique_ptr<Browser>& TenThousandWindow() {
  static std::unique_ptr<Browser> browser;
  return browser;
}

Browser& TenThousand() {
  std::unique_ptr<Browser>& browser = TenThousandWindow();
  if (!browser) {
    browser = std::make_unique<Browser>(kSortRows);
    browser->Window().OpenDatabase(WhitelistFile());
    WaitIdle(browser->Window());
  }
  return *browser;
}

void BM_SortByColumn_Browser(benchmark::State& state) {
  TfrmMain& window = TenThousand().Window();
  const auto column = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // Each call on the sort column reverses the order: every iteration sorts.
    window.SortByColumn(column, Qt::AscendingOrder);
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kSortRows);
}
BENCHMARK(BM_SortByColumn_Browser)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SortByColumn_StableSort(benchmark::State& state) {
  const TDozoList& entries = TenThousand().Window().Entries();
  const auto column = static_cast<int32_t>(state.range(0));
  std::vector<const TDozoEntry*> rows;
  for (int32_t i = 0; i < entries.Count(); ++i) rows.push_back(&entries.Items(i));
  bool descending = false;
  for (auto _ : state) {
    std::stable_sort(rows.begin(), rows.end(), [&](const TDozoEntry* a, const TDozoEntry* b) {
      const int32_t order = CompareEntries(*a, *b, column);
      return descending ? order > 0 : order < 0;
    });
    descending = !descending;
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortRows);
}
BENCHMARK(BM_SortByColumn_StableSort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_MarkAll_Browser(benchmark::State& state) {
  TfrmMain& window = TenThousand().Window();
  for (auto _ : state) {
    window.actnMarkAll.trigger();
    window.actnMarkNone.trigger();
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kSortRows * 2);
}
BENCHMARK(BM_MarkAll_Browser)->Unit(benchmark::kMicrosecond);

void BM_MarkAll_PlainLoop(benchmark::State& state) {
  std::vector<uint8_t> marks(kSortRows);
  for (auto _ : state) {
    std::fill(marks.begin(), marks.end(), 1);
    benchmark::DoNotOptimize(marks.data());
    std::fill(marks.begin(), marks.end(), 0);
    benchmark::DoNotOptimize(marks.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortRows * 2);
}
BENCHMARK(BM_MarkAll_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TenThousandWindow().reset();
  return 0;
}
