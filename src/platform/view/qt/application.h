// The program's start on the real screen: what main() calls.
//
// RunApplication owns the calling thread (the process's main thread) for the life of the
// program: it creates the QApplication, installs the Qt presenter as rt's presenter, starts
// `programMain` as thread 1 with rt::Start, runs the Qt event loop until that thread has ended,
// then ends the presenter's service (dialogs still up answer cancelled), waits a little for the
// other procedure threads and uninstalls the presenter. Its answer is the process's exit code.
//
// Without a display (no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM in the environment)
// it writes one line to stderr and answers 2 without touching Qt. When Qt cannot open the screen
// those name (an X server that is not running ...), it writes one such line with Qt's reason and
// ends the process with exit code 2, before the program has started. Call it once per process,
// from main(), before any other thread is started. This header needs no Qt.
#pragma once

#include <functional>

namespace view::qt {

int RunApplication(int& argc, char** argv, std::function<void()> programMain);

}  // namespace view::qt
