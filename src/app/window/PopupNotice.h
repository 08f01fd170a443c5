// The view-limit notice that slides in above the whitelist view when a query brought more
// rows than the view limit: "Only N items are shown. Filter (Ctrl+Shift+F) the whitelist
// ...", with the count linking to the settings and "Filter" to the filter bar. The main
// window decides when it shows and what the links do; the notice lays out its line,
// grows in three steps (5, 8, 23 pixels, one step per timer tick) and gives the system
// sound as it appears.
#pragma once

#include <cstdint>

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include "app/window/LinkLabel.h"

class TPopupNotice : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kTimerInterval = 40;

  explicit TPopupNotice(QWidget* parent = nullptr);

  // Puts the count of rows shown into the line ("1 item is shown.", "2 items are shown.")
  // and lays the labels out left to right, one blank apart.
  void SetNoticeCount(int32_t shown);
  // Starts sliding in with the system sound; does nothing while the notice is sliding in
  // or shown, so a new count replaces the text without a second sound.
  void ShowNotice();
  // Stops any sliding and takes the notice's height away.
  void HideNotice();
  // 0 hidden, 1 and 2 sliding in, 3 shown.
  int32_t NoticeStage() const noexcept { return FNoticeStage; }

  // The timer's tick, one step of sliding in.
  void timerPopupTimer();

 signals:
  void MaxItemsClicked();
  void FilterClicked();
  void CloseClicked();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceLabels();

  QFrame FTopLine;
  QLabel lbPopup1;
  TLinkLabel lbMaxItems;
  QLabel lbPopup2;
  TLinkLabel lbPopup3;
  QLabel lbPopup4;
  TCloseButton spedClosePreview;
  QTimer timerPopup;
  int32_t FNoticeStage = 0;
};
