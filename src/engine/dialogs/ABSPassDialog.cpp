// Building the password dialog and running it for a database component.
#include "engine/dialogs/ABSPassDialog.h"

#include "engine/client/ABSDatabase.h"
#include "platform/Locale.h"

namespace {

constexpr int kClientWidth = 216;
constexpr int kClientHeight = 118;

}  // namespace

TABSPassDialog::TABSPassDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      lbName(this),
      lbPassword(QStringLiteral("Password:"), this),
      Pass(this),
      cbOk(QStringLiteral("OK"), this),
      cbCancel(QStringLiteral("Cancel"), this),
      FLayout(this) {
  setWindowTitle(QStringLiteral("Database authentication"));
  lbName.setAlignment(Qt::AlignCenter);
  Pass.setEchoMode(QLineEdit::Password);
  // The mask character is the platform's unless told; '*' as the dialog has always shown.
  Pass.setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  lbPassword.setBuddy(&Pass);
  cbOk.setDefault(true);
  connect(&cbOk, &QPushButton::clicked, this, &TABSPassDialog::cbOkClick);
  connect(&cbCancel, &QPushButton::clicked, this, &QDialog::reject);
  FLayout.addWidget(&lbName, 0, 0, 1, 2);
  FLayout.addWidget(&lbPassword, 1, 0, 1, 2);
  FLayout.addWidget(&Pass, 2, 0, 1, 2);
  FLayout.addWidget(&cbOk, 3, 0);
  FLayout.addWidget(&cbCancel, 3, 1);
  setFixedSize(kClientWidth, kClientHeight);
}

void TABSPassDialog::cbOkClick() {
  if (OnConfirm) OnConfirm();
  accept();
}

bool ShowPasswordDialog(TABSDatabase& database, const std::string& label) {
  TABSPassDialog dialog;
  dialog.Pass.clear();
  dialog.lbName.setText(QString::fromStdU16String(platform::AnsiToWide(label)));
  dialog.OnConfirm = [&] { database.SetPassword(platform::WideToAnsi(dialog.Pass.text().toStdU16String())); };
  // Qt centres a dialog without a parent on the screen.
  return dialog.exec() == QDialog::Accepted;
}
