/*
 * Keeps the process's one command line behind a mutex and brackets the run with logging. The
 * switch object's constructor rewrites that text before testing it, so main must have stored the
 * arguments first; its destructor tests the text again.
 */
#include "app/net_logging.h"

#include <mutex>
#include <utility>

#include "platform/netkit/trace.h"

namespace app {
namespace {

std::mutex& CommandLineMutex() {
  // Allocated once and left undestroyed, so code that runs during static destruction can still
  // lock it.
  static std::mutex* m = new std::mutex;
  return *m;
}

std::string& CommandLineText() {
  static std::string* text = new std::string;
  return *text;
}

std::string Banner(std::string_view head) {
  std::string line(head);
  // The starting head has 40 characters and gets 73 signs to reach 113; a head of 113 or more
  // stays whole.
  if (line.size() < kBannerWidth) line.append(kBannerWidth - line.size(), '=');
  return line;
}

}  // namespace

std::string CommandLine() {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  return CommandLineText();
}

void SetCommandLine(std::string commandLine) {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  CommandLineText() = std::move(commandLine);
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string out;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view arg(argv[i]);
    if (!out.empty()) out += ' ';
    if (arg.find_first_of(" \t") != std::string_view::npos) {
      out += '"';
      out += arg;
      out += '"';
    } else {
      out += arg;
    }
  }
  return out;
}

bool HasSwitch(std::string_view name) { return netkit::CommandLineHasSwitch(CommandLine(), name); }

bool NetLoggingWanted() { return netkit::LoggingTest(CommandLine()); }

std::string StartingLine() { return Banner("[Nettalk Template] Application Starting "); }
std::string ClosingLine() { return Banner("[Nettalk Template] Application Closing "); }

NetLoggingSwitch::NetLoggingSwitch() {
  std::string line = CommandLine();
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  // The appended text begins with its own blank, which keeps its first switch apart from the last
  // argument.
  line += kAppendedSwitches;
  SetCommandLine(std::move(line));
  if (NetLoggingWanted()) {
    netkit::NetDebugTrace(StartingLine());
    netkit::NetTurnOnLogging();
  }
}

NetLoggingSwitch::~NetLoggingSwitch() {
  if (NetLoggingWanted()) netkit::NetDebugTrace(ClosingLine());
}

}  // namespace app
