/*
 * Turns the state rt holds for each control into a Qt widget, menu action or tab, and carries the
 * user's input back to rt. ControlAdapter::Make picks an adapter by kind, and its constructor
 * builds the Qt object and connects its signals. From then on Apply compares old and new state and
 * touches what differs, while ApplyShown hands on visibility and enabling. Widgets pass through
 * Host, which puts them in a toolbar or on the client area, where Place sets their pixels.
 * Adapters find each other by number in the WindowView, so a sheet must be made before its tabs.
 */
#include "platform/view/qt/adapters.h"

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

#include "platform/rt/picture.h"
#include "platform/rt/presenter.h"
#include "platform/view/qt/artwork.h"
#include "platform/view/qt/controls.h"
#include "platform/view/qt/input_filter.h"
#include "platform/view/qt/window_view.h"

namespace view::qt {

namespace {

using rt::ControlKind;
using S = rt::ControlState;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// An empty picture gives nullopt without parsing, so callers bring their own fallback: ten
// characters in PictureWidthPx, a length of 32767 in EntryAdapter. The string is parsed afresh on
// each call.
std::optional<rt::Picture> PictureOf(const S& s) {
  if (s.picture.empty()) return std::nullopt;
  return rt::Picture::Parse(s.picture);
}

// Numbers stand at the right, as their pictures format them.
bool RightAligned(const S& s) {
  const auto p = PictureOf(s);
  return p && p->rightAligned();
}

// A null `old` marks the first application: every member then counts as changed, so a new widget
// receives its whole state. Later calls compare just the one member the pointer names.
template <class M>
bool Changed(const S* old, const S& now, M member) {
  return !old || old->*member != now.*member;
}

// Hands `now` to `set` only when it differs from what was handed last (`last`, empty before the
// first time): a verdict is applied once, not again on every update.
template <class Set>
void HandOn(std::optional<bool>& last, bool now, Set set) {
  // An empty optional equals neither true nor false, so the first verdict goes through even when
  // it is false.
  if (last == now) return;
  // Stored before `set` runs, so a nested call with the same verdict returns at once.
  last = now;
  set(now);
}

// A press of control `c` (a click, a menu choice) as `sender` signals it, reported to the window.
template <class Sender, class Signal>
void ReportClicks(WindowView& view, int c, Sender* sender, Signal signal) {
  // The view is the context object of the connection: Qt cuts it when the view is destroyed, so
  // the captured reference is not used after that.
  QObject::connect(sender, signal, &view, [&view, c] { view.Click(c); });
}

// The window's menu bar, made on its first asking: the frame's own on a main window, else one
// above the body's layout.
QMenuBar* WindowMenuBar(WindowView& view) {
  QMenuBar* bar = nullptr;
  if (QMainWindow* main = view.mainWindow()) {
    bar = main->menuBar();
  } else {
    bar = new QMenuBar(view.body());
    // A layout keeps its menu bar apart from its items, so a toolbar inserted at index 0 still
    // comes below it.
    view.body()->layout()->setMenuBar(bar);
  }
  // MenuHost falls back on the view's menu bar, so a bar made here has to be recorded before a
  // menu looks for its host.
  view.SetMenuBar(bar);
  return bar;
}

// The width of an entry without a declared one: its picture's characters and one more, in the
// widget's font, with the frame's margins.
int PictureWidthPx(const S& s, const QWidget* w) {
  const auto picture = PictureOf(s);
  // With an average character of 7 px, a picture of 12 characters gives 7 * 13 + 12 = 103 px;
  // without a usable picture it is 7 * 11 + 12 = 89 px.
  const int chars = picture && picture->width() > 0 ? picture->width() : 10;
  return QFontMetrics(w->font()).averageCharWidth() * (chars + 1) + 12;
}

// What entries and spins share of their own state: the alignment their picture asks for and
// whether they take typing.
template <class Edit>
void ApplyAlignAndReadOnly(const S* old, const S& now, Edit* edit) {
  // Either member can move the text: `align` is the declared wish, and the picture decides the
  // second argument of AlignmentOf.
  if (Changed(old, now, &S::picture) || Changed(old, now, &S::align))
    edit->setAlignment(AlignmentOf(now.align, RightAligned(now)));
  if (Changed(old, now, &S::readOnly)) edit->setReadOnly(now.readOnly);
}

// ---- Menus, items, bars, toolbars, tabs: actions and containers without a placed widget.

// A menu bar or toolbar: it follows its own hidden only (nothing disables a whole bar), and has
// no state of its own to apply.
template <class Bar>
class BarAdapter : public ControlAdapter {
 public:
  void ApplyShown(const S& s, bool, bool) override {
    HandOn(visible_, !s.hidden, [this](bool v) { bar_->setVisible(v); });
  }

