// The open panel that fills the window while no database is open: a "Database" heading,
// the offer to open the service's default database (only when that file exists) and the
// link to choose another file. The main window decides what a link does (LinkClicked
// with the link's tag: 0 the default database, 1 the file dialog).
#pragma once

#include <string>

#include <QFrame>
#include <QLabel>

#include "app/window/LinkLabel.h"

class TOpenPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kDefaultDbTag = 0;
  static constexpr int kOpenDbTag = 1;

  explicit TOpenPanel(QWidget* parent = nullptr);

  // Offers `defaultPath` when it names an existing file; otherwise only "Open a
  // database..." remains, moved up into the default's place.
  void ShowDefault(const std::string& defaultPath);
  // The path last given to ShowDefault, as shown.
  QString DefaultPath() const { return lbDefaultDatabase.text(); }

 signals:
  void LinkClicked(int tag);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFrame FTopLine;
  QLabel FHeading;
  TLinkLabel lbLinkDefaultDbOpen;
  QLabel lbDefaultDbLabel;
  QLabel lbDefaultDatabase;
  TLinkLabel lbOpenDb;
};
