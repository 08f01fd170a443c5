// The main window as a user drives it, on real whitelist files: opening through the panel's
// links and the open dialog, the status texts, sorting by the headers, filtering with each
// match option and scope, the view-limit notice at the limit and one row over it, marking
// with keys and the mouse, deleting marked and focused rows, the error messages of a
// failed open, the settings read at start and written at close, and a session beside a
// second process that changes the file meanwhile.
#include "app/window/frmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSDateTime.h"
#include "support/ChildProcess.h"
#include "support/ModalDialogs.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using modal_test::WhenModal;
using testing_support::ReadText;
using testing_support::WriteText;

// The day number of 1 March 2026.
constexpr int32_t kFirstDay = 739676;

// Turns the event loop until no request is running (the progress window is gone), with a
// bound so that a request that never completes fails the test instead of hanging it.
bool WaitIdle(const TfrmMain& window) {
  QElapsedTimer timer;
  timer.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window.Progress().Current() == nullptr) {
      // A completion may start the next request (open -> query) in the same turn.
      QApplication::processEvents();
      if (window.Progress().Current() == nullptr) {
        return true;
      }
    }
  } while (timer.elapsed() < 60000);
  return false;
}

// Answers the next message box and keeps its caption and text.
struct MessageSeen {
  QString Caption;
  QString Text;
  bool Shown = false;
};

std::shared_ptr<MessageSeen> ExpectMessage() {
  auto seen = std::make_shared<MessageSeen>();
  WhenModal([seen](QWidget& modal) {
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
      seen->Caption = box->windowTitle();
      seen->Text = box->text();
      seen->Shown = true;
      box->accept();
    }
  });
  return seen;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No service installation unless a test makes one.
    setenv("DOZO_REGISTRY", FDir.File("no-registry.ini").c_str(), 1);
  }
  void TearDown() override { unsetenv("DOZO_REGISTRY"); }

  // A whitelist of `rows` pairs s<n>@<domain>, all for the recipient me@here.net but one in
  // five for you@there.org, with times one minute apart.
  std::string MakeWhitelist(int32_t rows, const std::string& name = "dozo.abs") {
    const std::string file = FDir.File(name);
    TABSDatabase database;
    database.SetDatabaseName("MainWindowSetUp");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TABSQuery query;
    query.SetDatabaseName("MainWindowSetUp");
    query.SetSQLText(
        "CREATE TABLE DOZO (DOZO_SENDER_EMAIL VARCHAR(100), DOZO_RECIPIENT_EMAIL VARCHAR(100), DOZO_LASTHIT "
        "TIMESTAMP, PRIMARY KEY (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL))");
    query.ExecSQL();
    query.SetSQLText("INSERT INTO DOZO VALUES (:S, :R, :T)");
    for (int32_t n = 0; n < rows; ++n) {
      query.Params().ParamByName("S").SetAsString(Sender(n));
      query.Params().ParamByName("R").SetAsString(n % 5 == 4 ? "you@there.org" : "me@here.net");
      // Days from 1 March 2026 on, three rows a day at the same time of day: equal times
      // for the tie rule of the sort.
      query.Params().ParamByName("T").SetAsDateTime(TABSDateTime{kFirstDay + n / 3, 36000000});
      query.ExecSQL();
    }
    database.Close();
    return file;
  }

  static std::string Sender(int32_t n) {
    return "s" + std::string(n < 10 ? "0" : "") + std::to_string(n) + (n % 2 == 0 ? "@even.org" : "@odd.com");
  }

  std::string SettingsFile() const { return FDir.File("config/rirodavi.ini"); }

  std::unique_ptr<TfrmMain> NewWindow() {
    auto window = std::make_unique<TfrmMain>(SettingsFile());
    window->show();
    // Shortcuts reach the active window only, as on a desktop.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    return window;
  }

  // Opens the file and waits for the first query to finish.
  void Open(TfrmMain& window, const std::string& file) {
    window.OpenDatabase(file);
    ASSERT_TRUE(WaitIdle(window));
  }

  std::vector<std::string> ShownSenders(const TfrmMain& window) const {
    std::vector<std::string> senders;
    for (int row = 0; row < window.FModel.rowCount(); ++row) senders.push_back(window.FModel.Entry(row).Sender);
    return senders;
  }

  testing_support::TempDir FDir;
};

