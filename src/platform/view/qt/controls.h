// Widgets of our own for the control kinds Qt has no direct match for. Internal to the Qt
// presenter; GUI thread only.
#pragma once

#include <QAbstractSpinBox>
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

#include "platform/rt/control.h"

class QLineEdit;
class QPlainTextEdit;
class QScrollBar;
class QTreeView;

namespace view::qt {

Qt::Alignment AlignmentOf(rt::Align align, bool rightByDefault);

// The text of a multi-line text widget with its line breaks as the program writes them ('\n').
QString TextOf(const QPlainTextEdit* text);

// The rows and columns of a list control as the model gives them: formatted texts.
class RowsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetColumns(const std::vector<rt::ListColumn>& columns);
  void SetRows(const std::vector<rt::ListRow>& rows);
  const std::vector<rt::ListColumn>& columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<rt::ListColumn> columns_;
  std::vector<rt::ListRow> rows_;
};

// Draws the right border of the columns that have one.
class ColumnBorderDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ColumnBorderDelegate(const RowsModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  const RowsModel& model_;
};

// A list shows one page of a larger file: its rows are the page, and its scroll bar is the
// thumb the model positions over the whole file. The scroll bar is ours (0..100), not the view's.
// The view never scrolls to follow a highlight the model sets (the page is the model's); the
// highlight is grey while the list does not have the keyboard focus, as on Windows.
class ListControl final : public QWidget {
  Q_OBJECT

 public:
  explicit ListControl(QWidget* parent);
  QTreeView* view() const { return view_; }
  QScrollBar* bar() const { return bar_; }
  RowsModel* model() const { return model_; }

  // Whole rows the view has room for (at least 1).
  int ShownRows() const;
  // Emits RowsShown when that number differs from the one emitted last; only while the list is
  // on the screen (before, its size is not the one the user sees).
  void ReportRows();
  // The column (1-based) whose right divider is at `x` of the heading, 0 when none is.
  int DividerAt(int x) const;

 signals:
  void RowsShown(int rows);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeView* view_;
  QScrollBar* bar_;
  RowsModel* model_;
  int reportedRows_ = 0;
  bool reportQueued_ = false;
};

// A spin box over a text: the arrows step the number the text reads as, within the range; any
// text may be typed (the model checks it when the control is left).
class TextSpin final : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TextSpin(QWidget* parent);
  void SetRange(double low, double high, double step);
  QString text() const;
  void SetText(const QString& text);
  QLineEdit* edit() const { return lineEdit(); }
  void stepBy(int steps) override;

 signals:
  void Stepped();

 protected:
  StepEnabled stepEnabled() const override;

 private:
  double low_ = 0;
  double high_ = 0;
  double step_ = 1;
};

}  // namespace view::qt
