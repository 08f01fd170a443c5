// The filter bar above the whitelist view: a text, how it must match, and which addresses
// it searches. It only shows and hands over what the user set: the main window fills it
// from the stored filter, reads it back into a TFilter for a query or for the settings,
// and decides on the FilterClicked / CloseClicked signals what runs.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/window/LinkLabel.h"

class TFilter;

class TFilterBar : public QFrame {
  Q_OBJECT

 public:
  explicit TFilterBar(QWidget* parent = nullptr);

  // Shown: full height, the four controls enabled and the edit focused. Hidden: no height
  // and the four controls disabled, so that neither Tab nor Enter reaches them. The bar
  // starts hidden.
  void ShowFilterBar();
  void HideFilterBar();

  // Puts the filter into the controls. A match option outside 0..3 or a scope outside 0..3
  // leaves its list as it is; scope 0 shows as both addresses.
  void Fill(const TFilter& filter);
  // Copies the controls into the filter: the text without leading and trailing blanks and
  // control characters, the match option, and the scope; a list without a selection leaves
  // its field unchanged, so the scope is never set to 0.
  void Read(TFilter& filter) const;

 signals:
  // btnFilter clicked, or Enter in the edit or on a closed list.
  void FilterClicked();
  // The close button at the right edge.
  void CloseClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetControlsEnabled(bool enabled);

  QFrame FTopLine;
  QLabel FFilterForLabel;
  QLineEdit editFilterExpr;
  QPushButton btnFilter;
  QLabel FMatchLabel;
  QComboBox cboxFilterMatch;
  QLabel FScopeLabel;
  QComboBox cboxFilterScope;
  TCloseButton SpeedButton1;
};