TEST_F(MainWindowTest, OpensFromThePanelAndShowsTheRows) {
  const std::string file = MakeWhitelist(12);
  auto window = NewWindow();
  EXPECT_EQ(window->StatusText(0), "(no database)");
  EXPECT_TRUE(window->pnelOpenMenu.isVisible());
  EXPECT_FALSE(window->vstData.isVisible());
  EXPECT_FALSE(window->actnClose.isEnabled());
  EXPECT_TRUE(window->actnOpen.isEnabled());

  // File > Open through the open dialog.
  WhenModal([file](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Open Database File");
    dialog->selectFile(QString::fromStdString(file));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  window->actnOpen.trigger();
  ASSERT_TRUE(WaitIdle(*window));

  EXPECT_EQ(window->windowTitle().toStdString(), "DOZO Browser (BETA 1) - " + file);
  EXPECT_TRUE(window->vstData.isVisible());
  EXPECT_FALSE(window->pnelOpenMenu.isVisible());
  EXPECT_EQ(window->StatusText(0), "12 items");
  EXPECT_EQ(window->FModel.rowCount(), 12);
  EXPECT_EQ(window->Settings().LastFile, file);
  EXPECT_TRUE(window->actnClose.isEnabled());
  EXPECT_TRUE(window->actnMarkAll.isEnabled());
  EXPECT_EQ(window->vstData.FocusedRow(), 0);
  // Sorted by recipient at start, ties by sender.
  EXPECT_EQ(window->FModel.Entry(0).Recipient, "me@here.net");
  EXPECT_EQ(window->FModel.Entry(0).Sender, Sender(0));

  window->actnClose.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->StatusText(0), "(no database)");
  EXPECT_TRUE(window->pnelOpenMenu.isVisible());
  EXPECT_FALSE(window->actnClose.isEnabled());
}

TEST_F(MainWindowTest, OffersTheServicesDefaultDatabase) {
  const std::string file = MakeWhitelist(3);
  WriteText(FDir.File("registry.ini"), "[System\\CurrentControlSet\\Services\\DIZAVUV]\nImagePath=\"" + FDir.Path() +
                                           "/service/dozosvc.exe\" -run\n");
  WriteText(FDir.File("service/rarido.ini"), "[Dozo]\nPath=" + FDir.Path() + "\n");
  setenv("DOZO_REGISTRY", FDir.File("registry.ini").c_str(), 1);
  auto window = NewWindow();
  EXPECT_EQ(window->pnelOpenMenu.DefaultPath().toStdString(), file);
  // The first start takes the default as the last file.
  EXPECT_EQ(window->Settings().LastFile, file);
  window->pnelOpenMenu.LinkClicked(0);
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->StatusText(0), "3 items");
}

TEST_F(MainWindowTest, AFailedOpenExplainsWhyAndStaysOnThePanel) {
  const std::string notWhitelist = FDir.File("other.abs");
  {
    TABSDatabase database;
    database.SetDatabaseName("OtherSetUp");
    database.SetDatabaseFileName(notWhitelist);
    database.SetSilentMode(true);
    database.CreateDatabase();
  }
  const struct {
    std::string File;
    const char* Reason;
  } cases[] = {
      {FDir.File("missing.abs"), "Database file does not exist."},
      {notWhitelist, "File is not an Dozo database."},
  };
  auto window = NewWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    auto seen = ExpectMessage();
    window->OpenDatabase(c.File);
    ASSERT_TRUE(WaitIdle(*window));
    ASSERT_TRUE(seen->Shown);
    EXPECT_EQ(seen->Caption, "DOZO Browser");
    EXPECT_EQ(seen->Text.toStdString(),
              "The database file\n\n" + c.File + "\n\ncould not be opened. Reason: \n\n" + c.Reason);
    EXPECT_TRUE(window->pnelOpenMenu.isVisible());
    EXPECT_EQ(window->StatusText(0), "(no database)");
    EXPECT_EQ(window->windowTitle(), "DOZO Browser");
  }
}

TEST_F(MainWindowTest, ChoosingAnotherFileClosesTheFirst) {
  const std::string first = MakeWhitelist(4, "first.abs");
  const std::string second = MakeWhitelist(7, "second.abs");
  auto window = NewWindow();
  Open(*window, first);
  EXPECT_EQ(window->StatusText(0), "4 items");
  Open(*window, second);
  EXPECT_EQ(window->StatusText(0), "7 items");
  EXPECT_EQ(window->windowTitle().toStdString(), "DOZO Browser (BETA 1) - " + second);
}

