// The list control. The look is made in two places: a delegate that paints every cell
// with its grid lines and the focused row's button-face background (keeping the row's own
// text colour, red when marked), and drawRow, which frames the focused row in the
// button-shadow colour. Selection follows the focused row and is never painted in the
// style's highlight colour.
#include "app/view/WhitelistView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

class TGridDelegate : public QStyledItemDelegate {
 public:
  explicit TGridDelegate(TWhitelistView& view) : QStyledItemDelegate(&view), FView(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const int hint = FView.style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &FView);
    painter->save();
    painter->setPen(QColor::fromRgba(static_cast<QRgb>(hint)));
    const QRect& cell = option.rect;
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The frame of drawRow marks the focus; the style's per-cell focus rectangle would
    // only clutter the grid.
    option->state &= ~QStyle::State_HasFocus;
    if (index.row() == FView.FocusedRow())
      option->state |= QStyle::State_Selected;
    else
      option->state &= ~QStyle::State_Selected;
    option->palette.setBrush(QPalette::Highlight, option->palette.brush(QPalette::Button));
    option->palette.setBrush(QPalette::HighlightedText, option->palette.brush(QPalette::Text));
  }

 private:
  const TWhitelistView& FView;
};

}  // namespace

TWhitelistView::TWhitelistView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("vstData"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setItemDelegate(new TGridDelegate(*this));  // owned by the view as its QObject parent

  // Whatever the style draws as a selection (the row panel) comes out as the button face too.
  QPalette colours = palette();
  colours.setBrush(QPalette::Highlight, colours.brush(QPalette::Button));
  colours.setBrush(QPalette::HighlightedText, colours.brush(QPalette::Text));
  setPalette(colours);

  QHeaderView* columns = header();
  columns->setSectionsMovable(true);
  columns->setSectionsClickable(true);
  columns->setSortIndicatorShown(true);
  columns->setSortIndicator(-1, Qt::AscendingOrder);
  columns->setStretchLastSection(true);
  columns->setHighlightSections(false);
  columns->setMinimumSectionSize(*std::min_element(std::begin(kMinimumWidths), std::end(kMinimumWidths)));
  connect(columns, &QHeaderView::sectionResized, this,
          [this](int column, int, int newSize) { KeepMinimumWidth(column, newSize); });
  connect(columns, &QHeaderView::sectionClicked, this, [this](int column) {
    emit HeaderClicked(column);
    // The header turns its arrow by itself on a click; the model's order is the truth.
    if (FModel != nullptr) header()->setSortIndicator(FModel->SortColumn(), FModel->SortOrder());
  });
}

void TWhitelistView::SetWhitelistModel(TWhitelistModel* model) { setModel(model); }

void TWhitelistView::setModel(QAbstractItemModel* model) {
  FModel = qobject_cast<TWhitelistModel*>(model);
  QTreeView::setModel(model);
  if (model == nullptr) return;
  for (int column = 0; column < TWhitelistModel::kColumnCount && column < model->columnCount(); ++column)
    setColumnWidth(column, kDefaultWidths[column]);
  if (FModel != nullptr) header()->setSortIndicator(FModel->SortColumn(), FModel->SortOrder());
}

int TWhitelistView::FocusedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

int TWhitelistView::CurrentColumn() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.column() : 0;
}

void TWhitelistView::FocusRow(int row) { FocusRowAt(row, true); }

void TWhitelistView::FocusRowAt(int row, bool scroll) {
  if (model() == nullptr || selectionModel() == nullptr) return;
  const QModelIndex target = model()->index(row, CurrentColumn());
  if (!target.isValid()) {
    selectionModel()->clear();
    return;
  }
  selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (scroll) scrollTo(target);
}

void TWhitelistView::FocusFirstRow() {
  if (model() != nullptr && model()->rowCount() > 0) FocusRow(0);
}

void TWhitelistView::ChangeMarks(bool mark, bool unmark, bool allRows, bool advance) {
  if (FModel == nullptr) return;
  if (allRows) {
    FModel->ChangeAllMarks(mark, unmark);
    return;
  }
  const int focused = FocusedRow();
  if (focused < 0) return;
  FModel->ChangeMark(focused, mark, unmark);
  if (advance && focused + 1 < FModel->rowCount()) FocusRow(focused + 1);
}

void TWhitelistView::RemoveDeletedNodes() {
  if (FModel == nullptr) return;
  const int focused = FocusedRow();
  if (FModel->MarkedCount() > 0) {
    // One reset; the scroll position is carried over so that the list does not jump.
    const int scrolled = verticalScrollBar()->value();
    const int newFocus = FModel->RemoveMarkedRows(focused);
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scrolled);
    FocusRow(newFocus);
    return;
  }
  if (focused < 0) return;
  const bool hasNext = focused + 1 < FModel->rowCount();
  // The next row moves up into the focused row's place.
  const int noted = hasNext ? focused : focused - 1;
  FModel->RemoveRowAt(focused);
  FocusRow(noted);
}