 protected:
  BarAdapter(WindowView& view, const S& s, Bar* bar) : ControlAdapter(view, s.number), bar_(bar) {}
  void ApplyOwn(const S*, const S&) override {}

  Bar* const bar_;
};

class MenuBarAdapter final : public BarAdapter<QMenuBar> {
 public:
  MenuBarAdapter(WindowView& view, const S& s) : BarAdapter(view, s, WindowMenuBar(view)) {}
  QMenuBar* bar() const override { return bar_; }
};

class ToolbarAdapter final : public BarAdapter<QToolBar> {
 public:
  ToolbarAdapter(WindowView& view, const S& s) : BarAdapter(view, s, MakeToolBar(view)) {
    bar_->setMovable(false);
    bar_->setFloatable(false);
    // Bars do not pass through Host, which tags the other widgets with their control number, so
    // the tag is set here.
    bar_->setProperty(kControlProperty, s.number);
    view.SetToolBar(bar_);
  }
  QToolBar* toolbar() const override { return bar_; }

 private:
  // Static because it runs while the base constructor's arguments are evaluated, before this
  // object's members exist.
  static QToolBar* MakeToolBar(WindowView& view) {
    if (QMainWindow* main = view.mainWindow()) return main->addToolBar(QString());
    auto* bar = new QToolBar(view.body());
    // Index 0 puts the toolbar above the rest of the body. The cast requires that a window without
    // a main window has a QVBoxLayout on its body.
    static_cast<QVBoxLayout*>(view.body()->layout())->insertWidget(0, bar);
    return bar;
  }
};

// Menus, items and separators keep declaration order inside their menu whatever order they
// were made in.
class ActionAdapter : public ControlAdapter {
 public:
  void ApplyShown(const S& s, bool, bool) override {
    // The action stays null when an item found no menu or bar to live in; there is nothing to show
    // or grey then.
    if (!action_) return;
    HandOn(visible_, !s.hidden, [this](bool v) { action_->setVisible(v); });
    HandOn(enabled_, !s.disabled, [this](bool e) { action_->setEnabled(e); });
  }

 protected:
  ActionAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number), parent_(s.parent) {}

  // Finds the widget that takes this control's action: the parent's menu, else the parent's bar,
  // else the window's menu bar. The result is null while the window has none of them, and callers
  // must test for that. The `p != this` check keeps a control that names itself as parent from
  // being its own host.
  QWidget* MenuHost() const {
    if (ControlAdapter* p = view_.adapter(parent_); p && p != this) {
      if (p->menu()) return p->menu();
      if (p->bar()) return p->bar();
    }
    return view_.menuBar();
  }

  // Searches upwards from this control's number for the nearest later sibling already in the host
  // and goes in before it. With siblings 4, 6 and 9, where 4 and 9 are in place, making 6 finds 9
  // and lands between them. If no later sibling is there, `before` stays null and insertAction
  // appends.
  void Insert(QAction* a) {
    QWidget* host = MenuHost();
    if (!host) return;
    QAction* before = nullptr;
    for (int d = number_ + 1; d <= view_.count() && !before; ++d) {
      const ControlAdapter* o = view_.adapter(d);
      // Numbers of controls in nested menus can lie between two siblings, so the parent is
      // compared as well. The action must also be in this host, because insertAction appends when
      // `before` is not one of the widget's own actions.
      if (o && o->action() && view_.control(d)->parent == parent_ && host->actions().contains(o->action()))
        before = o->action();
    }
    host->insertAction(before, a);
  }

  const int parent_;
};

class MenuAdapter final : public ActionAdapter {
 public:
  MenuAdapter(WindowView& view, const S& s) : ActionAdapter(view, s) {
    if (!MenuHost()) WindowMenuBar(view);  // a menu without a menu bar gets one
    // MenuHost is asked again because the line above may just have made the bar. The host becomes
    // the Qt parent and so deletes the menu with itself.
    menu_ = new QMenu(MenuHost());
    // Qt menus do not show the tooltips of their actions unless told to; without this the tips set
    // by ItemAdapter would not appear in them.
    menu_->setToolTipsVisible(true);
    // The menu is represented by its own action, so the inherited ApplyShown hides or greys the
    // whole menu through its entry.
    action_ = menu_->menuAction();
    Insert(action_);
  }
  QMenu* menu() const override { return menu_; }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (Changed(old, now, &S::text)) menu_->setTitle(Q(now.text));
    if (Changed(old, now, &S::icon)) menu_->setIcon(IconFor(now.icon));
  }