TEST_F(MainWindowTest, HeaderClicksSortAndReverse) {
  auto window = NewWindow();
  Open(*window, MakeWhitelist(10));
  QHeaderView* header = window->vstData.header();
  auto clickHeader = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  clickHeader(0);
  std::vector<std::string> senders = ShownSenders(*window);
  EXPECT_TRUE(std::is_sorted(senders.begin(), senders.end()));
  clickHeader(0);
  senders = ShownSenders(*window);
  EXPECT_TRUE(std::is_sorted(senders.rbegin(), senders.rend()));
  EXPECT_EQ(window->StatusText(1), "");
  // By time: rows of equal times stay ordered by sender.
  clickHeader(2);
  for (int row = 1; row < window->FModel.rowCount(); ++row) {
    const TDozoEntry& a = window->FModel.Entry(row - 1);
    const TDozoEntry& b = window->FModel.Entry(row);
    EXPECT_TRUE(a.LastHit < b.LastHit || (a.LastHit == b.LastHit && a.Sender < b.Sender)) << row;
  }
}

TEST_F(MainWindowTest, FiltersWithEachMatchOptionAndScope) {
  auto window = NewWindow();
  Open(*window, MakeWhitelist(20));
  window->actnFilter.trigger();
  EXPECT_TRUE(window->pnelFilterBar.isEnabled() || window->pnelFilterBar.height() == 30);
  auto* edit = window->pnelFilterBar.findChild<QLineEdit*>("editFilterExpr");
  auto* match = window->pnelFilterBar.findChild<QComboBox*>("cboxFilterMatch");
  auto* scope = window->pnelFilterBar.findChild<QComboBox*>("cboxFilterScope");
  ASSERT_TRUE(edit && match && scope);

  const struct {
    const char* Text;
    int Match;
    int Scope;
    int Rows;
  } cases[] = {
      {"even", 0, 1, 10},          // contains, sender only
      {"ODD.COM", 3, 0, 10},       // ends with, both; upper case typed
      {"s1", 2, 1, 10},            // starts with: s1, s10..s19 minus none -> s1x (10 rows; s1 itself is s01)
      {"you@there.org", 1, 2, 4},  // exactly, recipient only
      {"you@there.org", 1, 1, 0},  // exactly, sender only: no sender is that
      {"   ", 0, 0, 20},           // blanks only: no filter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    edit->setText(c.Text);
    match->setCurrentIndex(c.Match);
    scope->setCurrentIndex(c.Scope);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitIdle(*window));
    EXPECT_EQ(window->FModel.rowCount(), c.Rows);
    EXPECT_EQ(window->StatusText(0), c.Rows == 0 ? QString("(no data)") : QString("%1 items").arg(c.Rows));
  }
  // The bar's contents are kept for the settings after each query.
  EXPECT_EQ(window->Settings().Filter.Expression, "");
  EXPECT_EQ(window->Settings().Filter.Scope(), kScopeBoth);

  // All records again: the query runs at once, without the filter.
  edit->setText("even");
  window->actnShowAll.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->FModel.rowCount(), 20);
  EXPECT_EQ(window->pnelFilterBar.height(), 0);
  EXPECT_TRUE(window->actnShowAll.isChecked());
  EXPECT_EQ(window->Settings().Filter.Expression, "even");
}

