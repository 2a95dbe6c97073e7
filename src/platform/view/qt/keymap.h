// Key codes of the window input (rt/keys.h) for Qt key events, both ways.
//
// Only keys that have a Windows virtual-key code map; Ctrl and Alt combinations have no code here
// (0), so they are never alerted and keep Qt's own meaning (menu mnemonics, MDI switching).
// Pure functions, any thread.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <Qt>

namespace view::qt {

// The code of a key press, Shift included; 0 when it has none.
int KeyCodeOf(const QKeyEvent& event);

// The code of a mouse button press (left, right; a double click of the left button), Shift
// included; 0 for other buttons.
int MouseCodeOf(Qt::MouseButton button, bool doubleClick, Qt::KeyboardModifiers modifiers);

// The Qt key, modifiers and text that produce `code`; false when no key does.
bool QtKeyOf(int code, int& qtKey, Qt::KeyboardModifiers& modifiers, QString& text);

}  // namespace view::qt
