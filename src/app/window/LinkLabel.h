// A label that reads and behaves like a hyperlink: blue, underlined, with the hand cursor,
// and a clicked() signal for a left click. The open panel and the view-limit notice build
// their links from it; the tag lets one handler tell several links apart. The bars above
// the view also share their small close button, which lives here beside the link.
#pragma once

#include "app/forms/ClickableLabel.h"
#include <QToolButton>

class TLinkLabel : public TClickableLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(const QString& text = {}, QWidget* parent = nullptr);

  int Tag() const noexcept { return FTag; }
  void SetTag(int tag) noexcept { FTag = tag; }

 private:
  int FTag = 0;
};

// The flat "×" button at the right edge of the filter bar and of the notice. It takes no
// keyboard focus, so Tab moves only between the bar's real controls.
class TCloseButton : public QToolButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 18;
  // Gap between the button and the right edge of its bar.
  static constexpr int kRightMargin = 4;

  explicit TCloseButton(QWidget* parent = nullptr);

  // Puts the button at the right edge of its parent, `top` pixels down.
  void PlaceAtRightEdge(int top);
};