TEST_F(MainWindowTest, TheNoticeShowsOnlyWhenRowsAreLeftOut) {
  const std::string file = MakeWhitelist(6);
  const struct {
    int32_t Limit;
    int Rows;
    bool Notice;
  } cases[] = {{6, 6, false}, {5, 5, true}, {1, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    WriteText(SettingsFile(), "[View]\nMaxItems=" + std::to_string(c.Limit) + "\n");
    auto window = NewWindow();
    Open(*window, file);
    EXPECT_EQ(window->FModel.rowCount(), c.Rows);
    EXPECT_EQ(window->MoreItems(), c.Notice);
    EXPECT_EQ(window->pnelPopupNotice.NoticeStage() != 0, c.Notice);
    if (c.Notice) {
      auto* count = window->pnelPopupNotice.findChild<QLabel*>("lbMaxItems");
      auto* verb = window->pnelPopupNotice.findChild<QLabel*>("lbPopup2");
      ASSERT_TRUE(count && verb);
      EXPECT_EQ(count->text(), c.Rows == 1 ? "1 item" : QString("%1 items").arg(c.Rows));
      EXPECT_EQ(verb->text(), c.Rows == 1 ? "is shown." : "are shown.");
    }
  }
}

TEST_F(MainWindowTest, MarksWithKeysAndMouseAndDeletesTheMarked) {
  const std::string file = MakeWhitelist(12);
  auto window = NewWindow();
  Open(*window, file);
  TWhitelistView& view = window->vstData;
  view.setFocus();
  // Shift+left click five rows below the focused row marks six.
  view.FocusRow(2);
  const QRect target = view.visualRect(window->FModel.index(7, 0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, target.center());
  int marked = 0;
  for (int row = 0; row < window->FModel.rowCount(); ++row) marked += window->FModel.IsMarked(row) ? 1 : 0;
  EXPECT_EQ(marked, 6);
  for (int row = 2; row <= 7; ++row) EXPECT_TRUE(window->FModel.IsMarked(row)) << row;

  std::set<std::string> deleted;
  for (int row = 2; row <= 7; ++row) deleted.insert(window->FModel.Entry(row).Sender);
  window->actnDelete.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->FModel.rowCount(), 6);
  for (const std::string& sender : ShownSenders(*window)) EXPECT_EQ(deleted.count(sender), 0u) << sender;

  // Nothing marked: Delete takes the focused row; the row after it takes the focus.
  view.FocusRow(1);
  const std::string focused = window->FModel.Entry(1).Sender;
  const std::string next = window->FModel.Entry(2).Sender;
  QTest::keyClick(&view, Qt::Key_Delete);
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->FModel.rowCount(), 5);
  EXPECT_EQ(window->FModel.Entry(view.FocusedRow()).Sender, next);

  // The file agrees after a refresh.
  window->actnRefresh.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->StatusText(0), "5 items");
  const std::vector<std::string> senders = ShownSenders(*window);
  EXPECT_EQ(std::count(senders.begin(), senders.end(), focused), 0);

  // Ctrl+A marks every row, Ctrl+I inverts, Ctrl+N clears; Insert marks and moves on.
  window->actnMarkAll.trigger();
  for (int row = 0; row < window->FModel.rowCount(); ++row) EXPECT_TRUE(window->FModel.IsMarked(row));
  window->actnInvertMark.trigger();
  for (int row = 0; row < window->FModel.rowCount(); ++row) EXPECT_FALSE(window->FModel.IsMarked(row));
  view.FocusRow(0);
  window->actnMarkItem.trigger();
  EXPECT_TRUE(window->FModel.IsMarked(0));
  EXPECT_EQ(view.FocusedRow(), 1);
  window->actnMarkNone.trigger();
  EXPECT_FALSE(window->FModel.IsMarked(0));
}

TEST_F(MainWindowTest, SettingsAreReadAtStartAndWrittenAtClose) {
  const std::string file = MakeWhitelist(3);
  WriteText(SettingsFile(),
            "; kept\n[MainWindow]\nLeft=40\nTop=50\nWidth=800\nHeight=600\nMaximized=No\n[View]\nMaxItems=77\n"
            "[Filter]\nExpression=odd\nScope=Sender\nMatchOption=EndsWith\n[Mine]\nKey=Value\n");
  {
    auto window = NewWindow();
    EXPECT_EQ(window->Settings().MaxItems, 77);
    EXPECT_EQ(window->findChild<QLineEdit*>("editFilterExpr")->text(), "odd");
    EXPECT_EQ(window->findChild<QComboBox*>("cboxFilterMatch")->currentIndex(), 3);
    EXPECT_EQ(window->findChild<QComboBox*>("cboxFilterScope")->currentIndex(), 1);
    EXPECT_EQ(window->geometry().size(), QSize(800, 600));
    Open(*window, file);
    window->resize(700, 500);
    window->findChild<QLineEdit*>("editFilterExpr")->setText("even");
    window->actnRefresh.trigger();
    ASSERT_TRUE(WaitIdle(*window));
  }
  const std::string written = ReadText(SettingsFile());
  EXPECT_NE(written.find("; kept"), std::string::npos);
  EXPECT_NE(written.find("[Mine]"), std::string::npos);
  EXPECT_NE(written.find("Width=700"), std::string::npos);
  EXPECT_NE(written.find("Height=500"), std::string::npos);
  EXPECT_NE(written.find("LastFile=" + file), std::string::npos);
  EXPECT_NE(written.find("MaxItems=77"), std::string::npos);
  EXPECT_NE(written.find("Expression=even"), std::string::npos);
  EXPECT_NE(written.find("MatchOption=EndsWith"), std::string::npos);
}

