// The controls' part of WindowView: making a widget for each control kind and keeping it in
// step with the control's state.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/rt/picture.h"
#include "platform/view/qt/artwork.h"
#include "platform/view/qt/controls.h"
#include "platform/view/qt/input_filter.h"
#include "platform/view/qt/window_view.h"

namespace view::qt {

namespace {

using rt::ControlKind;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::optional<rt::Picture> PictureOf(const rt::ControlState& s) {
  if (s.picture.empty()) return std::nullopt;
  return rt::Picture::Parse(s.picture);
}

bool RightAligned(const rt::ControlState& s) {
  const auto p = PictureOf(s);
  return p && p->rightAligned();
}

void ApplyColors(QWidget* w, const rt::ControlState& s) {
  QPalette palette;  // resolves to nothing: the widget inherits what it does not set
  const QColor text = ColorOf(s.color);
  const QColor back = ColorOf(s.background);
  if (text.isValid())
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(role, text);
  if (back.isValid())
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, back);
  w->setPalette(palette);
  w->setAutoFillBackground(back.isValid());
}

}  // namespace

void WindowView::CreateControl(int c) {
  const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
  Ctl& k = ctls_[static_cast<std::size_t>(c - 1)];
  auto parentCtl = [&](int p) -> Ctl* {
    if (p < 1 || p > count() || p == c) return nullptr;
    return &ctls_[static_cast<std::size_t>(p - 1)];
  };
  // Menus and items keep declaration order inside their menu whatever order they were made in.
  auto addAction = [&](QAction* a) {
    Ctl* p = parentCtl(s.parent);
    QWidget* host = nullptr;
    if (p && p->menu) host = p->menu;
    else if (p && p->bar) host = p->bar;
    else if (menuBar_) host = menuBar_;
    if (!host) return;
    QAction* before = nullptr;
    for (int d = c + 1; d <= count() && !before; ++d) {
      const Ctl& o = ctls_[static_cast<std::size_t>(d - 1)];
      if (o.action && snap_.controls[static_cast<std::size_t>(d - 1)].parent == s.parent &&
          host->actions().contains(o.action))
        before = o.action;
    }
    host->insertAction(before, a);
  };
  auto menuHost = [&]() -> QWidget* {
    Ctl* p = parentCtl(s.parent);
    if (p && p->menu) return p->menu;
    if (p && p->bar) return p->bar;
    return menuBar_;
  };

  switch (s.kind) {
    case ControlKind::MenuBar:
      if (main_) {
        k.bar = main_->menuBar();
      } else {
        k.bar = new QMenuBar(body_);
        body_->layout()->setMenuBar(k.bar);
      }
      menuBar_ = k.bar;
      return;
    case ControlKind::Toolbar:
      if (main_) {
        k.toolbar = main_->addToolBar(QString());
      } else {
        k.toolbar = new QToolBar(body_);
        static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, k.toolbar);
      }
      k.toolbar->setMovable(false);
      k.toolbar->setFloatable(false);
      k.toolbar->setProperty(kControlProperty, c);
      toolBar_ = k.toolbar;
      return;
    case ControlKind::Menu: {
      if (!menuHost() && !main_) {
        // A menu without a menu bar gets one.
        auto* bar = new QMenuBar(body_);
        body_->layout()->setMenuBar(bar);
        menuBar_ = bar;
      } else if (!menuHost() && main_) {
        menuBar_ = main_->menuBar();
      }
      k.menu = new QMenu(menuHost());
      k.menu->setToolTipsVisible(true);
      k.action = k.menu->menuAction();
      addAction(k.action);
      return;
    }
    case ControlKind::Item: {
      if (!menuHost()) return;
      k.action = new QAction(menuHost());
      connect(k.action, &QAction::triggered, this, [this, c] { Click(c); });
      addAction(k.action);
      return;
    }
    case ControlKind::Separator: {
      if (!menuHost()) return;
      k.action = new QAction(menuHost());
      k.action->setSeparator(true);
      addAction(k.action);
      return;
    }
    case ControlKind::Tab: {
      Ctl* sheet = parentCtl(s.parent);
      if (!sheet || !sheet->sheet) return;
      k.tabIndex = sheet->sheet->addTab(new QWidget, QString());
      return;
    }
    default:
      break;
  }

  const int inToolbar = Container(c, ControlKind::Toolbar);
  QWidget* host = inToolbar ? nullptr : client_.data();
  QWidget* w = nullptr;
  switch (s.kind) {
    case ControlKind::Prompt:
    case ControlKind::String:
    case ControlKind::Image: {
      auto* label = new QLabel(host);
      label->setTextFormat(Qt::PlainText);
      k.label = label;
      w = label;
      break;
    }
    case ControlKind::Entry: {
      auto* edit = new QLineEdit(host);
      connect(edit, &QLineEdit::textEdited, this, [this, c, edit](const QString& typed) {
        const rt::ControlState* st = control(c);
        if (st && st->upperCase) {
          const QString upper = typed.toUpper();
          if (upper != typed) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
          }
        }
        MarkEdited(c);
      });
      w = edit;
      break;
    }
    case ControlKind::Spin: {
      auto* spin = new TextSpin(host);
      connect(spin->edit(), &QLineEdit::textEdited, this, [this, c] { MarkEdited(c); });
      connect(spin, &TextSpin::Stepped, this, [this, c] { MarkEdited(c); });
      k.spin = spin;
      w = spin;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(host);
      button->setAutoDefault(false);
      button->setIconSize(QSize(16, 16));
      connect(button, &QPushButton::clicked, this, [this, c] { Click(c); });
      w = button;
      break;
    }
    case ControlKind::Check: {
      auto* check = new QCheckBox(host);
      connect(check, &QCheckBox::clicked, this, [this, c] { Click(c); });
      w = check;
      break;
    }
    case ControlKind::List: {
      auto* list = new ListControl(host);
      list->view()->setProperty(kControlProperty, c);
      connect(list->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this, c](const QModelIndex& now) {
                if (applying_ || !now.isValid()) return;
                FlushEdits();
                rt::Input::Row(id(), c, now.row() + 1);
              });
      connect(list->bar(), &QScrollBar::actionTriggered, this, [this, c](int action) {
        if (applying_) return;
        std::optional<rt::Input::Scroll> how;
        switch (action) {
          case QAbstractSlider::SliderSingleStepAdd: how = rt::Input::Scroll::Down; break;
          case QAbstractSlider::SliderSingleStepSub: how = rt::Input::Scroll::Up; break;
          case QAbstractSlider::SliderPageStepAdd: how = rt::Input::Scroll::PageDown; break;
          case QAbstractSlider::SliderPageStepSub: how = rt::Input::Scroll::PageUp; break;
          case QAbstractSlider::SliderToMinimum: how = rt::Input::Scroll::Top; break;
          case QAbstractSlider::SliderToMaximum: how = rt::Input::Scroll::Bottom; break;
          default: break;  // a drag is reported when the thumb is let go
        }
        if (!how) return;
        FlushEdits();
        rt::Input::ScrollList(id(), c, *how);
      });
      connect(list->bar(), &QScrollBar::sliderReleased, this, [this, c, list] {
        FlushEdits();
        rt::Input::ScrollList(id(), c, rt::Input::Scroll::Drag, list->bar()->value());
      });
      k.list = list;
      w = list;
      break;
    }
    case ControlKind::Sheet: {
      auto* sheet = new QTabWidget(host);
      sheet->setFocusPolicy(Qt::NoFocus);
      sheet->tabBar()->setFocusPolicy(Qt::NoFocus);
      connect(sheet, &QTabWidget::currentChanged, this, [this, c](int index) {
        if (applying_ || index < 0) return;
        FlushEdits();
        rt::Input::ChooseTab(id(), c, index + 1);
      });
      k.sheet = sheet;
      w = sheet;
      break;
    }
    case ControlKind::Group: {
      auto* group = new QGroupBox(host);
      group->setFocusPolicy(Qt::NoFocus);
      w = group;
      break;
    }
    case ControlKind::Line: {
      auto* line = new QFrame(host);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      w = line;
      break;
    }
    case ControlKind::Box: {
      auto* box = new QFrame(host);
      box->setFrameShape(QFrame::Box);
      box->setFrameShadow(QFrame::Plain);
      w = box;
      break;
    }
    case ControlKind::Text: {
      auto* text = new QPlainTextEdit(host);
      connect(text, &QPlainTextEdit::textChanged, this, [this, c] {
        if (!applying_) MarkEdited(c);
      });
      w = text;
      break;
    }
    case ControlKind::Progress: {
      auto* bar = new QProgressBar(host);
      bar->setTextVisible(false);
      w = bar;
      break;
    }
    default:
      return;
  }
  w->setProperty(kControlProperty, c);
  w->setObjectName(Q(s.label));
  if (!rt::IsFocusable(s.kind)) w->setFocusPolicy(Qt::NoFocus);
  k.widget = w;
  if (inToolbar) {
    Ctl& bar = ctls_[static_cast<std::size_t>(inToolbar - 1)];
    if (bar.toolbar) k.action = bar.toolbar->addWidget(w);
  } else {
    k.placed = true;
  }
}

