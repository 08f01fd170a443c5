// The clickable label; see ClickableLabel.h.
#include "app/forms/ClickableLabel.h"

#include <QMouseEvent>

// Only a left press is taken and remembered; other buttons go on to QLabel unchanged.
void TClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FPressed = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void TClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && FPressed) {
    FPressed = false;
    event->accept();
    // A release outside the label clears the press but emits nothing, so dragging off cancels.
    if (rect().contains(event->position().toPoint())) emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}
