// The about box: the program's picture and name, and a link to the maker's web site that
// opens the product's page in the default browser. The main window's About command runs
// it modally through ShowAboutBox.
#pragma once

#include <functional>

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/forms/HighlightLabel.h"

class TfrmAboutBox : public QDialog {
  Q_OBJECT

 public:
  // The link's caption, and the page it opens (the link's tooltip).
  static constexpr char kMakerAddress[] = "http://www.rivudo.example/";
  static constexpr char kProductPage[] = "http://www.rivudo.example/dozo/";

  explicit TfrmAboutBox(QWidget* parent = nullptr);

  QLabel Image1;
  QLabel lbTitle;
  QFrame Bevel1;
  THighlightLabel lbRivudoLink;
  QPushButton btnClose;

  // Asks the desktop to show a web address; false when it could not. The default is the
  // desktop's own opener; tests put in their own.
  std::function<bool(const QUrl&)> OpenUrl;

 public slots:
  // Opens the address in the link's tooltip; says "The default browser could not be
  // opened." when that fails.
  void lbRivudoLinkClick();
};

// Runs the about box modally over `parent`.
void ShowAboutBox(QWidget* parent);
