/*
 * Turns key, mouse and wheel events into input for the model. Apart from the shortcut override,
 * which only claims a mnemonic's chord, each handler asks Locate for the view and control, gives
 * up when there is no view or it is held, translates the event where it carries a key or button,
 * and then chooses between reporting and letting it pass. Returning true ends Qt's delivery; false
 * lets the widget have the event. FlushEdits runs before every rt::Input call, so the view's
 * pending edits go ahead of the input that follows them.
 */
#include "platform/view/qt/input_filter.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <QWheelEvent>
#include <QWidget>

#include "platform/rt/keys.h"
#include "platform/view/qt/controls.h"
#include "platform/view/qt/keymap.h"
#include "platform/view/qt/qt_presenter.h"
#include "platform/view/qt/window_view.h"

namespace view::qt {

namespace {

// Depth of the open BypassScopes. A count rather than a flag, so that leaving an inner scope does
// not end the outer one.
int g_bypass = 0;  // GUI thread only

// Rows a notch of the mouse wheel scrolls, as Windows does by default.
constexpr int kRowsPerNotch = 3;

}  // namespace

InputFilter::BypassScope::BypassScope() { ++g_bypass; }
InputFilter::BypassScope::~BypassScope() { --g_bypass; }

// Climbs from the widget through its parents. The innermost control number wins, and the first
// window id ends the climb. A click on an unmarked child of control 5 thus yields 5 with the
// window above it; if no control is met on the way, the number stays 0.
InputFilter::Target InputFilter::Locate(const QObject* object) const {
  if (!object || !object->isWidgetType()) return {};
  int control = 0;
  for (const QWidget* w = static_cast<const QWidget*>(object); w; w = w->parentWidget()) {
    // Tested before the properties at every level, so a menu bar standing inside one of our
    // windows is not taken for that window.
    if (qobject_cast<const QMenu*>(w) || qobject_cast<const QMenuBar*>(w)) return {};
    if (control == 0) {
      const QVariant c = w->property(kControlProperty);
      if (c.isValid()) control = c.toInt();
    }
    const QVariant id = w->property(kWindowProperty);
    if (id.isValid()) return Target{presenter_.View(id.toULongLong()), control};
    // parentWidget() also leads from a dialog to the window that owns it. Without this stop, keys
    // typed in a dialog would be credited to its owner.
    if (w->isWindow()) return {};
  }
  return {};
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event) {
  // The type test comes before the dispatch because the handlers cast `watched` to QWidget or hand
  // it to Locate.
  if (g_bypass > 0 || !watched->isWidgetType()) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride: return OnShortcutOverride(watched, static_cast<QKeyEvent*>(event));
    case QEvent::KeyPress: return OnKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress: return OnMouse(watched, static_cast<QMouseEvent*>(event), false);
    case QEvent::MouseButtonDblClick: return OnMouse(watched, static_cast<QMouseEvent*>(event), true);
    case QEvent::Wheel: return OnWheel(watched, static_cast<QWheelEvent*>(event));
    default: return false;
  }
}

namespace {

// The key of Alt+key, the chord of a mnemonic; 0 for any other chord.
int AltKey(const QKeyEvent& event) {
  // A key of the numeric pad counts like its twin; Alt together with Shift, Ctrl or Meta is no
  // mnemonic.
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  return mods == Qt::AltModifier ? event.key() : 0;
}

}  // namespace

bool InputFilter::OnShortcutOverride(QObject* watched, QKeyEvent* event) {
  // Claiming the chord keeps Qt from handing it to the frame's menu bar; the key press that
  // follows performs it (OnKey).
  const int key = AltKey(*event);
  if (key == 0) return false;
  const Target t = Locate(watched);
  if (!t.view || t.view->MnemonicControl(key) == 0) return false;
  event->accept();
  return true;
}

// The order of the tests decides: mnemonics, then alerts, then the traversal keys, Escape in a
// dialog, and last the scrolling of lists.
bool InputFilter::OnKey(QObject* watched, QKeyEvent* event) {
  const Target t = Locate(watched);
  if (!t.view || t.view->held()) return false;
  // Must precede KeyCodeOf, which answers 0 for Alt chords and would end the method.
  if (const int alt = AltKey(*event); alt != 0 && t.view->MnemonicControl(alt) != 0) {
    t.view->Mnemonic(alt);
    return true;
  }
  const int code = KeyCodeOf(*event);
  if (code == 0) return false;
  const rt::ControlState* s = t.control ? t.view->control(t.control) : nullptr;
  const rt::WindowId id = t.view->id();
  auto report = [&](int key) {
    t.view->FlushEdits();
    rt::Input::Key(id, t.control, key);
    return true;
  };

  // Alerts outrank the defaults below: an alerted Enter is reported even in a multi-line text, and
  // an alerted Escape arrives as a key, not as a close box.
  if ((s && s->alerts.Has(code)) || t.view->props().alerts.Has(code)) return report(code);
  if (code == rt::key::kTab || code == rt::key::kShiftTab) return report(code);
  if (code == rt::key::kEnter) {
    if (s && s->kind == rt::ControlKind::Text) return false;  // a line break
    return report(code);
  }
  if (code == rt::key::kEscape && t.view->props().kind == rt::WindowKind::Dialog) {
    // Escape is the keyboard's close box of a dialog.
    t.view->FlushEdits();
    rt::Input::CloseBox(id);
    return true;
  }
  if (s && s->kind == rt::ControlKind::List) {
    auto* list = qobject_cast<ListControl*>(t.view->widget(t.control));
    if (!list) return false;
    auto scroll = [&](rt::Input::Scroll how) {
      t.view->FlushEdits();
      rt::Input::ScrollList(id, t.control, how);
      return true;
    };
    // The row is -1 when nothing is highlighted, so in an empty list both Up and Down scroll.
    const int row = list->view()->currentIndex().row();
    const int rows = list->model()->rowCount();
    switch (code) {
      case rt::key::kPageUp: return scroll(rt::Input::Scroll::PageUp);
      case rt::key::kPageDown: return scroll(rt::Input::Scroll::PageDown);
      case rt::key::kHome: return scroll(rt::Input::Scroll::Top);
      case rt::key::kEnd: return scroll(rt::Input::Scroll::Bottom);
      // The page moves when the highlight would leave it.
      case rt::key::kUp: return row <= 0 ? scroll(rt::Input::Scroll::Up) : false;
      // With 10 rows, Down on row 9 scrolls, while on row 4 the widget just moves its highlight.
      case rt::key::kDown: return row >= rows - 1 ? scroll(rt::Input::Scroll::Down) : false;
      default: return false;
    }
  }
  return false;
}