void WindowView::ApplyControl(int c, const rt::ControlState* old, const rt::ControlState& now) {
  Ctl& k = ctls_[static_cast<std::size_t>(c - 1)];
  auto changed = [&](auto member) { return !old || old->*member != now.*member; };
  using S = rt::ControlState;

  switch (now.kind) {
    case ControlKind::MenuBar:
    case ControlKind::Toolbar:
    case ControlKind::Separator:
      return;
    case ControlKind::Menu:
      if (!k.menu) return;
      if (changed(&S::text)) k.menu->setTitle(Q(now.text));
      if (changed(&S::icon)) k.menu->setIcon(IconFor(now.icon));
      return;
    case ControlKind::Item:
      if (!k.action) return;
      if (changed(&S::text)) k.action->setText(Q(now.text));
      if (changed(&S::icon)) k.action->setIcon(IconFor(now.icon));
      if (changed(&S::tip)) k.action->setToolTip(now.tip.empty() ? QString() : Q(now.tip));
      if (changed(&S::message)) k.action->setStatusTip(Q(now.message));
      if (changed(&S::checked)) {
        if (now.checked) k.action->setCheckable(true);
        k.action->setChecked(now.checked);
      }
      return;
    case ControlKind::Tab: {
      const Ctl* sheet = ctl(now.parent);
      if (!sheet || !sheet->sheet || k.tabIndex < 0) return;
      if (changed(&S::text)) sheet->sheet->setTabText(k.tabIndex, Q(now.text));
      if (changed(&S::tip)) sheet->sheet->setTabToolTip(k.tabIndex, Q(now.tip));
      if (changed(&S::icon)) sheet->sheet->setTabIcon(k.tabIndex, IconFor(now.icon));
      return;
    }
    default:
      break;
  }

  QWidget* w = k.widget;
  if (!w) return;
  if (changed(&S::font)) w->setFont(FontFor(now.font, font_));
  if (changed(&S::color) || changed(&S::background)) ApplyColors(w, now);
  if (changed(&S::tip)) w->setToolTip(Q(now.tip));

  // Text the user edits: a text equal to one we reported is our own echo.
  auto editedText = [&]() -> bool {
    if (!changed(&S::text)) return false;
    auto it = reported_.find(c);
    if (it != reported_.end()) {
      auto& sent = it->second;
      auto match = std::find(sent.begin(), sent.end(), now.text);
      if (match != sent.end()) {
        sent.erase(sent.begin(), match + 1);
        return false;
      }
      sent.clear();
    }
    return true;
  };

  switch (now.kind) {
    case ControlKind::Prompt:
    case ControlKind::String:
      if (changed(&S::text)) k.label->setText(Q(now.text));
      if (changed(&S::align)) k.label->setAlignment(AlignmentOf(now.align, false));
      break;
    case ControlKind::Image:
      if (changed(&S::image) || changed(&S::rect)) {
        QPixmap picture = ImageFor(now.image);
        const QSize box = dlu_.ToPx(QSize(now.rect.width, now.rect.height));
        if (!picture.isNull() && now.rect.width > 0 && now.rect.height > 0)
          picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        k.label->setPixmap(picture);
        k.label->setAlignment(Qt::AlignCenter);
      }
      break;
    case ControlKind::Entry: {
      auto* edit = static_cast<QLineEdit*>(w);
      if (editedText()) {
        if (edit->text() != Q(now.text)) edit->setText(Q(now.text));
        edited_.erase(c);
      }
      if (changed(&S::picture)) {
        const auto picture = PictureOf(now);
        edit->setMaxLength(picture && picture->width() > 0 ? picture->width() : 32767);
      }
      if (changed(&S::picture) || changed(&S::align))
        edit->setAlignment(AlignmentOf(now.align, RightAligned(now)));
      if (changed(&S::readOnly)) edit->setReadOnly(now.readOnly);
      break;
    }
    case ControlKind::Spin: {
      if (editedText()) {
        k.spin->SetText(Q(now.text));
        edited_.erase(c);
      }
      if (changed(&S::rangeLow) || changed(&S::rangeHigh) || changed(&S::step))
        k.spin->SetRange(now.rangeLow, now.rangeHigh, now.step);
      if (changed(&S::picture) || changed(&S::align))
        k.spin->setAlignment(AlignmentOf(now.align, RightAligned(now)));
      if (changed(&S::readOnly)) k.spin->setReadOnly(now.readOnly);
      break;
    }
    case ControlKind::Text: {
      auto* text = static_cast<QPlainTextEdit*>(w);
      if (editedText()) {
        if (TextOf(text) != Q(now.text)) text->setPlainText(Q(now.text));
        edited_.erase(c);
      }
      if (changed(&S::readOnly)) text->setReadOnly(now.readOnly);
      break;
    }
    case ControlKind::Button: {
      auto* button = static_cast<QPushButton*>(w);
      if (changed(&S::text)) button->setText(Q(now.text));
      if (changed(&S::icon)) button->setIcon(IconFor(now.icon));
      if (changed(&S::isDefault)) button->setDefault(now.isDefault);
      break;
    }
    case ControlKind::Check: {
      auto* check = static_cast<QCheckBox*>(w);
      if (changed(&S::text)) check->setText(Q(now.text));
      if (changed(&S::checked) || check->isChecked() != now.checked) check->setChecked(now.checked);
      break;
    }
    case ControlKind::List: {
      ListControl* list = k.list;
      QTreeView* view = list->view();
      if (changed(&S::columns)) {
        list->model()->SetColumns(now.columns);
        view->header()->setVisible(!now.columns.empty());
        for (std::size_t i = 0; i < now.columns.size(); ++i) {
          const auto& col = now.columns[i];
          const int section = static_cast<int>(i);
          view->header()->setSectionResizeMode(section, col.resizable ? QHeaderView::Interactive
                                                                      : QHeaderView::Fixed);
          if (col.width > 0) view->setColumnWidth(section, dlu_.ToPxX(col.width));
          else view->resizeColumnToContents(section);
        }
      }
      if (changed(&S::rows)) list->model()->SetRows(now.rows);
      if (changed(&S::rows) || changed(&S::columns) || changed(&S::selectedRow)) {
        const int row = now.selectedRow;
        if (row >= 1 && row <= list->model()->rowCount()) {
          const QModelIndex index = list->model()->index(row - 1, 0);
          view->selectionModel()->setCurrentIndex(
              index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
          view->scrollTo(index);
        } else {
          view->selectionModel()->clearSelection();
          view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
      }
      if (changed(&S::scrollThumb) && !list->bar()->isSliderDown()) list->bar()->setValue(now.scrollThumb);
      if (changed(&S::hasVerticalScroll)) list->bar()->setVisible(now.hasVerticalScroll);
      break;
    }
    case ControlKind::Sheet:
      if (changed(&S::selectedTab) && now.selectedTab >= 1 && now.selectedTab <= k.sheet->count())
        k.sheet->setCurrentIndex(now.selectedTab - 1);
      break;
    case ControlKind::Group: {
      auto* group = static_cast<QGroupBox*>(w);
      if (changed(&S::text) || changed(&S::boxed)) {
        group->setTitle(now.boxed ? Q(now.text) : QString());
        group->setFlat(!now.boxed);
        group->setStyleSheet(now.boxed ? QString() : QStringLiteral("QGroupBox { border: none; }"));
      }
      break;
    }
    case ControlKind::Progress: {
      auto* bar = static_cast<QProgressBar*>(w);
      if (changed(&S::rangeLow) || changed(&S::rangeHigh) || changed(&S::progress)) {
        const bool range = now.rangeHigh > now.rangeLow;
        const double low = range ? now.rangeLow : 0, high = range ? now.rangeHigh : 100;
        // Whole steps of a thousandth of the range keep fractional ranges smooth.
        bar->setRange(0, 1000);
        const double share = std::clamp((now.progress - low) / (high - low), 0.0, 1.0);
        bar->setValue(static_cast<int>(std::lround(share * 1000)));
      }
      break;
    }
    default:
      break;
  }

  if (changed(&S::rect) || changed(&S::text) || changed(&S::font) || changed(&S::icon) ||
      changed(&S::image) || changed(&S::picture))
    ApplyRect(c);
}

void WindowView::ApplyRect(int c) {
  Ctl& k = ctls_[static_cast<std::size_t>(c - 1)];
  if (!k.widget) return;
  const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
  if (!k.placed) {
    if (s.rect.width > 0) k.widget->setFixedWidth(dlu_.ToPxX(s.rect.width));
    return;
  }
  QRect px = dlu_.ToPx(s.rect);
  const QSize hint = k.widget->sizeHint();
  if (s.rect.width <= 0) {
    int width = hint.width();
    if (s.kind == ControlKind::Entry || s.kind == ControlKind::Spin) {
      const auto picture = PictureOf(s);
      const int chars = picture && picture->width() > 0 ? picture->width() : 10;
      const QFontMetrics fm(k.widget->font());
      width = fm.averageCharWidth() * (chars + 1) + 12 + (s.kind == ControlKind::Spin ? 18 : 0);
    }
    px.setWidth(width);
  }
  if (s.rect.height <= 0) px.setHeight(hint.height());
  if (s.kind == ControlKind::Line) {
    auto* line = static_cast<QFrame*>(k.widget);
    const bool across = s.rect.width >= s.rect.height;
    line->setFrameShape(across ? QFrame::HLine : QFrame::VLine);
    if (across && px.height() < 3) px.setHeight(3);
    if (!across && px.width() < 3) px.setWidth(3);
  }
  k.widget->setGeometry(px);
}

void WindowView::RefreshStates() {
  if (!top_) return;
  const bool isHeld = held();
  if (client_ && !main_) {
    // Disabling the widget that has the focus would pass the focus to another window's widget
    // (an MDI sibling); the window gets it back when it is released.
    QWidget* focus = QApplication::focusWidget();
    if (isHeld && client_->isEnabled() && focus && client_->isAncestorOf(focus)) focus->clearFocus();
    client_->setEnabled(!isHeld);
  }
  if (menuBar_) menuBar_->setEnabled(!isHeld);
  if (toolBar_) toolBar_->setEnabled(!isHeld);
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
    Ctl& k = ctls_[static_cast<std::size_t>(c - 1)];
    switch (s.kind) {
      case ControlKind::MenuBar:
        if (k.bar) k.bar->setVisible(!s.hidden);
        break;
      case ControlKind::Toolbar:
        if (k.toolbar) k.toolbar->setVisible(!s.hidden);
        break;
      case ControlKind::Menu:
      case ControlKind::Item:
      case ControlKind::Separator:
        if (k.action) {
          k.action->setVisible(!s.hidden);
          k.action->setEnabled(!s.disabled);
        }
        break;
      case ControlKind::Tab: {
        const Ctl* sheet = ctl(s.parent);
        if (sheet && sheet->sheet && k.tabIndex >= 0) {
          sheet->sheet->setTabVisible(k.tabIndex, !s.hidden);
          sheet->sheet->setTabEnabled(k.tabIndex, !s.disabled);
        }
        break;
      }
      default:
        if (!k.widget) break;
        if (k.action) k.action->setVisible(EffectiveVisible(c));
        else k.widget->setVisible(EffectiveVisible(c));
        k.widget->setEnabled(EffectiveEnabled(c));
        break;
    }
  }
  // Hiding a tab may have moved a sheet off the tab the model has selected.
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
    const Ctl& k = ctls_[static_cast<std::size_t>(c - 1)];
    if (k.sheet && s.selectedTab >= 1 && s.selectedTab <= k.sheet->count() &&
        k.sheet->currentIndex() != s.selectedTab - 1)
      k.sheet->setCurrentIndex(s.selectedTab - 1);
  }
}

