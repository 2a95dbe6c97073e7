// Key codes of the window input (rt/keys.h) for Qt key events, both ways.
//
// Only keys that have a Windows virtual-key code map; Ctrl and Alt combinations have no code here
// (0), so they are never alerted and keep Qt's own meaning (menu mnemonics, MDI switching). The
// one exception is the forms' recall key (rt::key::kRecall), which no keyboard key produces on
// its own: it is Ctrl+H, the key the program's messages name for recalling a field, and nothing
// else on this screen uses it. Pure functions, any thread.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <Qt>

namespace view::qt {

// The Qt key that, with Ctrl, is the recall key.
inline constexpr int kRecallQtKey = Qt::Key_H;

// The code of a key press, Shift included; 0 when it has none.
int KeyCodeOf(const QKeyEvent& event);

// The code of a mouse button press (left, right; a double click of the left button), Shift
// included; 0 for other buttons.
int MouseCodeOf(Qt::MouseButton button, bool doubleClick, Qt::KeyboardModifiers modifiers);

// The Qt key, modifiers and text that produce `code`; false when no key does.
bool QtKeyOf(int code, int& qtKey, Qt::KeyboardModifiers& modifiers, QString& text);

}  // namespace view::qt
