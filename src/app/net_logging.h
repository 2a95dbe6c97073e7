// The program's command line and the object that switches the network kit's logging on for the
// whole run.
//
// The command line is the program's own copy of how it was started (main() sets it from argv);
// the network kit reads its logging switches from it. Any thread; reads and writes are whole.
//
// NetLoggingSwitch is owned by main(): constructed before ProgramMain runs and destroyed after it
// has returned. Its construction takes the command line, removes its trailing blanks, appends
// kAppendedSwitches and makes that the command line; then, when the logging test passes (see
// netkit::LoggingTest: no "/netnolog"), it writes the starting line to the trace and turns the
// kit's logging on. Its destruction writes the closing line when the test passes. Because the
// appended switches include "/netall", the test passes in every run without "/netnolog".
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kAppendedSwitches = " /netall /nettalklog /netdebugtrace /netdlllogall";
// Both lines are padded with "=" to this many characters.
inline constexpr std::size_t kBannerWidth = 113;

std::string CommandLine();
void SetCommandLine(std::string commandLine);
// argv joined with blanks; an argument holding a blank is put in double quotes.
std::string JoinArguments(int argc, const char* const* argv);
// True when the command line carries `name` ("/netnolog") as one of its words, case ignored.
bool HasSwitch(std::string_view name);
// The network kit's logging test on the command line.
bool NetLoggingWanted();

// "[Nettalk Template] Application Starting =====...", 113 characters.
std::string StartingLine();
// "[Nettalk Template] Application Closing ======...", 113 characters.
std::string ClosingLine();

class NetLoggingSwitch {
 public:
  NetLoggingSwitch();
  ~NetLoggingSwitch();
  NetLoggingSwitch(const NetLoggingSwitch&) = delete;
  NetLoggingSwitch& operator=(const NetLoggingSwitch&) = delete;
};

}  // namespace app
