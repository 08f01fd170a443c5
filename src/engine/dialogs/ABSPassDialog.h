// The password dialog of a database component that is not silent: a small fixed dialog
// with a caption line (lbName), the edit for the password, OK and Cancel. The database
// component reaches it through its dialog hooks (ABSDialogs installs them); a program
// running its databases silent never sees it.
#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TABSDatabase;

class TABSPassDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TABSPassDialog(QWidget* parent = nullptr);

  QLabel lbName;
  QLabel lbPassword;
  // Shows "*" for every character.
  QLineEdit Pass;
  QPushButton cbOk;
  QPushButton cbCancel;
  // Called by OK before the dialog closes as confirmed.
  std::function<void()> OnConfirm;

 public slots:
  void cbOkClick();

 private:
  QGridLayout FLayout;
};

// Runs the dialog modally for `database` with `label` above the edit (the edit starts
// empty). OK makes the edit's text the component's Password and answers true; Cancel
// answers false and leaves the Password as it was.
bool ShowPasswordDialog(TABSDatabase& database, const std::string& label);
