// The main window's creation, commands, open / close / query / delete flow, and the
// settings it keeps across runs. See frmMain.h.
#include "app/window/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

#include "app/forms/FormPlacement.h"
#include "app/forms/frmAboutBox.h"
#include "app/forms/frmSettings.h"
#include "app/view/EntryCsv.h"
#include "app/view/EntryText.h"
#include "data/DefaultDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSDateTime.h"

namespace {

// kCaption titles message boxes and the window while a database opens; kOpenCaption is the idle
// title and, with the file name added, the title of an open database.
const QString kCaption = QStringLiteral("DOZO Browser");
const QString kOpenCaption = QStringLiteral("DOZO Browser (BETA 1)");
// The designed size is the first size and the fallback for stored bounds that are too small.
constexpr int kDesignedWidth = 724;
constexpr int kDesignedHeight = 482;
// Bounds smaller than this come from a hand-edited settings file, not from a window.
constexpr int kSmallestRestoredSize = 100;
// The longest "not seen for" period offered: a hundred years.
constexpr int kMaxNotSeenDays = 36500;

// The bounds of a window in the settings' form (not maximized).
TWindowStateConfig BoundsOf(const QRect& bounds) {
  // Maximized is false here; SavePlacement sets it separately afterwards.
  return {false, bounds.height(), bounds.left(), bounds.width(), bounds.top()};
}

// Neither maximized, minimized nor full screen.
bool IsNormalState(Qt::WindowStates state) {
  // Only these three flags count, so an active or inactive window is still normal.
  return (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) == 0;
}

// File names are the system's bytes; the engine's messages are in its code page.
QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
// ToPath is the inverse of FromPath, so a path shown in the UI turns back into the same bytes for
// the engine.
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// FModel is built over FEntries, so the model shows whatever LoadEntries puts into that list.
TfrmMain::TfrmMain(std::string settingsFileName, QWidget* parent)
    : QMainWindow(parent),
      FDbInterface(std::make_unique<TDbInterface>()),
      FViewGroup(this),
      mnuiFile("&File", this),
      mnuiEdit("&Edit", this),
      mnuView("&View", this),
      mnuiHelp("&Help", this),
      ToolBar1("ToolBar1", this),
      FCentral(this),
      FLayout(&FCentral),
      pnlCaption("  Dozo", &FCentral),
      pnelPopupNotice(&FCentral),
      pnelFilterBar(&FCentral),
      pnelOpenMenu(&FCentral),
      FModel(FEntries),
      vstData(&FCentral) {
  setWindowTitle(kOpenCaption);
  resize(kDesignedWidth, kDesignedHeight);

  // Each finished database operation reaches one handler, and each handler hides the progress
  // window before anything else.
  FDbInterface->OnOpened = [this](TDbOperations& operations, const std::string& error) {
    OnDbOpened(operations, error);
  };
  FDbInterface->OnClosed = [this](TDbOperations& operations, const std::string& error) {
    OnDbClosed(operations, error);
  };
  FDbInterface->OnQueried = [this](TDbOperations& operations, const std::string& error) {
    OnDataReady(operations, error);
  };
  FDbInterface->OnDeleted = [this](TDbOperations& operations, const std::string& error) {
    OnItemsDeleted(operations, error);
  };

  // Actions come before the toolbar, whose menus add them, and before the controls, whose signals
  // trigger them.
  CreateActions();
  CreateToolBar();
  CreateControls();

  // The file name must be set before LoadSettings reads it, and placement is restored only after
  // the settings are loaded.
  FSettings.FileName = std::move(settingsFileName);
  LoadSettings();
  RestorePlacement();

  SetNoticeCount(0);
  HideNotice();
  // The bar shows the stored filter from the start, so the first Filter... finds last run's text
  // and options.
  pnelFilterBar.Fill(FSettings.Filter);
  HideFilterBar();

  // Ascending is used unless column 1 is already the model's sort column, in which case
  // SortByColumn flips the order.
  SortByColumn(1, Qt::AscendingOrder);
  RefreshView();
  UpdateActionStates();
  // FCheckedView records the checked face so a cancelled Not seen dialog can restore it.
  actnShowAll.setChecked(true);
  FCheckedView = &actnShowAll;
  ShowOpenPanel();
}

TfrmMain::~TfrmMain() {
  // The progress window goes before the placement is read and saved.
  FProgress.HideProgress();
  SavePlacement();
  try {
    FSettings.Save();
  } catch (const std::exception&) {
    // A settings file that cannot be written must not keep the program from ending.
  }
}

// Each command is bound the same way in the loop below: parent, caption, shortcut and handler.
void TfrmMain::CreateActions() {
  struct Command {
    QAction& action;
    const char* caption;
    QKeySequence shortcut;
    std::function<void()> execute;
  };
  const Command commands[] = {
      {actnOpen, "&Open Database...", QKeySequence("Ctrl+O"), [this] { actnOpenExecute(); }},
      {actnClose, "Close Database", QKeySequence(), [this] { CloseDatabase(false); }},
      {actnExport, "Export visible rows as CSV...", QKeySequence(), [this] { actnExportExecute(); }},
      {actnSettings, "&Settings...", QKeySequence(), [this] { EditSettings(FSettings, this); }},
      {actnExit, "Exit", QKeySequence("Ctrl+X"), [this] { close(); }},
      {actnMarkItem, "Mark/Unmark Item", QKeySequence(Qt::Key_Insert),
       [this] { vstData.ChangeMarks(false, false, false, true); }},
      {actnMarkAll, "Mark All", QKeySequence("Ctrl+A"), [this] { vstData.ChangeMarks(true, false, true, false); }},
      {actnMarkNone, "Mark None", QKeySequence("Ctrl+N"), [this] { vstData.ChangeMarks(false, true, true, false); }},
      {actnInvertMark, "Invert Marked Items", QKeySequence("Ctrl+I"),
       [this] { vstData.ChangeMarks(false, false, true, false); }},
      {actnDelete, "Delete Marked", QKeySequence(Qt::Key_Delete), [this] { actnDeleteExecute(); }},
      {actnRefresh, "&Refresh", QKeySequence(Qt::Key_F5), [this] { RequestData(); }},
      {actnShowAll, "&All Records", QKeySequence("Ctrl+Shift+A"), [this] { actnShowAllExecute(); }},
      {actnFilter, "&Filter...", QKeySequence("Ctrl+Shift+F"), [this] { actnFilterExecute(); }},
      {actnNotSeen, "Not seen for...", QKeySequence(), [this] { actnNotSeenExecute(); }},
      {actnAbout, "About", QKeySequence(Qt::Key_F1), [this] { ShowAboutBox(this); }},
  };
  for (const Command& command : commands) {
    command.action.setParent(this);
    command.action.setText(command.caption);
    command.action.setShortcut(command.shortcut);
    connect(&command.action, &QAction::triggered, this, command.execute);
    // Shortcuts work wherever the focus is in the window, not only with a menu open.
    addAction(&command.action);
  }
  actnExit.setToolTip("Exits from the editor...");
  actnExit.setStatusTip("Exits from the editor...");
  // The faces of the list are radio items: exactly one is checked.
  for (QAction* action : {&actnShowAll, &actnFilter, &actnNotSeen}) {
    action->setCheckable(true);
    // The group is exclusive, so checking one face unchecks the other two.
    FViewGroup.addAction(action);
  }
}

void TfrmMain::CreateToolBar() {
  ToolBar1.setObjectName("ToolBar1");
  ToolBar1.setMovable(false);
  ToolBar1.setFloatable(false);
  // With its toggle action hidden and no context menu, the toolbar cannot be hidden by the user.
  ToolBar1.toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  addToolBar(&ToolBar1);

  struct Menu {
    QMenu& menu;
    const char* name;
    std::vector<QAction*> actions;  // a null item is a separator
  };
  const Menu menus[] = {
      {mnuiFile, "mnuiFile", {&actnOpen, &actnClose, &actnExport, nullptr, &actnSettings, nullptr, &actnExit}},
      {mnuiEdit, "mnuiEdit", {&actnMarkItem, &actnMarkAll, &actnMarkNone, &actnInvertMark, nullptr, &actnDelete}},
      {mnuView, "mnuView", {&actnRefresh, nullptr, &actnShowAll, &actnFilter, &actnNotSeen}},
      {mnuiHelp, "mnuiHelp", {&actnAbout}},
  };
  // The toolbar gets one drop-down button per menu, four here, taken from FMenuButtons in order.
  int index = 0;
  for (const Menu& entry : menus) {
    entry.menu.setObjectName(entry.name);
    for (QAction* action : entry.actions) {
      if (action == nullptr) {
        entry.menu.addSeparator();
      } else {
        entry.menu.addAction(action);
      }
    }
    QToolButton& button = FMenuButtons[index++];
    button.setText(entry.menu.title());
    button.setMenu(&entry.menu);
    // InstantPopup opens the menu on the press itself, as a menu bar would.
    button.setPopupMode(QToolButton::InstantPopup);
    button.setAutoRaise(true);
    button.setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1.addWidget(&button);
  }
}

// The layout runs top to bottom in the order widgets are added: caption, notice, filter bar, open
// panel, list.
void TfrmMain::CreateControls() {
  FLayout.setContentsMargins(0, 0, 0, 0);
  FLayout.setSpacing(0);

  pnlCaption.setObjectName("pnlCaption");
  pnlCaption.setFixedHeight(34);
  pnlCaption.setAutoFillBackground(true);
  QPalette palette = pnlCaption.palette();
  // The caption's background is the palette's Dark colour, with white text.
  palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
  palette.setColor(QPalette::WindowText, Qt::white);
  pnlCaption.setPalette(palette);
  QFont captionFont = pnlCaption.font();
  captionFont.setPointSize(12);
  captionFont.setBold(true);
  pnlCaption.setFont(captionFont);
  FLayout.addWidget(&pnlCaption);

  // The notice's links trigger the actions, so they run exactly what the menu items run.
  connect(&pnelPopupNotice, &TPopupNotice::MaxItemsClicked, this, [this] { actnSettings.trigger(); });
  connect(&pnelPopupNotice, &TPopupNotice::FilterClicked, this, [this] { actnFilter.trigger(); });
  connect(&pnelPopupNotice, &TPopupNotice::CloseClicked, this, [this] { HideNotice(); });
  FLayout.addWidget(&pnelPopupNotice);

  connect(&pnelFilterBar, &TFilterBar::FilterClicked, this, [this] { RequestData(); });
  // Closing the filter bar is the same as choosing All Records: the bar hides and the data is
  // queried again.
  connect(&pnelFilterBar, &TFilterBar::CloseClicked, this, [this] { actnShowAll.trigger(); });
  FLayout.addWidget(&pnelFilterBar);

  connect(&pnelOpenMenu, &TOpenPanel::LinkClicked, this, [this](int tag) { lbOpenDbClick(tag); });
  FLayout.addWidget(&pnelOpenMenu);

  vstData.SetWhitelistModel(&FModel);
  // Ascending is always passed here; a second click on the same header flips the order inside
  // SortByColumn. For example, column 0 clicked twice gives ascending, then descending.
  connect(&vstData, &TWhitelistView::HeaderClicked, this,
          [this](int column) { SortByColumn(column, Qt::AscendingOrder); });
  // Mark/Unmark Item needs a focused row, and this is kept in step after each click.
  connect(&vstData, &TWhitelistView::RowClicked, this, [this](bool rowFocused) {
    actnMarkItem.setEnabled(rowFocused);
  });
  // Stretch 1 gives the list all spare height while it is visible.
  FLayout.addWidget(&vstData, 1);
  // Takes the room of the hidden view while the open panel shows.
  FLayout.addStretch(0);
  setCentralWidget(&FCentral);

  statusBar()->setObjectName("sbMain");
  FStatusPanels[0].setMinimumWidth(100);
  FStatusPanels[1].setMinimumWidth(50);
  for (int panel = 0; panel < 2; ++panel) {
    FStatusPanels[panel].setObjectName(QString("sbMainPanel%1").arg(panel));
    // The stretch factor is the panel index: the count panel keeps its width, and the second panel
    // takes the rest of the bar.
    statusBar()->addWidget(&FStatusPanels[panel], panel);
  }
}

void TfrmMain::LoadSettings() {
  try {
    FSettings.Load();
    // An empty last file falls back to the default database path, so the open dialog starts in
    // that file's folder.
    if (FSettings.LastFile.empty()) {
      FSettings.LastFile = GetDefaultDatabasePath();
    }
  } catch (const std::exception&) {
    // After the message, the program goes on with whatever values the settings hold.
    QMessageBox box(QMessageBox::Critical, kCaption, "Configuration could not be loaded.", QMessageBox::Ok, this);
    box.exec();
  }
  // A file that could not be read leaves the view limit unset; a query still needs one.
  if (FSettings.MaxItems < 1) {
    FSettings.MaxItems = kDefaultMaxItems;
  }
}

void TfrmMain::RestorePlacement() {
  const TWindowStateConfig& stored = FSettings.MainWindow;
  // A negative left (the default) keeps the designed size, centred on the screen.
  if (stored.Left < 0) {
    CentreWindow(*this, ScreenArea(this));
    return;
  }
  // A size below 100 in either direction is replaced by the designed size; the stored position is
  // kept.
  QRect bounds(stored.Left, stored.Top, stored.Width, stored.Height);
  if (bounds.width() < kSmallestRestoredSize || bounds.height() < kSmallestRestoredSize) {
    bounds.setSize(QSize(kDesignedWidth, kDesignedHeight));
  }
  // A window placed on a screen that is no longer there would open out of reach.
  bool visible = false;
  // The bounds count as visible when they overlap the available area of any connected screen.
  for (const QScreen* screen : QGuiApplication::screens()) {
    visible = visible || screen->availableGeometry().intersects(bounds);
  }
  if (!visible) {
    // Off-screen bounds keep their size but are centred on the current screen.
    resize(bounds.size());
    CentreWindow(*this, ScreenArea(this));
    return;
  }
  setGeometry(bounds);
  // Seeding the normal bounds lets a window restored maximized still save them on exit.
  FRestoreBounds = BoundsOf(bounds);
  // Maximizing after setGeometry makes un-maximizing return to the stored bounds.
  if (stored.Maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TfrmMain::NoteNormalBounds() {
  // Moves and resizes while maximized, minimized, full screen or not yet shown are not recorded,
  // so FRestoreBounds stays the last normal geometry.
  if (IsNormalState(windowState()) && isVisible()) {
    FRestoreBounds = BoundsOf(geometry());
  }
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  NoteNormalBounds();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  NoteNormalBounds();
}

void TfrmMain::SavePlacement() {
  // A normal window saves its current geometry. Any other state saves the last noted normal
  // bounds, so a maximized window is stored as its earlier normal size plus Maximized true.
  FSettings.MainWindow = IsNormalState(windowState()) ? BoundsOf(geometry()) : FRestoreBounds;
  FSettings.MainWindow.Maximized = isMaximized();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // While a request runs the window is disabled behind the progress window; a close from
  // the window system then waits for it to finish instead of cutting it short.
  if (FProgress.Current() != nullptr) {
    // The close is refused while a request runs; the user must close again once it has finished.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TfrmMain::ShowError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, kCaption, text, QMessageBox::Ok, this);
  box.exec();
}

void TfrmMain::ShowOpenPanel() {
  HideFilterBar();
  HideNotice();
  // The default database is looked up each time the panel appears, so a file created meanwhile is
  // offered.
  pnelOpenMenu.ShowDefault(GetDefaultDatabasePath());
  vstData.hide();
  pnelOpenMenu.show();
}

void TfrmMain::ShowDataView() {
  vstData.show();
  pnelOpenMenu.hide();
  // The keys of the list (Space, the keypad's marks) work at once, without a click first.
  vstData.setFocus();
}

void TfrmMain::lbOpenDbClick(int tag) {
  // Tag 0 opens the shown default path; any other tag opens the file dialog.
  if (tag != 0) {
    actnOpen.trigger();
  } else {
    OpenDatabase(ToPath(pnelOpenMenu.DefaultPath()));
  }
}

void TfrmMain::actnOpenExecute() {
  QFileDialog dialog(this, "Open Database File");
  dialog.setObjectName("odlgDatabase");
  dialog.setNameFilters({"VUR Database File (*.abs)", "All Files (*)"});
  dialog.setDefaultSuffix("abs");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!FSettings.LastFile.empty()) {
    dialog.setDirectory(QFileInfo(FromPath(FSettings.LastFile)).absolutePath());
  }
  dialog.selectFile("dozo.abs");
  // Nothing happens on cancel, or when the dialog returns no file.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    OpenDatabase(ToPath(dialog.selectedFiles().first()));
  }
}

void TfrmMain::OpenDatabase(const std::string& fileName) {
  // An open database is closed first with reopen set; OnDbClosed then calls back here with the
  // name read from FDbInterface, which by then is closed, so the second branch runs.
  if (FDbInterface->IsOpen()) {
    FDbInterface->SetFileName(fileName);
    CloseDatabase(true);
    return;
  }
  setWindowTitle(kCaption);
  FDbInterface->SetFileName(fileName);
  FDbInterface->Open();
  // The progress window stays until OnDbOpened hides it.
  FProgress.ShowProgress("Opening database...", this);
}

void TfrmMain::CloseDatabase(bool reopen) {
  // FReopenAfterClose tells OnDbClosed whether to open the stored name or show the open panel.
  FReopenAfterClose = reopen;
  FDbInterface->Close();
  FProgress.ShowProgress("Closing database...", this);
}

void TfrmMain::OnDbOpened(TDbOperations& operations, const std::string& errorText) {
  FProgress.HideProgress();
  FEntries.Clear();
  // Old rows are dropped whatever the outcome, so a failed open never shows the previous
  // database's data.
  FModel.Clear();
  if (!errorText.empty()) {
    ShowOpenPanel();
    // Clearing FMoreItems makes RefreshView hide the notice.
    FMoreItems = false;
    RefreshView();
    ShowError("The database file\n\n" + FromPath(operations.FileName()) + "\n\ncould not be opened. Reason: \n\n" +
              FromAnsi(errorText));
    return;
  }
  ShowDataView();
  setWindowTitle(kOpenCaption + " - " + FromPath(operations.FileName()));
  // The last file is remembered only after a successful open.
  FSettings.LastFile = operations.FileName();
  RequestData();
}

void TfrmMain::OnDbClosed(TDbOperations& operations, const std::string& errorText) {
  FProgress.HideProgress();
  if (!errorText.empty()) {
    ShowError("The database file\n\n" + FromPath(operations.FileName()) + "\n\ncould not be closed. Reason: \n\n" +
              FromAnsi(errorText));
    return;
  }
  if (FReopenAfterClose) {
    OpenDatabase(FDbInterface->FileName());
    // The flag is cleared only after the reopen has been started.
    FReopenAfterClose = false;
    return;
  }
  // FEntries is not cleared here, so the list keeps the closed database's rows behind the open
  // panel, and RefreshView shows "(no database)".
  ShowOpenPanel();
  RefreshView();
}

void TfrmMain::OnDataReady(TDbOperations& /*operations*/, const std::string& errorText) {
  // The bar's values are copied into the stored filter after every query, whichever face was
  // active and whether or not it failed, so the settings keep what the user last typed.
  ReadFilterBar(FSettings.Filter, false);
  FProgress.HideProgress();
  if (!errorText.empty()) {
    // The result of a failed query is not to be read: the view empties rather than show
    // rows of a result that is gone.
    FEntries.Clear();
    FMoreItems = false;
    RefreshView();
    ShowError("Could not get data from the database. Reason:\n\n" + FromAnsi(errorText));
    return;
  }
  LoadEntries();
  RefreshView();
}

void TfrmMain::OnItemsDeleted(TDbOperations& /*operations*/, const std::string& errorText) {
  FProgress.HideProgress();
  if (!errorText.empty()) {
    ShowError("Could not delete item(s) from the database. Reason:\n\n" + FromAnsi(errorText));
    // After a failed delete the data is queried again, so the list shows what the database still
    // holds.
    RequestData();
    return;
  }
  // After a successful delete, the view drops the rows itself and no new query runs.
  vstData.RemoveDeletedNodes();
}

void TfrmMain::UpdateActionStates() {
  const bool rowsShown = FModel.rowCount() > 0;
  const bool open = FDbInterface->IsOpen();
  // The mark actions need both an open database and at least one row.
  for (QAction* action : {&actnMarkItem, &actnMarkAll, &actnMarkNone, &actnInvertMark}) {
    action->setEnabled(rowsShown && open);
  }
  // The list keeps the rows of a closed database behind the open panel; deleting them
  // could only fail, twice over (the delete, then the query after it).
  actnDelete.setEnabled(rowsShown && open);
  for (QAction* action : {&actnRefresh, &actnShowAll, &actnFilter, &actnNotSeen, &actnClose}) {
    action->setEnabled(open);
  }
  // The rows of a closed database are no longer shown, though the list still holds them.
  actnExport.setEnabled(rowsShown && open);
}

void TfrmMain::LoadEntries() {
  TABSQuery& query = FDbInterface->GetQuery();
  // Rows are read from the first one; RowIndex is each row's position in the result, which
  // RowsToDelete later returns to the delete.
  query.First();
  FEntries.Clear();
  TABSField& sender = query.FieldByName("DOZO_SENDER_EMAIL");
  TABSField& recipient = query.FieldByName("DOZO_RECIPIENT_EMAIL");
  TABSField& lastHit = query.FieldByName("DOZO_LASTHIT");
  for (int32_t row = 0; !query.Eof(); ++row) {
    TDozoEntry& entry = FEntries.Add();
    entry.RowIndex = row;
    entry.Sender = sender.AsString();
    entry.Recipient = recipient.AsString();
    entry.LastHit = DateTimeToFractional(lastHit.AsDateTime());
    query.Next();
  }
  // More rows than MaxItems means the result was cut. The extra row is dropped and the notice is
  // raised; for example, with MaxItems 1000, 1001 rows leave 1000 shown.
  FMoreItems = FEntries.Count() > FSettings.MaxItems;
  if (FMoreItems) {
    FEntries.DeleteLast();
  }
}

void TfrmMain::RefreshView() {
  const bool open = FDbInterface->IsOpen();
  const int32_t count = FEntries.Count();
  if (!open) {
    FStatusPanels[0].setText("(no database)");
  } else if (count == 0) {
    FStatusPanels[0].setText("(no data)");
  } else {
    // Exactly one row reads "1 item"; any other count uses "items".
    FStatusPanels[0].setText(QString(count == 1 ? "%1 item" : "%1 items").arg(count));
  }
  FModel.Rebuild();
  vstData.repaint();
  if (FModel.rowCount() > 0) {
    // Columns are fitted only when there are rows, so an empty list keeps its widths.
    vstData.FitColumns();
  }
  if (FMoreItems && open) {
    // The notice gives the number of rows kept, not the number in the database.
    SetNoticeCount(count);
    ShowNotice();
  } else {
    HideNotice();
  }
  // The first row is focused before the action states are set.
  vstData.FocusFirstRow();
  UpdateActionStates();
}

void TfrmMain::SortByColumn(int32_t column, Qt::SortOrder direction) {
  FStatusPanels[1].setText("Sorting...");
  // The repaint shows "Sorting..." at once, before a sort that may take a while.
  FStatusPanels[1].repaint();
  Qt::SortOrder order = direction;
  // The same column always flips the current order, whatever direction is passed; a new column
  // takes the direction as given.
  if (column == FModel.SortColumn()) {
    order = FModel.SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  FModel.SortByColumn(column, order);
  vstData.SetSortIndicator(column, order);
  FStatusPanels[1].clear();
}

void TfrmMain::actnDeleteExecute() {
  const TIntegerList rows = vstData.RowsToDelete();
  // With nothing marked and no row focused, the list is empty and no request or progress window
  // starts.
  if (rows.Count() > 0) {
    FProgress.ShowProgress("Deleting items...", this);
    FDbInterface->Delete(rows);
  }
}

void TfrmMain::ShowFilterBar() { pnelFilterBar.ShowFilterBar(); }

void TfrmMain::HideFilterBar() { pnelFilterBar.HideFilterBar(); }

void TfrmMain::ReadFilterBar(TFilter& filter, bool forQuery) const {
  // For a query, All Records sends an empty expression and Not seen sends only the date bound;
  // only the Filter face, or a read for the settings, takes the bar's values.
  if (forQuery && actnShowAll.isChecked()) {
    filter.Expression.clear();
    return;
  }
  if (forQuery && actnNotSeen.isChecked()) {
    // Counted from the moment of each query, so that Refresh asks the same question anew.
    filter.Expression.clear();
    // The bound is worked out from the current local time and the stored number of days.
    filter.NotSeenBefore = NotSeenBound(LocalNow(), FSettings.NotSeenDays);
    return;
  }
  pnelFilterBar.Read(filter);
}

void TfrmMain::RequestData() {
  // A fresh filter per query means every field the bar or the face does not set keeps TFilter's
  // defaults.
  TFilter filter;
  ReadFilterBar(filter, true);
  FProgress.ShowProgress("Getting data...", this);
  FDbInterface->Query(FSettings.MaxItems, filter);
}

void TfrmMain::actnFilterExecute() {
  actnFilter.setChecked(true);
  FCheckedView = &actnFilter;
  // Choosing Filter only shows the bar; the query runs when the bar reports FilterClicked.
  ShowFilterBar();
}

void TfrmMain::actnShowAllExecute() {
  actnShowAll.setChecked(true);
  FCheckedView = &actnShowAll;
  HideFilterBar();
  RequestData();
}

void TfrmMain::actnNotSeenExecute() {
  QInputDialog dialog(this);
  dialog.setObjectName("dlgNotSeenFor");
  dialog.setWindowTitle("Not Seen For");
  dialog.setLabelText("Show entries not seen for more than (days):");
  dialog.setInputMode(QInputDialog::IntInput);
  // The dialog accepts 1 to 36500 days and starts at the stored value.
  dialog.setIntRange(1, kMaxNotSeenDays);
  dialog.setIntValue(FSettings.NotSeenDays);
  if (dialog.exec() != QDialog::Accepted) {
    // Triggering the action may already have moved the group's check to Not seen; a cancel puts it
    // back on the face that was active before.
    FCheckedView->setChecked(true);
    return;
  }
  // The days are stored only when the dialog is accepted.
  FSettings.NotSeenDays = dialog.intValue();
  actnNotSeen.setChecked(true);
  FCheckedView = &actnNotSeen;
  HideFilterBar();
  RequestData();
}

void TfrmMain::actnExportExecute() {
  QFileDialog dialog(this, "Export Visible Rows");
  dialog.setObjectName("sdlgExport");
  dialog.setNameFilters({"CSV Files (*.csv)", "All Files (*)"});
  dialog.setDefaultSuffix("csv");
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Replacing an existing file is asked about first (the dialog's default).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.selectFile("whitelist.csv");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  try {
    // The rows are written from the model, so the file holds the rows the list shows, in its
    // order.
    WriteEntryCsv(FModel, dialog.selectedFiles().first());
  } catch (const EEntryCsvError& e) {
    ShowError("The rows could not be exported. Reason:\n\n" + QString::fromStdString(e.Message()));
  }
}

// The three notice methods hand straight on to the notice panel.
void TfrmMain::SetNoticeCount(int32_t shown) { pnelPopupNotice.SetNoticeCount(shown); }

void TfrmMain::ShowNotice() { pnelPopupNotice.ShowNotice(); }

void TfrmMain::HideNotice() { pnelPopupNotice.HideNotice(); }
