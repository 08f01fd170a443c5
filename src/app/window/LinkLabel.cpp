// The link label: the look is set once here, and the click is the label's only input.
#include "app/window/LinkLabel.h"


TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : TClickableLabel(text, parent) {
  // Fresh objects carry only the attributes set here; everything else keeps following the
  // parent.
  QFont linkFont;
  linkFont.setUnderline(true);
  setFont(linkFont);
  QPalette linkPalette;
  linkPalette.setColor(QPalette::WindowText, Qt::blue);
  setPalette(linkPalette);
  setCursor(Qt::PointingHandCursor);
  // The label's text is only ever plain text (counts, captions, file paths).
  setTextFormat(Qt::PlainText);
}

TCloseButton::TCloseButton(QWidget* parent) : QToolButton(parent) {
  setText(QString(QChar(0x00D7)));
  setAccessibleName(QStringLiteral("Close"));
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kSize, kSize);
}

void TCloseButton::PlaceAtRightEdge(int top) {
  if (parentWidget() != nullptr) move(parentWidget()->width() - kSize - kRightMargin, top);
}
