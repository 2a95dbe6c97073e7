/*
 * Implements a paged list and a text-based spin box, with two small helpers for alignment and
 * text. In the list, RowsModel keeps copies of the columns and rows, a tree view shows them, and
 * ColumnBorderDelegate reads the same columns to draw borders. ListControl watches the view's
 * viewport and, once per burst of size changes, reports how many whole rows fit. TextSpin stores
 * its value only as the text in its line edit and reads it as a number when an arrow is used or
 * its state is asked for.
 */
#include "platform/view/qt/controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

namespace view::qt {

// Only Align::Default looks at `rightByDefault`; an explicit alignment wins over it.
Qt::Alignment AlignmentOf(rt::Align align, bool rightByDefault) {
  switch (align) {
    case rt::Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case rt::Align::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case rt::Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case rt::Align::Default: break;
  }
  return (rightByDefault ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString TextOf(const QPlainTextEdit* text) {
  QString s = text->toPlainText();
  s.replace(QChar::LineSeparator, QLatin1Char('\n'));
  s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return s;
}

// ---- RowsModel

void RowsModel::SetColumns(const std::vector<rt::ListColumn>& columns) {
  beginResetModel();
  columns_ = columns;
  endResetModel();
}

void RowsModel::SetRows(const std::vector<rt::ListRow>& rows) {
  // A reset makes the attached view drop its selection and current row, so a highlight has to be
  // set after the rows, not before.
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

int RowsModel::rowCount(const QModelIndex& parent) const {
  // The table is flat. The tree view also asks for the children of each row, and an answer other
  // than 0 would give every row a copy of the table beneath it.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (!columns_.empty()) return static_cast<int>(columns_.size());
  // A list declared without columns shows its rows' first cell.
  return rows_.empty() ? 0 : 1;
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const auto col = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole: {
      const auto& cells = rows_[static_cast<std::size_t>(index.row())].cells;
      // A row may have fewer cells than there are columns: with 2 cells under 3 columns, the third
      // shows empty.
      return col < cells.size() ? QString::fromStdString(cells[col]) : QString();
    }
    case Qt::TextAlignmentRole:
      if (col < columns_.size()) return QVariant::fromValue(AlignmentOf(columns_[col].align, false));
      return {};
    default:
      return {};
  }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0) return {};
  const auto col = static_cast<std::size_t>(section);
  // A list declared without columns still has one column in columnCount, and that one gets no
  // heading here.
  if (col >= columns_.size()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(columns_[col].heading);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(AlignmentOf(columns_[col].headingAlign, false));
  return {};
}

// ---- ColumnBorderDelegate

void ColumnBorderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem shown(option);
  // The highlight is the active colour only while the list has the keyboard focus.
  if (shown.widget && !shown.widget->hasFocus()) shown.state &= ~QStyle::State_Active;
  QStyledItemDelegate::paint(painter, shown, index);
  const auto col = static_cast<std::size_t>(index.column());
  // The border is drawn after the cell, so the highlight cannot cover it. It takes the cell's last
  // pixel column: a cell starting at x 0 and 80 wide gets its line at x 79.
  if (col < model_.columns().size() && model_.columns()[col].rightBorder) {
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
}

// ---- ListControl

ListControl::ListControl(QWidget* parent)
    : QWidget(parent), view_(new QTreeView(this)), bar_(new QScrollBar(Qt::Vertical, this)),
      model_(new RowsModel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(bar_);
  view_->setModel(model_);
  // The delegate holds a reference to the model and does not own it, so the model has to live as
  // long as the view paints.
  view_->setItemDelegate(new ColumnBorderDelegate(*model_, view_));
  view_->setRootIsDecorated(false);
  // ShownRows relies on this too: it measures row 0 and takes every row to be that high.
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setItemsExpandable(false);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionsMovable(false);
  bar_->setRange(0, 100);
  bar_->setSingleStep(1);
  bar_->setPageStep(10);
  // Clicking the bar leaves the keyboard focus in the view, so the highlight does not turn grey
  // while the user scrolls.
  bar_->setFocusPolicy(Qt::NoFocus);
  setFocusProxy(view_);
  view_->setAutoScroll(false);
  QPalette palette = view_->palette();
  // ColumnBorderDelegate clears State_Active when the view has no focus, and the style then picks
  // these Inactive colours. darker(115) divides the brightness by 1.15, so 230 becomes 200.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Midlight).darker(115));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::Text));
  view_->setPalette(palette);
  // The viewport is watched, not the list, because its height is what ShownRows divides; it also
  // changes when the heading or a horizontal scroll bar takes room.
  view_->viewport()->installEventFilter(this);
}

// A viewport 205 pixels high with rows of 20 gives 10; the part row is not counted. An empty list
// has no row to measure, so the font height plus 4 stands in.
int ListControl::ShownRows() const {
  int row = model_->rowCount() > 0 ? view_->sizeHintForRow(0) : 0;
  if (row <= 0) row = view_->fontMetrics().height() + 4;
  return std::max(1, view_->viewport()->height() / row);
}

void ListControl::ReportRows() {
  // Nothing is remembered for a hidden list, so the Show event that follows can still report its
  // number.
  if (!view_->isVisible()) return;
  const int rows = ShownRows();
  if (rows == reportedRows_) return;
  // Stored before the signal, so a slot that leads back here finds the number already reported.
  reportedRows_ = rows;
  emit RowsShown(rows);
}

// With a divider at 100 and a grip of 4, any x from 96 to 104 belongs to it. Where two grips
// overlap, the left divider wins. Hidden columns are skipped but keep their number.
int ListControl::DividerAt(int x) const {
  const QHeaderView* header = view_->header();
  const int grip = std::max(3, header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header));
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    const int right = header->sectionViewportPosition(i) + header->sectionSize(i);
    if (std::abs(x - right) <= grip) return i + 1;
  }
  return 0;
}

bool ListControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
      !reportQueued_) {
    // Once the layout has settled: a window being shown resizes its lists more than once.
    reportQueued_ = true;
    // The flag is cleared before reporting, so a resize caused by the report queues a new one.
    // With `this` as context, the timer is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, [this] {
      reportQueued_ = false;
      ReportRows();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// ---- TextSpin

TextSpin::TextSpin(QWidget* parent) : QAbstractSpinBox(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAccelerated(true);
  setKeyboardTracking(true);
}

// A `high` not above `low` means no limits: stepBy then does not clamp and both arrows stay
// enabled. A step of 0 or less becomes 1.
void TextSpin::SetRange(double low, double high, double step) {
  low_ = low;
  high_ = high;
  step_ = step > 0 ? step : 1;
  update();
}

QString TextSpin::text() const { return lineEdit()->text(); }

void TextSpin::SetText(const QString& text) {
  // Setting even an equal text would move the cursor to the end and clear the undo history.
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void TextSpin::stepBy(int steps) {
  QString typed = lineEdit()->text().trimmed();
  typed.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  double value = typed.toDouble(&ok);
  // Text that is no number starts one step outside the range, so a single step lands on a bound:
  // with 1 to 10 and step 1, up gives 1 and down gives 10.
  if (!ok) value = steps > 0 ? low_ - step_ : high_ + step_;
  value += steps * step_;
  if (high_ > low_) value = std::clamp(value, low_, high_);
  const bool whole = std::floor(value) == value && std::floor(step_) == step_;
  int decimals = 0;
  if (!whole) {
    // Counts the decimals the step needs, at most 6: 0.25 goes to 2.5 and then 25, so 2.
    for (double s = step_; decimals < 6 && std::floor(s) != s; s *= 10) ++decimals;
  }
  const QString shown = whole ? QString::number(static_cast<qlonglong>(value))
                              : QString::number(value, 'f', decimals);
  // At a bound the clamped value reads the same as before, and Stepped is not emitted.
  if (shown == lineEdit()->text()) return;
  lineEdit()->setText(shown);
  emit Stepped();
}

QAbstractSpinBox::StepEnabled TextSpin::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  if (!(high_ > low_)) return StepUpEnabled | StepDownEnabled;
  QString typed = lineEdit()->text().trimmed();
  typed.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = typed.toDouble(&ok);
  if (!ok) return StepUpEnabled | StepDownEnabled;
  StepEnabled e = StepNone;
  // A typed value outside the range can only step back towards it: 12 with a high of 10 leaves
  // just the down arrow.
  if (value < high_) e |= StepUpEnabled;
  if (value > low_) e |= StepDownEnabled;
  return e;
}

}  // namespace view::qt