 private:
  QMenu* menu_ = nullptr;
};

class ItemAdapter final : public ActionAdapter {
 public:
  ItemAdapter(WindowView& view, const S& s) : ActionAdapter(view, s) {
    QWidget* host = MenuHost();
    // Without a host the item stays inert: action_ remains null, and both ApplyOwn and ApplyShown
    // return early.
    if (!host) return;
    action_ = new QAction(host);
    if (s.kind == ControlKind::Separator) {
      action_->setSeparator(true);
    } else {
      ReportClicks(view, number_, action_, &QAction::triggered);
    }
    Insert(action_);
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (!action_ || action_->isSeparator()) return;
    if (Changed(old, now, &S::text)) action_->setText(Q(now.text));
    if (Changed(old, now, &S::icon)) action_->setIcon(IconFor(now.icon));
    if (Changed(old, now, &S::tip)) action_->setToolTip(now.tip.empty() ? QString() : Q(now.tip));
    if (Changed(old, now, &S::message)) action_->setStatusTip(Q(now.message));
    if (Changed(old, now, &S::checked)) {
      // Only a checkable action can show a check mark, so this comes before setChecked. An item
      // turns checkable the first time it is checked and stays so afterwards; one that has not
      // been checked yet remains a plain entry.
      if (now.checked) action_->setCheckable(true);
      action_->setChecked(now.checked);
    }
  }
};

class TabAdapter final : public ControlAdapter {
 public:
  TabAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    // The sheet is looked up once, here. If the parent is absent or is no sheet, sheet_ stays null
    // and the tab ignores later updates.
    ControlAdapter* p = view.adapter(s.parent);
    sheet_ = p ? p->sheet() : nullptr;
    // The page is an empty widget, since Host parents placed controls to the client area and not
    // to the page. Tabs are appended, so their order is the order of creation, and index_ stays
    // right because nothing here moves or removes a tab.
    if (sheet_) index_ = sheet_->addTab(new QWidget, QString());
  }
  void ApplyShown(const S& s, bool, bool) override {
    if (!sheet_ || index_ < 0) return;
    HandOn(visible_, !s.hidden, [this](bool v) { sheet_->setTabVisible(index_, v); });
    HandOn(enabled_, !s.disabled, [this](bool e) { sheet_->setTabEnabled(index_, e); });
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (!sheet_ || index_ < 0) return;
    if (Changed(old, now, &S::text)) sheet_->setTabText(index_, Q(now.text));
    if (Changed(old, now, &S::tip)) sheet_->setTabToolTip(index_, Q(now.tip));
    if (Changed(old, now, &S::icon)) sheet_->setTabIcon(index_, IconFor(now.icon));
  }

 private:
  QTabWidget* sheet_ = nullptr;
  int index_ = -1;
};

// ---- Placed widgets.

class LabelAdapter final : public ControlAdapter {
 public:
  LabelAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    label_ = new QLabel;
    // By default a QLabel guesses whether its text is rich text; plain format shows a text
    // containing angle brackets as it is written.
    label_->setTextFormat(Qt::PlainText);
    Host(label_, s);
  }
  QLabel* label() const override { return label_; }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (now.kind == ControlKind::Image) {
      // The size matters as much as the image, because the pixmap is scaled to the control's box.
      if (Changed(old, now, &S::image) || Changed(old, now, &S::rect)) {
        QPixmap picture = ImageFor(now.image);
        const QSize box = view_.dlu().ToPx(QSize(now.rect.width, now.rect.height));
        // A missing image or an undeclared side skips the scaling. Otherwise the proportions hold:
        // a 200 by 100 picture in a box of 50 by 50 px becomes 50 by 25 and is centred.
        if (!picture.isNull() && now.rect.width > 0 && now.rect.height > 0)
          picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        label_->setPixmap(picture);
        label_->setAlignment(Qt::AlignCenter);
      }
      return;
    }
    if (Changed(old, now, &S::text)) label_->setText(Q(now.text));
    // The picture can move a String to the right, but not a Prompt, for which `false` is passed
    // whatever its picture says.
    if (Changed(old, now, &S::align) || Changed(old, now, &S::picture))
      label_->setAlignment(AlignmentOf(now.align, now.kind == ControlKind::String && RightAligned(now)));
  }
  // Place hands over the rectangle already in pixels. With a font 16 px high, a declared box of 32
  // px wraps and one of 31 px does not; an undeclared height turns wrapping off.
  void AdjustPlace(const S& s, QRect& px) override {
    // A text declared taller than a line wraps at its spaces, as the desktop's static texts do,
    // rather than being cut at the right.
    if (s.kind != ControlKind::Image)
      label_->setWordWrap(s.rect.height > 0 && px.height() >= 2 * QFontMetrics(label_->font()).height());
  }

 private:
  QLabel* label_ = nullptr;
};

