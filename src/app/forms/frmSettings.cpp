// The settings dialog; see frmSettings.h.
//
// The spin edit takes only what can become a number: its validator refuses letters as
// they are typed, so what Ok may find is a number, a lone sign, or nothing. Ok reads the
// text rather than the spin box's value, because the value keeps the last number while
// the text is empty or "-"; such a text counts as 0 and is refused like any number below 1.
#include "app/forms/frmSettings.h"

#include <limits>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include "app/forms/FormPlacement.h"
#include "data/Settings.h"

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

}  // namespace

TfrmSettings::TfrmSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  setFixedSize(317, 142);

  GroupBox1.setObjectName("GroupBox1");
  GroupBox1.setTitle(" View Limitation ");
  GroupBox1.setParent(this);
  GroupBox1.setGeometry(12, 8, 293, 83);

  Label1.setObjectName("Label1");
  Label1.setText("&Maximum items shown:");
  Label1.setParent(&GroupBox1);
  Label1.move(16, 20);
  Label1.adjustSize();
  Label1.setBuddy(&spedMaxItems);

  spedMaxItems.setObjectName("spedMaxItems");
  spedMaxItems.setParent(&GroupBox1);
  spedMaxItems.setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  spedMaxItems.setGeometry(16, 40, 65, spedMaxItems.sizeHint().height());
  spedMaxItems.installEventFilter(this);
  // Keys reach the spin box's editor when it has the focus itself.
  if (auto* editor = spedMaxItems.findChild<QLineEdit*>()) editor->installEventFilter(this);

  btnOk.setObjectName("btnOk");
  btnOk.setText("Ok");
  btnOk.setParent(this);
  btnOk.setGeometry(150, 106, kButtonWidth, kButtonHeight);
  btnOk.setDefault(true);
  connect(&btnOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);

  btnCancel.setObjectName("btnCancel");
  btnCancel.setText("&Cancel");
  btnCancel.setParent(this);
  btnCancel.setGeometry(230, 106, kButtonWidth, kButtonHeight);
  connect(&btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(&spedMaxItems, &btnOk);
  setTabOrder(&btnOk, &btnCancel);
  spedMaxItems.setFocus();
}

std::optional<int32_t> TfrmSettings::EnteredMaxItems() const {
  bool isNumber = false;
  const int value = spedMaxItems.cleanText().toInt(&isNumber);
  if (!isNumber) return std::nullopt;
  return static_cast<int32_t>(value);
}

void TfrmSettings::btnOkClick() {
  if (EnteredMaxItems().value_or(0) < 1) {
    QMessageBox::critical(this, "DOZO Editor", "Enter a number larger than zero.");
    spedMaxItems.setFocus();
    spedMaxItems.selectAll();
    return;
  }
  accept();
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && spedMaxItemsKeyDown(static_cast<QKeyEvent&>(*event))) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TfrmSettings::spedMaxItemsKeyDown(const QKeyEvent& event) {
  if ((event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0) {
    return false;
  }
  switch (event.key()) {
    case Qt::Key_Escape:
      btnCancel.click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      btnOk.click();
      return true;
    default:
      return false;
  }
}

bool EditSettings(TSettings& settings, QWidget* parent) {
  TfrmSettings dialog(parent);
  dialog.spedMaxItems.setValue(settings.MaxItems);
  dialog.spedMaxItems.selectAll();
  CentreWindow(dialog, ScreenArea(parent));
  if (dialog.exec() != QDialog::Accepted) return false;
  settings.MaxItems = dialog.EnteredMaxItems().value_or(settings.MaxItems);
  return true;
}