TEST_F(MainWindowTest, AMaximizedWindowComesBackMaximizedOverItsNormalBounds) {
  WriteText(SettingsFile(), "[MainWindow]\nLeft=30\nTop=40\nWidth=640\nHeight=420\n");
  {
    auto window = NewWindow();
    window->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, 5000));
  }
  const std::string written = ReadText(SettingsFile());
  for (const char* line : {"Left=30", "Top=40", "Width=640", "Height=420", "Maximized=Yes"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  auto window = NewWindow();
  EXPECT_TRUE(window->isMaximized());
  // What un-maximizing returns to.
  EXPECT_EQ(window->normalGeometry(), QRect(30, 40, 640, 420));
}

TEST_F(MainWindowTest, AFirstStartUsesTheDefaults) {
  auto window = NewWindow();
  EXPECT_EQ(window->Settings().MaxItems, 500);
  EXPECT_EQ(window->size(), QSize(724, 482));
  EXPECT_TRUE(window->actnShowAll.isChecked());
  EXPECT_EQ(window->pnelFilterBar.height(), 0);
  EXPECT_EQ(window->pnelPopupNotice.height(), 0);
}

TEST_F(MainWindowTest, AnUnreadableSettingsFileIsReported) {
  // A folder where the file should be cannot be read as one.
  WriteText(FDir.File("config/rirodavi.ini/inside"), "");
  auto seen = ExpectMessage();
  auto window = NewWindow();
  QApplication::processEvents();
  ASSERT_TRUE(seen->Shown);
  EXPECT_EQ(seen->Text, "Configuration could not be loaded.");
  EXPECT_EQ(seen->Caption, "DOZO Browser");
  EXPECT_EQ(window->Settings().MaxItems, 500);
}

// The service adds and touches rows while the browser opens, filters and deletes.
TEST_F(MainWindowTest, WorksBesideTheServiceChangingTheFile) {
  const std::string file = MakeWhitelist(0);
  testing_support::ChildProcess service(testing_support::HelperPath("WhitelistService"), {});
  std::string line;
  ASSERT_TRUE(service.WriteLine("open " + file + " multi"));
  ASSERT_TRUE(service.ReadLine(line));
  ASSERT_EQ(line, "opened");
  ASSERT_TRUE(service.WriteLine("insert 0 40"));
  ASSERT_TRUE(service.ReadLine(line));

  auto window = NewWindow();
  Open(*window, file);
  EXPECT_EQ(window->StatusText(0), "40 items");

  // Filter for senders starting with "s1" while the service inserts more.
  ASSERT_TRUE(service.WriteLine("insert 100 30"));
  window->actnFilter.trigger();
  window->findChild<QLineEdit*>("editFilterExpr")->setText("s1");
  window->findChild<QComboBox*>("cboxFilterMatch")->setCurrentIndex(2);
  window->findChild<QComboBox*>("cboxFilterScope")->setCurrentIndex(1);
  window->pnelFilterBar.FilterClicked();
  ASSERT_TRUE(WaitIdle(*window));
  ASSERT_TRUE(service.ReadLine(line));
  EXPECT_EQ(line, "inserted 30");
  const int shown = window->FModel.rowCount();
  EXPECT_GE(shown, 11);  // s1, s10..s19 at least; s100.. when the insert came first

  // Delete every shown row while the service touches the rows it wrote first.
  window->actnMarkAll.trigger();
  ASSERT_TRUE(service.WriteLine("touch 0 40"));
  window->actnDelete.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  ASSERT_TRUE(service.ReadLine(line));
  window->actnRefresh.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  // s1, s10..s19 and s100..s129 match; what was not shown when the rows went is left.
  EXPECT_EQ(window->FModel.rowCount(), 41 - shown);

  ASSERT_TRUE(service.WriteLine("close"));
  ASSERT_TRUE(service.ReadLine(line));
  window->actnShowAll.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->FModel.rowCount(), 70 - shown);
}

}  // namespace