class EntryAdapter final : public ControlAdapter {
 public:
  EntryAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    edit_ = new QLineEdit;
    const int c = number_;
    QLineEdit* edit = edit_;
    // textEdited fires for the user's typing and not for setText, so neither the model's text nor
    // the upper-case rewrite below comes back through this handler.
    QObject::connect(edit_, &QLineEdit::textEdited, &view, [&view, c, edit](const QString& typed) {
      const S* st = view.control(c);
      if (st && st->upperCase) {
        const QString upper = typed.toUpper();
        if (upper != typed) {
          // setText sends the cursor to the end, so its position is saved and put back: typing b
          // between A and C gives ABC with the cursor still behind the B.
          const int pos = edit->cursorPosition();
          edit->setText(upper);
          edit->setCursorPosition(pos);
        }
      }
      view.MarkEdited(c);
    });
    Host(edit_, s);
  }
  QString ScreenText() const override { return edit_->text(); }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    // TextFromModel has to come first, because it also drops the pending edit, and that must
    // happen even if the texts agree. The comparison then spares a setText that would move the
    // cursor and clear the undo history.
    if (TextFromModel(old, now) && edit_->text() != Q(now.text)) edit_->setText(Q(now.text));
    if (Changed(old, now, &S::picture)) {
      const auto picture = PictureOf(now);
      // The picture's width is also the typing limit. 32767 is QLineEdit's own default, so losing
      // the picture lifts the earlier limit.
      edit_->setMaxLength(picture && picture->width() > 0 ? picture->width() : 32767);
    }
    ApplyAlignAndReadOnly(old, now, edit_);
  }
  int NaturalWidth(const S& s) const override { return PictureWidthPx(s, edit_); }

 private:
  QLineEdit* edit_ = nullptr;
};

class SpinAdapter final : public ControlAdapter {
 public:
  SpinAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    spin_ = new TextSpin(nullptr);
    const int c = number_;
    // Typing is signalled by the inner line edit and arrow steps by the spin itself, so both need
    // a connection to mark the control edited.
    QObject::connect(spin_->edit(), &QLineEdit::textEdited, &view, [&view, c] { view.MarkEdited(c); });
    QObject::connect(spin_, &TextSpin::Stepped, &view, [&view, c] { view.MarkEdited(c); });
    Host(spin_, s);
  }
  QString ScreenText() const override { return spin_->text(); }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (TextFromModel(old, now)) spin_->SetText(Q(now.text));
    if (Changed(old, now, &S::rangeLow) || Changed(old, now, &S::rangeHigh) || Changed(old, now, &S::step))
      spin_->SetRange(now.rangeLow, now.rangeHigh, now.step);
    ApplyAlignAndReadOnly(old, now, spin_);
  }
  // The entry's width and the arrows'.
  int NaturalWidth(const S& s) const override { return PictureWidthPx(s, spin_) + 18; }

 private:
  TextSpin* spin_ = nullptr;
};

class TextAdapter final : public ControlAdapter {
 public:
  TextAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    text_ = new QPlainTextEdit;
    const int c = number_;
    QObject::connect(text_, &QPlainTextEdit::textChanged, &view, [&view, c] {
      // Unlike textEdited on a line edit, textChanged also fires for setPlainText. Without this
      // test a text from the model would be marked as an edit by the user.
      if (!view.applying()) view.MarkEdited(c);
    });
    Host(text_, s);
  }
  QString ScreenText() const override { return TextOf(text_); }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    // setPlainText resets the cursor and the undo history, so it is skipped when the screen
    // already shows the same text.
    if (TextFromModel(old, now) && TextOf(text_) != Q(now.text)) text_->setPlainText(Q(now.text));
    if (Changed(old, now, &S::readOnly)) text_->setReadOnly(now.readOnly);
  }

 private:
  QPlainTextEdit* text_ = nullptr;
};

class ButtonAdapter final : public ControlAdapter {
 public:
  ButtonAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    button_ = new QPushButton;
    // In a dialog an auto-default button becomes the default when it gets the focus. Turning that
    // off leaves the choice to isDefault.
    button_->setAutoDefault(false);
    button_->setIconSize(QSize(16, 16));
    ReportClicks(view, number_, button_, &QPushButton::clicked);
    Host(button_, s);
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (Changed(old, now, &S::text)) button_->setText(Q(now.text));
    if (Changed(old, now, &S::icon)) button_->setIcon(IconFor(now.icon));
    if (Changed(old, now, &S::isDefault)) button_->setDefault(now.isDefault);
  }

 private:
  QPushButton* button_ = nullptr;
};

