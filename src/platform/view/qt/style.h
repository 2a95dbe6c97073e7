// The look a clerk expects on every window of the program: one application font (the windows'
// "Arial" 9, which is Liberation Sans here) in windows, menus, popups and message boxes, and a
// keyboard focus that shows on buttons, check boxes and list rows as well as on entries.
//
// Qt draws focus frames only after the user moved the focus with the keyboard inside Qt; here
// the model moves it (Tab is the model's key), so the style draws them whenever a control has the
// focus. GUI thread only; InstallStyle is called once the QApplication exists (idempotent).
#pragma once

#include <QFont>

namespace view::qt {

// The font the program's windows declare, as the screen draws it.
QFont ApplicationFont();

// Sets the style and the application font (also for the classes whose font the platform theme
// sets apart: menus, menu bars, message boxes, tool tips, headings).
void InstallStyle();

}  // namespace view::qt
