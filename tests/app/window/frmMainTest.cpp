// The main window as a user drives it, on real whitelist files: opening through the panel's
// links and the open dialog, the status texts, sorting by the headers, filtering with each
// match option and scope, the view-limit notice at the limit and one row over it, marking
// with keys and the mouse, deleting marked and focused rows, the error messages of a
// failed open, the settings read at start and written at close, a session beside a
// second process that changes the file meanwhile, the export of the shown rows (the same
// bytes as dozo-dbtool's dump) and the view of the entries not seen for some days.
#include "app/window/frmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSDateTime.h"
#include "support/ChildProcess.h"
#include "support/ModalDialogs.h"
#include "support/RunProgram.h"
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

  struct TRow {
    std::string Sender;
    std::string Recipient;
    TABSDateTime LastHit;
  };
  // Adds rows to a whitelist made by MakeWhitelist.
  static void AddRows(const std::string& file, const std::vector<TRow>& rows) {
    TABSDatabase database;
    database.SetDatabaseName("MainWindowRows");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.Open();
    TABSQuery query;
    query.SetDatabaseName("MainWindowRows");
    query.SetSQLText("INSERT INTO DOZO VALUES (:S, :R, :T)");
    for (const TRow& row : rows) {
      query.Params().ParamByName("S").SetAsString(row.Sender);
      query.Params().ParamByName("R").SetAsString(row.Recipient);
      query.Params().ParamByName("T").SetAsDateTime(row.LastHit);
      query.ExecSQL();
    }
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
  EXPECT_FALSE(window->actnDelete.isEnabled());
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

// File > Export: the save dialog, then the shown rows in display order. Sorted by sender,
// as the primary key orders the table, every row shown gives exactly the bytes of
// dozo-dbtool's dump in key order: quoting, code-page text as UTF-8, milliseconds.
TEST_F(MainWindowTest, ExportsTheShownRowsAsTheDumpWritesThem) {
  const std::string file = MakeWhitelist(12);
  AddRows(file, {{"t1\"last, first\"@x.org", "me@here.net", {kFirstDay, 45296789}},
                 {"t2j\xF6rg@m\xFCnchen.de", "you@there.org", {kFirstDay + 1, 1000}},
                 {"t3line\r\nbreak@x.org", "me@here.net", {kFirstDay + 2, 0}}});
  const testing_support::ProgramResult dump = testing_support::RunProgram(
      (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-dbtool").string(),
      {"dump", file, "DOZO", "--index", "C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL"}, FDir);
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  ASSERT_NE(dump.Out.find("j\xC3\xB6rg"), std::string::npos) << dump.Out;

  auto window = NewWindow();
  const QList<QAction*> fileMenu = window->mnuiFile.actions();
  ASSERT_GE(fileMenu.size(), 4);
  EXPECT_EQ(fileMenu[1], &window->actnClose);
  EXPECT_EQ(fileMenu[2], &window->actnExport);
  EXPECT_TRUE(fileMenu[3]->isSeparator());
  EXPECT_EQ(window->actnExport.text(), "Export visible rows as CSV...");
  EXPECT_FALSE(window->actnExport.isEnabled());
  Open(*window, file);
  ASSERT_EQ(window->FModel.rowCount(), 15);
  EXPECT_TRUE(window->actnExport.isEnabled());
  window->SortByColumn(0, Qt::AscendingOrder);

  // A name without an extension gets ".csv".
  const std::string exported = FDir.File("out/export");
  std::filesystem::create_directories(FDir.File("out"));
  // Answers the save dialog with `target`; `next` answers what its accepting brings.
  auto seen = std::make_shared<QStringList>();
  auto answer = [seen](const std::string& target, std::function<void(QWidget&)> next = nullptr) {
    return [seen, target, next](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      *seen = {dialog->windowTitle(), dialog->nameFilters().join(";"), dialog->defaultSuffix(),
               QFileInfo(dialog->selectedFiles().value(0)).fileName(),
               dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open",
               dialog->testOption(QFileDialog::DontConfirmOverwrite) ? "no question" : "asks"};
      dialog->selectFile(QString::fromStdString(target));
      if (next) WhenModal(next);
      QMetaObject::invokeMethod(dialog, "accept");
    };
  };
  WhenModal(answer(exported));
  window->actnExport.trigger();
  EXPECT_EQ(*seen, (QStringList{"Export Visible Rows", "CSV Files (*.csv);All Files (*)", "csv", "whitelist.csv",
                                "save", "asks"}));
  EXPECT_EQ(ReadText(exported + ".csv"), dump.Out);

  // Again over the same file: the dialog asks first; the rows now in descending order.
  window->SortByColumn(0, Qt::AscendingOrder);
  auto question = std::make_shared<QString>();
  WhenModal(answer(exported + ".csv", [question](QWidget& box) {
    auto* message = qobject_cast<QMessageBox*>(&box);
    ASSERT_NE(message, nullptr);
    *question = message->text();
    message->button(QMessageBox::Yes)->click();
  }));
  window->actnExport.trigger();
  EXPECT_NE(question->indexOf("export.csv"), -1) << question->toStdString();
  const std::string written = ReadText(exported + ".csv");
  ASSERT_EQ(written.size(), dump.Out.size());
  EXPECT_NE(written, dump.Out);
  EXPECT_EQ(written.substr(0, written.find("\r\n")), "DOZO_SENDER_EMAIL,DOZO_RECIPIENT_EMAIL,DOZO_LASTHIT");
  EXPECT_EQ(written.substr(written.find("\r\n") + 2, 3), "\"t3");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.File("out")), {}), 1);

  // A folder that cannot take the file: the reason, and nothing written.
  WriteText(FDir.File("plain"), "");
  auto failure = std::make_shared<MessageSeen>();
  auto icon = std::make_shared<QMessageBox::Icon>(QMessageBox::NoIcon);
  WhenModal(answer(FDir.File("plain/whitelist.csv"), [failure, icon](QWidget& modal) {
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
      failure->Caption = box->windowTitle();
      failure->Text = box->text();
      failure->Shown = true;
      *icon = box->icon();
      box->accept();
    }
  }));
  window->actnExport.trigger();
  ASSERT_TRUE(failure->Shown);
  EXPECT_EQ(failure->Caption, "DOZO Browser");
  EXPECT_EQ(*icon, QMessageBox::Critical);
  EXPECT_TRUE(failure->Text.startsWith("The rows could not be exported. Reason:\n\nThe file \"" +
                                       QString::fromStdString(FDir.File("plain/whitelist.csv")) +
                                       "\" could not be written: "))
      << failure->Text.toStdString();
  EXPECT_EQ(ReadText(FDir.File("plain")), "");

  window->actnClose.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_FALSE(window->actnExport.isEnabled());
}