class CheckAdapter final : public ControlAdapter {
 public:
  CheckAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    check_ = new QCheckBox;
    // clicked is not emitted by setChecked, so the correction in ApplyOwn is not reported as
    // another click.
    ReportClicks(view, number_, check_, &QCheckBox::clicked);
    Host(check_, s);
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (Changed(old, now, &S::text)) check_->setText(Q(now.text));
    // A click flips the box before rt answers: what rt says wins, also when it did not change.
    if (check_->isChecked() != now.checked) check_->setChecked(now.checked);
  }

 private:
  QCheckBox* check_ = nullptr;
};

class ListAdapter final : public ControlAdapter {
 public:
  ListAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    list_ = new ListControl(nullptr);
    // Host tags the outer ListControl, but the tree inside it is what takes the focus, so it
    // carries the control number too.
    list_->view()->setProperty(kControlProperty, number_);
    const int c = number_;
    ListControl* list = list_;
    // This binds to the selection model the tree has now. Giving the tree another model would
    // replace it and leave this handler silent.
    QObject::connect(list_->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, &view,
                     [&view, c, list](const QModelIndex& now) {
                       // ApplyOwn moves the current row through the same selection model, so its
                       // moves are filtered out here, as is the invalid index that comes when the
                       // row is cleared.
                       if (view.applying() || !now.isValid()) return;
                       // The user moved the highlight: show it (the model's moves never scroll).
                       list->view()->scrollTo(now);
                       // Typed text goes to rt before the row change, so rt handles the two in the
                       // order the user made them.
                       view.FlushEdits();
                       // rt counts rows from 1 and Qt from 0: the first row goes out as 1.
                       rt::Input::Row(view.id(), c, now.row() + 1);
                     });
    // actionTriggered comes from the user's steps and not from setValue. rt is told the kind of
    // step instead of a position, and the thumb's place comes back in scrollThumb.
    QObject::connect(list_->bar(), &QScrollBar::actionTriggered, &view, [&view, c](int action) {
      if (view.applying()) return;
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
      view.FlushEdits();
      rt::Input::ScrollList(view.id(), c, *how);
    });
    QObject::connect(list_->bar(), &QScrollBar::sliderReleased, &view, [&view, c, list] {
      // The end of a drag is the one scroll report that carries a position.
      view.FlushEdits();
      rt::Input::ScrollList(view.id(), c, rt::Input::Scroll::Drag, list->bar()->value());
    });
    // A fact of the screen, reported whenever it changes (a browse pages by it).
    QObject::connect(list_, &ListControl::RowsShown, &view, [&view, c](int rows) {
      // Unlike the handlers above, this one also reports while the view is applying, since
      // ApplyOwn itself calls ReportRows after new rows.
      if (!view.disposed()) rt::Input::ListRows(view.id(), c, rows);
    });
    Host(list_, s);
  }
  QWidget* focusTarget() const override { return list_->view(); }

  // Returns true when a popup was shown. False means the control has no popup entries, and the
  // click is left to the caller.
  bool ContextClick(const QPoint& global) override {
    const S* s = view_.control(number_);
    if (!s || s->popup.empty()) return false;
    QTreeView* tree = list_->view();
    // The row under the mouse is the one the menu acts on, as a left click would make it.
    const QModelIndex at = tree->indexAt(tree->viewport()->mapFromGlobal(global));
    // A click below the last row gives an invalid index and leaves the current row alone; a click
    // on the current row sends no row change.
    if (at.isValid() && at.row() != tree->currentIndex().row()) {
      view_.FlushEdits();
      rt::Input::Focus(view_.id(), number_);
      rt::Input::Row(view_.id(), number_, at.row() + 1);
    }
    auto* menu = new QMenu(tree);
    // popup() returns at once and the menu outlives this call, so it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("brulvekPopup"));
    for (std::size_t i = 0; i < s->popup.size(); ++i) {
      QAction* a = menu->addAction(Q(s->popup[i].text));
      a->setEnabled(s->popup[i].enabled);
      // Choices are numbered from 1, like rows and tabs: the first entry sends 1.
      const int item = static_cast<int>(i) + 1;
      WindowView* view = &view_;
      const int c = number_;
      QObject::connect(a, &QAction::triggered, &view_, [view, c, item] {
        // The choice arrives some time after the menu was opened, and the view may have been
        // disposed meanwhile.
        if (view->disposed()) return;
        view->FlushEdits();
        rt::Input::PopupChoice(view->id(), c, item);
      });
    }
    menu->popup(global);
    return true;
  }

 protected:
  // The order counts: columns and rows go into the model first, because selectedRow is checked
  // against the new row count.
  void ApplyOwn(const S* old, const S& now) override {
    QTreeView* tree = list_->view();
    if (Changed(old, now, &S::columns)) {
      list_->model()->SetColumns(now.columns);
      tree->header()->setVisible(!now.columns.empty());
      for (std::size_t i = 0; i < now.columns.size(); ++i) {
        const auto& col = now.columns[i];
        const int section = static_cast<int>(i);
        tree->header()->setSectionResizeMode(section, col.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        // A declared width is in dialog units and is converted; zero or less means the column is
        // sized by its contents.
        if (col.width > 0) tree->setColumnWidth(section, view_.dlu().ToPxX(col.width));
        else tree->resizeColumnToContents(section);
      }
    }
    if (Changed(old, now, &S::rows)) list_->model()->SetRows(now.rows);
    // New rows or columns also set the highlight again, even with selectedRow unchanged, because
    // refilling a model can lose the current index.
    if (Changed(old, now, &S::rows) || Changed(old, now, &S::columns) || Changed(old, now, &S::selectedRow)) {
      const int row = now.selectedRow;
      // With five rows, selectedRow 3 highlights Qt row 2, while 0 or 6 removes the highlight.
      if (row >= 1 && row <= list_->model()->rowCount()) {
        tree->selectionModel()->setCurrentIndex(list_->model()->index(row - 1, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      } else {
        // Two steps are needed: clearing the selection leaves the current index where it was, and
        // setting an invalid one with NoUpdate drops that without selecting anything.
        tree->selectionModel()->clearSelection();
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      }
    }
    // While the user holds the thumb the model does not pull it away; the handler for its release
    // reports where it ended.
    if (Changed(old, now, &S::scrollThumb) && !list_->bar()->isSliderDown()) list_->bar()->setValue(now.scrollThumb);
    if (Changed(old, now, &S::hasVerticalScroll)) list_->bar()->setVisible(now.hasVerticalScroll);
    if (Changed(old, now, &S::rows)) list_->ReportRows();
  }

 private:
  ListControl* list_ = nullptr;
};

class SheetAdapter final : public ControlAdapter {
 public:
  SheetAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    sheet_ = new QTabWidget;
    // Choosing a tab leaves the keyboard focus where it was. The tab bar is a widget with a policy
    // of its own, so both are set.
    sheet_->setFocusPolicy(Qt::NoFocus);
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    const int c = number_;
    QObject::connect(sheet_, &QTabWidget::currentChanged, &view, [&view, c](int index) {
      // currentChanged also fires when ApplyOwn switches the tab, and with -1 when no tab is left;
      // neither is the user's choice.
      if (view.applying() || index < 0) return;
      view.FlushEdits();
      rt::Input::ChooseTab(view.id(), c, index + 1);
    });
    Host(sheet_, s);
  }
  QTabWidget* sheet() const override { return sheet_; }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    // Tab 1 is Qt index 0. A number outside 1 to count() leaves the current tab as it is.
    if (Changed(old, now, &S::selectedTab) && now.selectedTab >= 1 && now.selectedTab <= sheet_->count())
      sheet_->setCurrentIndex(now.selectedTab - 1);
  }

 private:
  QTabWidget* sheet_ = nullptr;
};