bool InputFilter::OnMouse(QObject* watched, QMouseEvent* event, bool doubleClick) {
  const Target t = Locate(watched);
  if (!t.view || t.view->held()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (!t.view->InClient(w)) return false;  // title bars, menus and toolbars keep their clicks
  const int code = MouseCodeOf(event->button(), doubleClick, event->modifiers());
  if (code == 0) return false;
  const rt::ControlState* s = t.control ? t.view->control(t.control) : nullptr;
  const bool alerted = (s && s->alerts.Has(code)) || t.view->props().alerts.Has(code);
  if (s && s->kind == rt::ControlKind::List) {
    auto* list = qobject_cast<ListControl*>(t.view->widget(t.control));
    QHeaderView* header = list ? list->view()->header() : nullptr;
    // Events reach the header itself as well as its viewport, so both are matched.
    if (header && (w == header->viewport() || w == header)) {
      // The heading is no row: a double click there counts only on a column's divider, and the
      // column widths stay the model's (Qt would fit the column itself).
      if (doubleClick) {
        const int column = list->DividerAt(header->viewport()->mapFrom(w, event->position().toPoint()).x());
        // Column 0 means the pointer was on no divider. The column goes along with the key; an
        // unalerted or shifted double click is swallowed without a report.
        if (column != 0 && code == rt::key::kMouseLeftDouble && alerted) {
          t.view->FlushEdits();
          rt::Input::Key(t.view->id(), t.control, code, column);
        }
        return true;
      }
      // Single presses stay with Qt even when the button is alerted.
      return false;
    }
    // An alerted right button skips the context click and is reported below; otherwise
    // ContextClick goes first, and the press passes on if it declines.
    if (code == rt::key::kMouseRight && !alerted && t.view->ContextClick(t.control, event->globalPosition().toPoint()))
      return true;
  }
  if (alerted) {
    t.view->FlushEdits();
    rt::Input::Key(t.view->id(), t.control, code);
    return true;
  }
  if (code == rt::key::kMouseLeftDouble && s && s->kind == rt::ControlKind::List) {
    // A double click on a row: rt makes it the list's Accepted.
    auto* list = qobject_cast<ListControl*>(t.view->widget(t.control));
    // indexAt expects viewport coordinates, hence the test on `w`; the blank space below the last
    // row gives an invalid index and no report.
    if (list && w == list->view()->viewport() && list->view()->indexAt(event->position().toPoint()).isValid()) {
      t.view->FlushEdits();
      rt::Input::Key(t.view->id(), t.control, code);
    }
  }
  // Also reached after the row report above, so the widget still gets that double click.
  return false;
}

bool InputFilter::OnWheel(QObject* watched, QWheelEvent* event) {
  const Target t = Locate(watched);
  if (!t.view || t.view->held() || t.control == 0) return false;
  const rt::ControlState* s = t.view->control(t.control);
  if (!s || s->kind != rt::ControlKind::List) return false;
  auto* list = qobject_cast<ListControl*>(t.view->widget(t.control));
  if (!list || watched == list->view()->header()->viewport() || watched == list->view()->header()) return false;
  // A notch is 120 units. A delta of 240 gives 2 notches and 6 rows; a fine turn of 60 divides to
  // 0 but counts as one notch, 3 rows; a delta of 0 scrolls nothing.
  const int notches = event->angleDelta().y() / 120;
  const int dir = event->angleDelta().y() > 0 ? 1 : -1;
  const int steps = (notches == 0 ? (event->angleDelta().y() != 0 ? 1 : 0) : std::abs(notches)) * kRowsPerNotch;
  if (steps > 0) t.view->FlushEdits();
  for (int i = 0; i < steps; ++i)
    rt::Input::ScrollList(t.view->id(), t.control, dir > 0 ? rt::Input::Scroll::Up : rt::Input::Scroll::Down);
  // Swallowed even when nothing scrolled, so the view never moves its rows apart from the model.
  return true;
}

}  // namespace view::qt
