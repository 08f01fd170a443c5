// The filter bar's controls sit at fixed places, as the bar has a fixed height and its
// contents never reflow; only the top line and the close button follow the bar's width.
// The list items are in the order of the values they stand for: match item i is match
// option i, scope items are both, sender, recipient.
#include "app/window/FilterBar.h"

#include <algorithm>

#include <iterator>

#include <QAbstractItemView>
#include <QKeyEvent>

#include "data/Filter.h"
#include "platform/Locale.h"

namespace {

constexpr int kShownHeight = 30;
constexpr int kControlTop = 6;
constexpr int kControlHeight = 21;
constexpr int kLabelTop = 10;
constexpr int kCloseButtonTop = 7;

// The scope list's items, by index.
constexpr uint8_t kScopeOfItem[] = {kScopeBoth, kScopeSender, kScopeRecipient};

void PlaceLabel(QLabel& label, int left) {
  label.adjustSize();
  label.move(left, kLabelTop);
}

bool IsEnterKey(const QEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent&>(event).key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Blanks and control characters (C0, DEL, C1).
bool IsTrimmed(QChar ch) { return ch == u' ' || ch.category() == QChar::Other_Control; }

QString Trimmed(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  return text.mid(first, last - first);
}

}  // namespace

TFilterBar::TFilterBar(QWidget* parent)
    : QFrame(parent),
      FTopLine(this),
      FFilterForLabel(QStringLiteral("Filter for:"), this),
      editFilterExpr(this),
      btnFilter(QStringLiteral("Filter"), this),
      FMatchLabel(QStringLiteral("Match:"), this),
      cboxFilterMatch(this),
      FScopeLabel(QStringLiteral("Filter in:"), this),
      cboxFilterScope(this),
      SpeedButton1(this) {
  setObjectName(QStringLiteral("pnelFilterBar"));
  editFilterExpr.setObjectName(QStringLiteral("editFilterExpr"));
  btnFilter.setObjectName(QStringLiteral("btnFilter"));
  cboxFilterMatch.setObjectName(QStringLiteral("cboxFilterMatch"));
  cboxFilterScope.setObjectName(QStringLiteral("cboxFilterScope"));
  SpeedButton1.setObjectName(QStringLiteral("SpeedButton1"));

  FTopLine.setFrameShape(QFrame::HLine);
  FTopLine.setFrameShadow(QFrame::Sunken);

  PlaceLabel(FFilterForLabel, 4);
  editFilterExpr.setGeometry(56, kControlTop, 161, kControlHeight);
  btnFilter.setGeometry(220, kControlTop, 75, kControlHeight);
  // Enter on the focused button clicks it, as Space does.
  btnFilter.setAutoDefault(true);
  PlaceLabel(FMatchLabel, 308);
  cboxFilterMatch.addItems({QStringLiteral("Contains"), QStringLiteral("Exactly"),
                            QStringLiteral("Starts with"), QStringLiteral("Ends with")});
  cboxFilterMatch.setGeometry(348, kControlTop, 81, kControlHeight);
  PlaceLabel(FScopeLabel, 440);
  cboxFilterScope.addItems({QStringLiteral("Sender + Recipient"), QStringLiteral("Sender only"),
                            QStringLiteral("Recipient only")});
  // The last control before the close button may grow to show its longest item whole,
  // where the desktop's font is wider than the one the bar was laid out for.
  cboxFilterScope.setGeometry(488, kControlTop, std::max(121, cboxFilterScope.sizeHint().width()), kControlHeight);
  // Until the stored filter is filled in, the lists select nothing, and reading the bar
  // keeps the filter's own values.
  cboxFilterMatch.setCurrentIndex(-1);
  cboxFilterScope.setCurrentIndex(-1);

  setTabOrder(&editFilterExpr, &btnFilter);
  setTabOrder(&btnFilter, &cboxFilterMatch);
  setTabOrder(&cboxFilterMatch, &cboxFilterScope);

  editFilterExpr.installEventFilter(this);
  cboxFilterMatch.installEventFilter(this);
  cboxFilterScope.installEventFilter(this);
  connect(&btnFilter, &QPushButton::clicked, this, &TFilterBar::FilterClicked);
  connect(&SpeedButton1, &QToolButton::clicked, this, &TFilterBar::CloseClicked);

  HideFilterBar();
}

void TFilterBar::ShowFilterBar() {
  setFixedHeight(kShownHeight);
  SetControlsEnabled(true);
  editFilterExpr.setFocus();
}

void TFilterBar::HideFilterBar() {
  setFixedHeight(0);
  SetControlsEnabled(false);
}

void TFilterBar::SetControlsEnabled(bool enabled) {
  editFilterExpr.setEnabled(enabled);
  btnFilter.setEnabled(enabled);
  cboxFilterMatch.setEnabled(enabled);
  cboxFilterScope.setEnabled(enabled);
}

void TFilterBar::Fill(const TFilter& filter) {
  editFilterExpr.setText(QString::fromStdU16String(platform::AnsiToWide(filter.Expression)));
  if (filter.MatchOption < cboxFilterMatch.count()) cboxFilterMatch.setCurrentIndex(filter.MatchOption);
  switch (filter.Scope()) {
    case 0:
    case kScopeBoth:
      cboxFilterScope.setCurrentIndex(0);
      break;
    case kScopeSender:
      cboxFilterScope.setCurrentIndex(1);
      break;
    case kScopeRecipient:
      cboxFilterScope.setCurrentIndex(2);
      break;
    default:
      break;
  }
}

void TFilterBar::Read(TFilter& filter) const {
  filter.Expression = platform::WideToAnsi(Trimmed(editFilterExpr.text()).toStdU16String());
  if (const int match = cboxFilterMatch.currentIndex(); match >= 0) {
    filter.MatchOption = static_cast<uint8_t>(match);
  }
  if (const int scope = cboxFilterScope.currentIndex(); scope >= 0 && scope < std::ssize(kScopeOfItem)) {
    filter.SetScope(kScopeOfItem[scope]);
  }
}

bool TFilterBar::eventFilter(QObject* watched, QEvent* event) {
  // While a list's popup is open, Enter belongs to the popup and only picks the item.
  if (IsEnterKey(*event)) {
    const auto* list = qobject_cast<const QComboBox*>(watched);
    if (list == nullptr || !list->view()->isVisible()) {
      btnFilter.click();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TFilterBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FTopLine.setGeometry(0, 0, width(), 2);
  SpeedButton1.PlaceAtRightEdge(kCloseButtonTop);
}