class GroupAdapter final : public ControlAdapter {
 public:
  GroupAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    group_ = new QGroupBox;
    group_->setFocusPolicy(Qt::NoFocus);
    Host(group_, s);
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    // The title depends on both members: an unboxed group shows no text, so turning `boxed` on
    // must bring the text back.
    if (Changed(old, now, &S::text) || Changed(old, now, &S::boxed)) {
      group_->setTitle(now.boxed ? Q(now.text) : QString());
      group_->setFlat(!now.boxed);
      // A flat group box can still draw a line along its top in some styles; the style sheet
      // removes that as well.
      group_->setStyleSheet(now.boxed ? QString() : QStringLiteral("QGroupBox { border: none; }"));
    }
  }

 private:
  QGroupBox* group_ = nullptr;
};

// Lines and boxes.
class FrameAdapter final : public ControlAdapter {
 public:
  FrameAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    frame_ = new QFrame;
    if (s.kind == ControlKind::Line) {
      frame_->setFrameShape(QFrame::HLine);
      frame_->setFrameShadow(QFrame::Sunken);
    } else {
      frame_->setFrameShape(QFrame::Box);
      frame_->setFrameShadow(QFrame::Plain);
    }
    Host(frame_, s);
  }

 protected:
  void ApplyOwn(const S*, const S&) override {}
  void AdjustPlace(const S& s, QRect& px) override {
    if (s.kind != ControlKind::Line) return;
    // The declared sides decide the direction, not the pixels: 100 by 1 lies across, 1 by 40
    // stands upright, and equal sides count as across.
    const bool across = s.rect.width >= s.rect.height;
    frame_->setFrameShape(across ? QFrame::HLine : QFrame::VLine);
    // A sunken line is drawn in a light and a dark shade, so its thin side gets at least 3 px: a
    // height of 1 px becomes 3.
    if (across && px.height() < 3) px.setHeight(3);
    if (!across && px.width() < 3) px.setWidth(3);
  }

 private:
  QFrame* frame_ = nullptr;
};

