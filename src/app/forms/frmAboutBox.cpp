// The about box; see frmAboutBox.h.
#include "app/forms/frmAboutBox.h"

#include <QDesktopServices>
#include <QMessageBox>

#include "app/forms/AppIcon.h"
#include "app/forms/FormPlacement.h"

namespace {

// Side of the square picture in pixels; the icon is rendered at this size, so it fills Image1
// exactly.
constexpr int kPictureSize = 90;

}  // namespace

TfrmAboutBox::TfrmAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName("frmAboutBox");
  setWindowTitle("About...");
  setFixedSize(455, 264);

  Image1.setObjectName("Image1");
  Image1.setParent(this);
  Image1.setGeometry(14, 16, kPictureSize, kPictureSize);
  Image1.setPixmap(AppIcon().pixmap(kPictureSize, kPictureSize));

  lbTitle.setObjectName("lbTitle");
  lbTitle.setParent(this);
  lbTitle.setText("VUR Dozo Browser (BETA 1)");
  QFont bold = lbTitle.font();
  bold.setBold(true);
  lbTitle.setFont(bold);
  lbTitle.move(124, 16);
  lbTitle.adjustSize();

  Bevel1.setObjectName("Bevel1");
  Bevel1.setParent(this);
  Bevel1.setFrameShape(QFrame::HLine);
  Bevel1.setFrameShadow(QFrame::Sunken);
  // The bevel spans the fixed width less 8 pixels each side: 455 - 16 = 439 pixels wide.
  Bevel1.setGeometry(8, 216, width() - 16, 2);

  lbRivudoLink.setObjectName("lbRivudoLink");
  lbRivudoLink.setParent(this);
  lbRivudoLink.setTextFormat(Qt::PlainText);
  lbRivudoLink.setText(kMakerAddress);
  // The tooltip, not the caption, is the address lbRivudoLinkClick opens, so the two can differ.
  lbRivudoLink.setToolTip(kProductPage);
  lbRivudoLink.move(124, 191);
  lbRivudoLink.adjustSize();
  connect(&lbRivudoLink, &THighlightLabel::clicked, this, &TfrmAboutBox::lbRivudoLinkClick);

  btnClose.setObjectName("btnClose");
  btnClose.setParent(this);
  btnClose.setText("&Close");
  btnClose.setGeometry(364, 229, 75, 23);
  btnClose.setDefault(true);
  // Close rejects; ShowAboutBox does not read exec's result.
  connect(&btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAboutBox::lbRivudoLinkClick() {
  // When OpenUrl returns false, an error box appears over the dialog, and the dialog stays open.
  if (!OpenUrl(QUrl(lbRivudoLink.toolTip()))) {
    QMessageBox::critical(this, "Error", "The default browser could not be opened.");
  }
}

void ShowAboutBox(QWidget* parent) {
  TfrmAboutBox box(parent);
  // Centred on the screen that parent is on, or on the primary screen when parent is null.
  CentreWindow(box, ScreenArea(parent));
  box.exec();
}
