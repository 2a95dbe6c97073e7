// Key codes of the window input.
//
// A key code is the Windows virtual-key code of the key, plus kShift (256) when Shift is held.
// Mouse buttons share the scheme, so a click can be alerted like a key. The recall key is a code
// of our own that no keyboard key produces. Used by alert slots (rt/control.h), events
// (rt/event.h), Window::PressKey and the presenters' input reports. Plain constants, any thread.
#pragma once

namespace rt::key {

inline constexpr int kShift = 256;

// Mouse buttons.
inline constexpr int kMouseLeft = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseLeftDouble = 5;

// Keyboard.
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kShiftKey = 16;  // the Shift key itself, as a virtual key
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kPageUp = 33;
inline constexpr int kPageDown = 34;
inline constexpr int kEnd = 35;
inline constexpr int kHome = 36;
inline constexpr int kLeft = 37;
inline constexpr int kUp = 38;
inline constexpr int kRight = 39;
inline constexpr int kDown = 40;
inline constexpr int kInsert = 45;
inline constexpr int kDelete = 46;
inline constexpr int kF1 = 112;  // F2 .. F12 follow: kF1 + n - 1

inline constexpr int kShiftTab = kShift + kTab;            // 265
inline constexpr int kShiftEnter = kShift + kEnter;        // 269
inline constexpr int kShiftShiftKey = kShift + kShiftKey;  // 272: Shift pressed on its own

// The forms' recall key: puts back a field's value from the last completed record.
inline constexpr int kRecall = 734;

// Highest code an alert slot can hold.
inline constexpr int kMaxCode = 1023;

constexpr int WithShift(int code) { return code + kShift; }
constexpr bool HasShift(int code) { return code >= kShift && code < 2 * kShift; }
constexpr bool IsMouse(int code) { return code == kMouseLeft || code == kMouseRight || code == kMouseLeftDouble; }

}  // namespace rt::key