TIntegerList TWhitelistView::RowsToDelete() const {
  if (FModel == nullptr) return {};
  TIntegerList rows = FModel->MarkedRowIndexes();
  const int focused = FocusedRow();
  if (rows.Count() == 0 && focused >= 0) rows.Add(FModel->Entry(focused).RowIndex);
  return rows;
}

void TWhitelistView::FitColumns() {
  if (model() == nullptr || model()->rowCount() == 0) return;
  const QFontMetrics metrics(font());
  // The delegate's text margins on both sides, and the grid line.
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
  const int rows = model()->rowCount();
  for (int column = 0; column + 1 < model()->columnCount(); ++column) {
    int widest = 0;
    for (int row = 0; row < rows; ++row)
      widest = std::max(widest, metrics.horizontalAdvance(model()->index(row, column).data().toString()));
    setColumnWidth(column, widest + margins);
  }
}

void TWhitelistView::SetSortIndicator(int column, Qt::SortOrder order) { header()->setSortIndicator(column, order); }

void TWhitelistView::KeepMinimumWidth(int column, int newSize) {
  if (column < 0 || column >= TWhitelistModel::kColumnCount) return;
  if (newSize < kMinimumWidths[column]) header()->resizeSection(column, kMinimumWidths[column]);
}

void TWhitelistView::keyPressEvent(QKeyEvent* event) {
  QToolTip::hideText();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  switch (event->key()) {
    case Qt::Key_Space: ChangeMarks(false, false, false, true); break;
    case Qt::Key_Plus:
      if (keypad) ChangeMarks(true, false, true, false);
      break;
    case Qt::Key_Minus:
      if (keypad) ChangeMarks(false, true, true, false);
      break;
    case Qt::Key_Asterisk:
      if (keypad) ChangeMarks(false, false, true, false);
      break;
    default: break;
  }
  // Not consumed: the view's own handling follows (for Space it selects the row that is
  // focused now).
  QTreeView::keyPressEvent(event);
}

void TWhitelistView::ApplyPressRules(const QMouseEvent& event) {
  if (FModel == nullptr) return;
  const QModelIndex under = indexAt(event.position().toPoint());
  if (!under.isValid()) return;
  const bool shift = (event.modifiers() & Qt::ShiftModifier) != 0;
  const Qt::MouseButton button = event.button();
  if (button == Qt::RightButton && !shift) {
    FocusRowAt(under.row(), false);
    FModel->ChangeMark(under.row(), false, false);
  } else if (shift && (button == Qt::LeftButton || button == Qt::RightButton) && FocusedRow() >= 0) {
    FModel->MarkRange(under.row(), FocusedRow(), button == Qt::LeftButton);
    FocusRowAt(under.row(), false);
  }
}

void TWhitelistView::mousePressEvent(QMouseEvent* event) {
  if (!FInDoubleClick) {
    ApplyPressRules(*event);
    FDoubleClickPress = false;
  }
  QTreeView::mousePressEvent(event);
}

void TWhitelistView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click comes only as this event: for the marks it is a
  // press like any other, but its release is no second click. The base class may pass
  // the event on as a press, which must not mark again.
  ApplyPressRules(*event);
  FDoubleClickPress = true;
  FInDoubleClick = true;
  QTreeView::mouseDoubleClickEvent(event);
  FInDoubleClick = false;
}

void TWhitelistView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  const bool click = event->button() == Qt::LeftButton && !FDoubleClickPress &&
                     viewport()->rect().contains(event->position().toPoint());
  FDoubleClickPress = false;
  if (!click) return;
  const int focused = FocusedRow();
  if (focused >= 0 && (event->modifiers() & Qt::ControlModifier) != 0 && FModel != nullptr)
    FModel->ChangeMark(focused, false, false);
  emit RowClicked(focused >= 0);
}

bool TWhitelistView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  if (!index.isValid()) {
    QToolTip::hideText();
    return true;
  }
  // One hint per row: it stays while the pointer stays anywhere on the row.
  const QRect cell = visualRect(index);
  const QRect row(viewport()->rect().left(), cell.top(), viewport()->rect().width(), cell.height());
  QToolTip::showText(help->globalPos(), index.data(Qt::ToolTipRole).toString(), viewport(), row, kHintDisplayMsecs);
  return true;
}

void TWhitelistView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
  QTreeView::drawRow(painter, options, index);
  if (index.row() != FocusedRow()) return;
  const QRect row(-header()->offset(), options.rect.top(), header()->length(), options.rect.height());
  painter->save();
  painter->setPen(palette().color(QPalette::Dark));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(row.adjusted(0, 0, -1, -1));
  painter->restore();
}

void TWhitelistView::keyboardSearch(const QString&) {}

QItemSelectionModel::SelectionFlags TWhitelistView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
  if (flags.testFlag(QItemSelectionModel::Deselect) || flags.testFlag(QItemSelectionModel::Toggle))
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  return flags;
}
