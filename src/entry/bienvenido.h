// Bienvenido: the welcome window without caption, with the program's logo, title and version.
// It closes itself at its first timer event (three seconds), on a left click, right click or
// left double click on it, and when it loses the focus. It opens no file and hands nothing back.
// Started by the frame on a thread of its own.
#pragma once

namespace entry {

void Bienvenido();

}  // namespace entry