class ProgressAdapter final : public ControlAdapter {
 public:
  ProgressAdapter(WindowView& view, const S& s) : ControlAdapter(view, s.number) {
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    Host(bar_, s);
  }

 protected:
  void ApplyOwn(const S* old, const S& now) override {
    if (!Changed(old, now, &S::rangeLow) && !Changed(old, now, &S::rangeHigh) && !Changed(old, now, &S::progress))
      return;
    // An empty or reversed range is replaced by 0 to 100, which also keeps the division below from
    // having a zero divisor.
    const bool range = now.rangeHigh > now.rangeLow;
    const double low = range ? now.rangeLow : 0, high = range ? now.rangeHigh : 100;
    // Whole steps of a thousandth of the range keep fractional ranges smooth.
    bar_->setRange(0, 1000);
    // In a range of 0.5 to 2.5, a progress of 1.0 gives a share of 0.25 and a bar value of 250.
    // Progress outside the range is held at an end: 3.0 gives 1000.
    const double share = std::clamp((now.progress - low) / (high - low), 0.0, 1.0);
    bar_->setValue(static_cast<int>(std::lround(share * 1000)));
  }

 private:
  QProgressBar* bar_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlAdapter> ControlAdapter::Make(WindowView& view, const rt::ControlState& s) {
  // There is no default label, so a compiler can warn about a kind added without a case. Such a
  // kind falls through to the null return, and the control then has no adapter.
  switch (s.kind) {
    case ControlKind::MenuBar: return std::make_unique<MenuBarAdapter>(view, s);
    case ControlKind::Toolbar: return std::make_unique<ToolbarAdapter>(view, s);
    case ControlKind::Menu: return std::make_unique<MenuAdapter>(view, s);
    case ControlKind::Item:
    case ControlKind::Separator: return std::make_unique<ItemAdapter>(view, s);
    case ControlKind::Tab: return std::make_unique<TabAdapter>(view, s);
    case ControlKind::Prompt:
    case ControlKind::String:
    case ControlKind::Image: return std::make_unique<LabelAdapter>(view, s);
    case ControlKind::Entry: return std::make_unique<EntryAdapter>(view, s);
    case ControlKind::Spin: return std::make_unique<SpinAdapter>(view, s);
    case ControlKind::Text: return std::make_unique<TextAdapter>(view, s);
    case ControlKind::Button: return std::make_unique<ButtonAdapter>(view, s);
    case ControlKind::Check: return std::make_unique<CheckAdapter>(view, s);
    case ControlKind::List: return std::make_unique<ListAdapter>(view, s);
    case ControlKind::Sheet: return std::make_unique<SheetAdapter>(view, s);
    case ControlKind::Group: return std::make_unique<GroupAdapter>(view, s);
    case ControlKind::Line:
    case ControlKind::Box: return std::make_unique<FrameAdapter>(view, s);
    case ControlKind::Progress: return std::make_unique<ProgressAdapter>(view, s);
  }
  return nullptr;
}

// Called from the constructors of the widget adapters once their widget exists. It tags the
// widget, settles whether it may take the focus, and decides between two homes: the toolbar around
// the control, if there is one, or the client area.
void ControlAdapter::Host(QWidget* w, const rt::ControlState& s) {
  w->setProperty(kControlProperty, s.number);
  w->setObjectName(Q(s.label));
  if (!rt::IsFocusable(s.kind)) w->setFocusPolicy(Qt::NoFocus);
  widget_ = w;
  if (const int bar = view_.Container(s.number, ControlKind::Toolbar)) {
    // A widget in a QToolBar is shown and hidden through the action addWidget returns, so it is
    // kept for SetShown.
    if (ControlAdapter* t = view_.adapter(bar); t && t->toolbar()) action_ = t->toolbar()->addWidget(w);
    // placed_ stays false here: the toolbar's layout positions the widget, and Place limits itself
    // to a fixed width.
    return;
  }
  // A child given to a window that is already on screen stays hidden until it is shown explicitly,
  // which SetShown does with its first verdict.
  w->setParent(view_.client());
  placed_ = true;
}

// The font goes first and Place last, because natural sizes are measured from the font, text and
// icon the widget has by then. Adapters without a widget_, such as menus and tabs, get their own
// state alone.
void ControlAdapter::Apply(const rt::ControlState* old, const rt::ControlState& now) {
  if (!widget_) {
    ApplyOwn(old, now);
    return;
  }
  if (Changed(old, now, &S::font)) widget_->setFont(FontFor(now.font, view_.font()));
  // readOnly belongs here because it can change the background even if no colour changed.
  if (Changed(old, now, &S::color) || Changed(old, now, &S::background) || Changed(old, now, &S::readOnly))
    ApplyColors(now);
  if (Changed(old, now, &S::tip)) widget_->setToolTip(Q(now.tip));
  ApplyOwn(old, now);
  // Text, font, icon, image and picture can all change the natural size, which matters where no
  // width or height is declared.
  if (Changed(old, now, &S::rect) || Changed(old, now, &S::text) || Changed(old, now, &S::font) ||
      Changed(old, now, &S::icon) || Changed(old, now, &S::image) || Changed(old, now, &S::picture))
    Place(now);
}

// The palette is built anew from the whole state each time, so a colour that is no longer declared
// falls back to the inherited one.
void ControlAdapter::ApplyColors(const rt::ControlState& now) {
  QPalette palette;  // resolves to nothing: the widget inherits what it does not set
  const QColor text = ColorOf(now.color);
  QColor back = ColorOf(now.background);
  if (text.isValid())
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  if (back.isValid())
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, back);
  else if (now.readOnly && rt::IsEditable(now.kind))
    // A read-only entry shows the window's grey behind its text: it can be read, not typed in.
    palette.setColor(QPalette::Base, widget_->palette().color(QPalette::Window));
  widget_->setPalette(palette);
  // Widgets such as labels do not paint a background of their own, so a declared one needs the
  // fill. Without one the fill is off and the parent shows through.
  widget_->setAutoFillBackground(back.isValid());
}

