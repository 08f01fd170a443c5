// The browser's main window: the tool bar with its four menus and every command, the
// caption band, the view-limit notice, the filter bar, the open panel, the whitelist view
// and the status bar; the open / close / query / delete flow, each step a request of the
// background interface behind the progress window; the export of the shown rows as a
// CSV file; the settings read at creation and written at destruction.
//
// The window decides what happens and when; its parts draw and report (TOpenPanel,
// TFilterBar, TPopupNotice, TWhitelistView over TWhitelistModel), and every database
// call leaves this thread through TDbInterface, whose completions come back here.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/ProgressWindow.h"
#include "app/view/DozoList.h"
#include "app/view/WhitelistModel.h"
#include "app/view/WhitelistView.h"
#include "app/window/FilterBar.h"
#include "app/window/OpenPanel.h"
#include "app/window/PopupNotice.h"
#include "data/DbInterface.h"
#include "data/Settings.h"

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // The settings file is read here and written by the destructor.
  explicit TfrmMain(std::string settingsFileName = DefaultSettingsFileName(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  void OpenDatabase(const std::string& fileName);
  void CloseDatabase(bool reopen);
  void ShowOpenPanel();
  void ShowDataView();
  void UpdateActionStates();

  void LoadEntries();
  void RefreshView();
  void SortByColumn(int32_t column, Qt::SortOrder direction);

  void ShowFilterBar();
  void HideFilterBar();
  void ReadFilterBar(TFilter& filter, bool forQuery) const;
  void RequestData();

  void SetNoticeCount(int32_t shown);
  void ShowNotice();
  void HideNotice();

  // What the tests and the benchmark look at.
  TDbInterface& DbInterface() { return *FDbInterface; }
  const TDozoList& Entries() const { return FEntries; }
  TSettings& Settings() { return FSettings; }
  bool MoreItems() const { return FMoreItems; }
  const TProgressWindow& Progress() const { return FProgress; }
  QString StatusText(int panel) const { return FStatusPanels[panel].text(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateActions();
  void CreateToolBar();
  void CreateControls();
  void LoadSettings();
  void RestorePlacement();
  void SavePlacement();
  // Keeps the bounds of the normal state while the window is in it, so that the bounds
  // from before a maximize are the ones saved at exit.
  void NoteNormalBounds();

  void OnDbOpened(TDbOperations& operations, const std::string& errorText);
  void OnDbClosed(TDbOperations& operations, const std::string& errorText);
  void OnDataReady(TDbOperations& operations, const std::string& errorText);
  void OnItemsDeleted(TDbOperations& operations, const std::string& errorText);

  void actnOpenExecute();
  void actnDeleteExecute();
  void actnFilterExecute();
  void actnShowAllExecute();
  void actnNotSeenExecute();
  void actnExportExecute();
  void lbOpenDbClick(int tag);
  void ShowError(const QString& text);

  // Members go in reverse order of declaration: the interface (which waits for a running
  // request) last, the model after the view that shows it and before the entries it
  // reads, each widget before the parent it lives in.
  std::unique_ptr<TDbInterface> FDbInterface;
  TDozoList FEntries;
  TSettings FSettings;
  TWindowStateConfig FRestoreBounds;
  TProgressWindow FProgress;
  bool FMoreItems = false;
  bool FReopenAfterClose = false;
  // The checked one of the view's radio items, to go back to when the "not seen for"
  // question is cancelled (the group has checked that item by then).
  QAction* FCheckedView = nullptr;

 public:
  // The form's commands and controls, under the names the rest of the program and its
  // tests know them by.
  QAction actnOpen;
  QAction actnClose;
  QAction actnExport;
  QAction actnSettings;
  QAction actnExit;
  QAction actnMarkItem;
  QAction actnMarkAll;
  QAction actnMarkNone;
  QAction actnInvertMark;
  QAction actnDelete;
  QAction actnRefresh;
  QAction actnShowAll;
  QAction actnFilter;
  QAction actnNotSeen;
  QAction actnAbout;
  QActionGroup FViewGroup;
  QMenu mnuiFile;
  QMenu mnuiEdit;
  QMenu mnuView;
  QMenu mnuiHelp;
  QToolBar ToolBar1;
  QToolButton FMenuButtons[4];
  QWidget FCentral;
  QVBoxLayout FLayout;
  QLabel pnlCaption;
  TPopupNotice pnelPopupNotice;
  TFilterBar pnelFilterBar;
  TOpenPanel pnelOpenMenu;
  TWhitelistModel FModel;
  TWhitelistView vstData;
  QLabel FStatusPanels[2];
};
