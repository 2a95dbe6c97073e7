// The program's main routine: start-up, the application frame, and an orderly end.
//
// ProgramMain runs on thread 1 (main() starts it there) and, in this order:
//   1. sets up the error manager (abc::GlobalErrorManager().Init) and installs the fatal handler
//      below, which stays installed until step 10;
//   2. sets up the INI manager on ".\brulvek.INI" (kind 0), which reads its list of sections;
//   3. sets up thread 1's data dictionary (dictionary::DictionaryInit);
//   4. when the network kit's logging test passes (app::NetLoggingWanted), traces the four
//      start lines (kVersionLine, BuildEnvironmentLine(), kObjectVersionLine, kChainLine);
//   5. makes "logo.ico" the icon of the program as a whole;
//   6. runs `frame` on this thread until it returns;
//   7. posts CloseDown to every window still open on any thread (once to each, also to those that
//      open meanwhile) and waits, without a time limit, until every other runtime thread has
//      ended: a form that asks "Save Record" gets its answer, and no thread is still writing when
//      the network kit closes and the INI manager writes its sections;
//   8. closes the network kit's call-back window (netkit::NetCloseCallBackWindow);
//   9. when the logging test passes, traces the three closing lines (kVersionLine,
//      BuildEnvironmentLine(), kClosingDownLine);
//  10. puts the previous fatal handler back and lets the INI manager write its list of sections
//      ("Sectors" of "__Dont_Touch_Me__") and stop.
// It tests nothing and reports nothing itself. Thread 1's dictionary is released by its
// end-of-thread step, not here.
//
// Fatal errors. The error manager calls the handler on the thread that met the error, after the
// user acknowledged the message. The first fatal error of the run ends the program:
//   - the failing thread stays inside the handler, so its own half-done work goes no further;
//   - CloseDown goes to every open window, so the other windows close as when the frame closes
//     (a form with changes asks "Save Record" and writes whole or not at all);
//   - the handler waits, at most kFatalWait, until every other procedure thread has ended (their
//     end-of-thread steps close their data files); thread 1 counts as ended once it waits in
//     step 7, since it would only wait for the failing thread;
//   - it writes the INI manager's list of sections, traces one line, tells stderr, and ends the
//     process at once with kFatalExitCode, without running static destructors under threads that
//     may still run. What the data files hold is what their last commits wrote: every write
//     commits whole or not at all, and a transaction cut short is rolled back by the next open.
// A fatal error on another thread while the program is already ending returns at once: that
// operation answers "not usable", its callers stop, and its thread ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace abc {
struct FatalReport;
}

namespace app {

inline constexpr std::string_view kIniFileName = ".\\brulvek.INI";
inline constexpr std::string_view kApplicationIcon = "logo.ico";

inline constexpr std::string_view kVersionLine = "[Nettalk Template] NetTalk Template version 12.50";
inline constexpr std::string_view kObjectVersionLine = "[Nettalk Template] NetTalk Object version 12.50";
inline constexpr std::string_view kChainLine = "[Nettalk Template] ABC Template Chain";
inline constexpr std::string_view kClosingDownLine =
    "[Nettalk Template] Closing Down NetTalk (Object) version 12.50";
// The line that names the compiler and language version the program was built with.
std::string BuildEnvironmentLine();

inline constexpr std::chrono::seconds kFatalWait{30};
inline constexpr int kFatalExitCode = 3;

void ProgramMain(const std::function<void()>& frame);

// The fatal handler ProgramMain installs (see the header comment). Does not return for the
// first fatal error of the run.
void EndAfterFatalError(const abc::FatalReport& report);

}  // namespace app