void ControlAdapter::SetShown(QWidget* w, bool visible, bool enabled) {
  HandOn(visible_, visible, [this, w](bool v) {
    // Inside a toolbar setVisible on the widget itself does not last, because the toolbar goes by
    // the action.
    if (action_) action_->setVisible(v);
    else w->setVisible(v);
  });
  HandOn(enabled_, enabled, [w](bool e) { w->setEnabled(e); });
}

// Placed widgets take the caller's two verdicts, whereas bars, actions and tabs read the hidden or
// disabled flags of their own state.
void ControlAdapter::ApplyShown(const rt::ControlState&, bool visible, bool enabled) {
  if (widget_) SetShown(widget_, visible, enabled);
}

// Needs a widget; Place returns before calling this when there is none.
int ControlAdapter::NaturalWidth(const rt::ControlState&) const { return widget_->sizeHint().width(); }

void ControlAdapter::Place(const rt::ControlState& s) {
  if (!widget_) return;
  const Dlu& dlu = view_.dlu();
  if (!placed_) {
    if (s.rect.width > 0) widget_->setFixedWidth(dlu.ToPxX(s.rect.width));
    return;
  }
  QRect px = dlu.ToPx(s.rect);
  // A side of zero or less counts as undeclared and is measured, each side on its own: width 0
  // with height 14 takes the natural width and converts the 14.
  if (s.rect.width <= 0) px.setWidth(NaturalWidth(s));
  if (s.rect.height <= 0) px.setHeight(widget_->sizeHint().height());
  // Runs on the finished pixel size, just before it is set, so an override can still widen a thin
  // line or decide on wrapping.
  AdjustPlace(s, px);
  widget_->setGeometry(px);
}

// Tells whether a text from the model should replace what is on screen. It is more than a query,
// since a true result also forgets the pending edit, so an update should call it once.
bool ControlAdapter::TextFromModel(const rt::ControlState* old, const rt::ControlState& now) {
  if (!Changed(old, now, &S::text)) return false;
  // When the model hands back what the user typed, the screen is left alone and the cursor is not
  // disturbed.
  if (view_.IsOwnEcho(number_, now.text)) return false;
  view_.ForgetEdit(number_);
  return true;
}

}  // namespace view::qt