// View > Not seen for: the days asked for (the last answer remembered, also across
// restarts), the entries older than that many days, Refresh asking again, the text filter
// left out, a cancelled question going back to the radio item before it.
TEST_F(MainWindowTest, ShowsTheEntriesNotSeenForSomeDays) {
  const std::string file = MakeWhitelist(0);
  const TABSDateTime now = LocalNow();
  AddRows(file, {{"days10@x.org", "me@here.net", {now.Date - 10, now.Time}},
                 {"days40@x.org", "me@here.net", {now.Date - 40, now.Time}},
                 {"days100@x.org", "me@here.net", {now.Date - 100, now.Time}}});
  WriteText(SettingsFile(), "[View]\nNotSeenDays=45\n");
  auto window = NewWindow();
  EXPECT_EQ(window->mnuView.actions().back(), &window->actnNotSeen);
  EXPECT_EQ(window->actnNotSeen.text(), "Not seen for...");
  EXPECT_EQ(window->actnNotSeen.actionGroup(), window->actnFilter.actionGroup());
  EXPECT_FALSE(window->actnNotSeen.isEnabled());
  Open(*window, file);
  ASSERT_EQ(window->FModel.rowCount(), 3);
  EXPECT_TRUE(window->actnNotSeen.isEnabled());

  // Answers the question with `days` (or cancels it for 0), keeping what it showed.
  struct Question {
    QString Caption;
    QString Label;
    int Minimum = 0;
    int Shown = 0;
  };
  auto ask = [&](int days) {
    auto seen = std::make_shared<Question>();
    WhenModal([seen, days](QWidget& modal) {
      auto* dialog = qobject_cast<QInputDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      *seen = {dialog->windowTitle(), dialog->labelText(), dialog->intMinimum(), dialog->intValue()};
      if (days == 0) {
        dialog->reject();
        return;
      }
      dialog->setIntValue(days);
      dialog->accept();
    });
    window->actnNotSeen.trigger();
    EXPECT_TRUE(WaitIdle(*window));
    return *seen;
  };

  const Question first = ask(30);
  EXPECT_EQ(first.Caption, "Not Seen For");
  EXPECT_EQ(first.Label, "Show entries not seen for more than (days):");
  EXPECT_EQ(first.Minimum, 1);
  EXPECT_EQ(first.Shown, 45);
  EXPECT_TRUE(window->actnNotSeen.isChecked());
  const std::vector<std::string> shown = ShownSenders(*window);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), (std::set<std::string>{"days40@x.org", "days100@x.org"}));
  EXPECT_EQ(window->StatusText(0), "2 items");
  EXPECT_EQ(window->pnelFilterBar.height(), 0);

  window->actnRefresh.trigger();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(window->FModel.rowCount(), 2);

  // A text filter first; its text does not count once the entries not seen are shown.
  window->actnFilter.trigger();
  window->findChild<QLineEdit*>("editFilterExpr")->setText("days4");
  window->pnelFilterBar.FilterClicked();
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_EQ(ShownSenders(*window), std::vector<std::string>{"days40@x.org"});
  const Question second = ask(60);
  EXPECT_EQ(second.Shown, 30);
  EXPECT_EQ(ShownSenders(*window), std::vector<std::string>{"days100@x.org"});
  EXPECT_EQ(window->StatusText(0), "1 item");

  // Cancelled: back to the item checked before, the rows as they were.
  window->actnFilter.trigger();
  ask(0);
  EXPECT_TRUE(window->actnFilter.isChecked());
  EXPECT_EQ(ShownSenders(*window), std::vector<std::string>{"days100@x.org"});

  // Over the view limit: the notice, as for any query.
  window->Settings().MaxItems = 1;
  ask(5);
  EXPECT_EQ(window->FModel.rowCount(), 1);
  EXPECT_TRUE(window->MoreItems());
  EXPECT_NE(window->pnelPopupNotice.NoticeStage(), 0);

  window.reset();
  EXPECT_NE(ReadText(SettingsFile()).find("NotSeenDays=5"), std::string::npos) << ReadText(SettingsFile());
}

}  // namespace
