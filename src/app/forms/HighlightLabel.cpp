// The highlight label; see HighlightLabel.h.
//
// Leaving restores whatever entering changed, also when the label was disabled while the
// mouse was over it: it would otherwise keep the lit look for good, and a label entered
// while disabled has no remembered colour to go back to.
#include "app/forms/HighlightLabel.h"

#include <QEnterEvent>

THighlightLabel::THighlightLabel(const QString& text, QWidget* parent) : TClickableLabel(text, parent) {}

void THighlightLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (!isEnabled() || FHighlighted) return;
  FHighlighted = true;
  QPalette lit = palette();
  FFontColor = lit.color(foregroundRole());
  lit.setColor(foregroundRole(), QColor(0, 0, 255));
  setPalette(lit);
  QFont underlined = font();
  FUnderlined = underlined.underline();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
}

void THighlightLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (!FHighlighted) return;
  FHighlighted = false;
  QPalette plain = palette();
  plain.setColor(foregroundRole(), FFontColor);
  setPalette(plain);
  QFont plainFont = font();
  plainFont.setUnderline(FUnderlined);
  setFont(plainFont);
  unsetCursor();
}
