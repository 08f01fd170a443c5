// A label that lights up as a link while the mouse is over it: blue, underlined, with the
// hand cursor, and back to its own look when the mouse leaves. A disabled label does not
// light up. A left click on it emits clicked(). The about box's web link is one.
#pragma once

#include <QColor>
#include "app/forms/ClickableLabel.h"

class QEnterEvent;

class THighlightLabel : public TClickableLabel {
  Q_OBJECT

 public:
  explicit THighlightLabel(const QString& text = {}, QWidget* parent = nullptr);

  // Whether the label shows the lit look now.
  bool Highlighted() const { return FHighlighted; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The text colour and underline the label had before the mouse entered.
  QColor FFontColor;
  bool FUnderlined = false;
  bool FHighlighted = false;
};