int WindowView::SelectedTabControl(int sheet) const {
  const rt::ControlState* s = control(sheet);
  if (!s) return 0;
  int index = 0;
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& t = snap_.controls[static_cast<std::size_t>(c - 1)];
    if (t.kind == ControlKind::Tab && t.parent == sheet && ++index == s->selectedTab) return c;
  }
  return 0;
}

int WindowView::Container(int c, rt::ControlKind kind) const {
  const rt::ControlState* s = control(c);
  for (int guard = 0; s && s->parent != 0 && guard <= count(); ++guard) {
    const rt::ControlState* p = control(s->parent);
    if (!p) return 0;
    if (p->kind == kind) return p->number;
    s = p;
  }
  return 0;
}

bool WindowView::EffectiveVisible(int c) const {
  const rt::ControlState* s = control(c);
  if (!s || s->hidden) return false;
  for (int guard = 0; s->parent != 0 && guard <= count(); ++guard) {
    const int p = s->parent;
    const rt::ControlState* ps = control(p);
    if (!ps) return true;
    if (ps->hidden) return false;
    if (ps->kind == ControlKind::Tab && SelectedTabControl(ps->parent) != p) return false;
    s = ps;
  }
  return true;
}

bool WindowView::EffectiveEnabled(int c) const {
  const rt::ControlState* s = control(c);
  if (!s || s->disabled) return false;
  for (int guard = 0; s->parent != 0 && guard <= count(); ++guard) {
    const rt::ControlState* ps = control(s->parent);
    if (!ps) return true;
    if (ps->disabled) return false;
    s = ps;
  }
  return true;
}

}  // namespace view::qt
