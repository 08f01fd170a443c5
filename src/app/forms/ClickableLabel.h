// A label that counts a click as a push button does: a left button pressed and released
// on it emits clicked(), and releasing outside it cancels. The browser's link labels (the
// about box's highlight label, the open panel's and the notice's links) stand on it and
// add only their look.
#pragma once

#include <QLabel>

class TClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TClickableLabel(const QString& text = {}, QWidget* parent = nullptr) : QLabel(text, parent) {}

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool FPressed = false;
};
