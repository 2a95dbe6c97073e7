#include "app/program_main.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "app/net_logging.h"
#include "dictionary/managers.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/netkit/trace.h"
#include "platform/rt/event.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"

namespace app {
namespace {

// Below the file instances' order: a thread counts as ended only once its end-of-thread step
// has released its dictionary and closed its data files.
constexpr int kHookOrderEnding = 50;

// What the fatal handler needs to know about the run's threads.
struct Ending {
  std::mutex m;
  std::condition_variable changed;
  std::set<int> running;  // procedure threads started since the first ProgramMain, not yet ended
  int mainThread = 0;     // the thread that runs ProgramMain
  bool mainBusy = false;  // ProgramMain has not yet reached its wait for the other threads
};

Ending& State() {
  // Never destroyed: procedure threads may still end while static destructors run.
  static Ending* e = new Ending;
  return *e;
}

std::atomic<bool> gEnding{false};

void TrackThreads() {
  static std::once_flag once;
  std::call_once(once, [] {
    rt::RegisterThreadHooks(
        kHookOrderEnding,
        [] {
          Ending& s = State();
          std::lock_guard<std::mutex> lock(s.m);
          s.running.insert(rt::ThreadNumber());
        },
        [] {
          Ending& s = State();
          {
            std::lock_guard<std::mutex> lock(s.m);
            s.running.erase(rt::ThreadNumber());
          }
          s.changed.notify_all();
        });
  });
}

// Posts CloseDown once to every window open now; a later call reaches the windows opened since.
class CloseDownNotice {
 public:
  void Tell() {
    for (rt::WindowId id : rt::OpenWindows())
      if (told_.insert(id).second) rt::PostTo(id, rt::Event::Window(rt::EventKind::CloseDown));
  }

 private:
  std::set<rt::WindowId> told_;
};

void SetMainBusy(bool busy) {
  Ending& s = State();
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.mainThread = rt::ThreadNumber();
    s.mainBusy = busy;
  }
  s.changed.notify_all();
}

void WaitForEveryOtherThread() {
  SetMainBusy(false);
  CloseDownNotice notice;
  notice.Tell();
  // No time limit: a window may be waiting for its user's answer ("Save Record"). The loop only
  // reaches windows that opened after the first notice.
  while (!rt::JoinAll(std::chrono::milliseconds(250))) notice.Tell();
}

void TraceLines(std::initializer_list<std::string_view> lines) {
  if (!NetLoggingWanted()) return;
  for (std::string_view line : lines) netkit::NetDebugTrace(line);
}

}  // namespace

std::string BuildEnvironmentLine() {
#if defined(__clang__)
  const std::string compiler = std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = std::string("GCC ") + __VERSION__;
#else
  const std::string compiler = "an unknown compiler";
#endif
  return "[Nettalk Template] Brulvek built with " + compiler + ", C++ " + std::to_string(__cplusplus);
}

void ProgramMain(const std::function<void()>& frame) {
  TrackThreads();
  SetMainBusy(true);

  abc::ErrorManager& errors = abc::GlobalErrorManager();
  errors.Init();
  abc::ErrorManager::FatalHandler previous = errors.SetFatalHandler(&EndAfterFatalError);
  abc::IniManager& ini = abc::GlobalIniManager();
  ini.Init(kIniFileName, 0, 0);
  dictionary::DictionaryInit();
  const std::string build = BuildEnvironmentLine();
  TraceLines({kVersionLine, build, kObjectVersionLine, kChainLine});
  rt::SetApplicationIcon(std::string(kApplicationIcon));

  if (frame) frame();

  WaitForEveryOtherThread();
  netkit::NetCloseCallBackWindow();
  TraceLines({kVersionLine, build, kClosingDownLine});
  errors.SetFatalHandler(std::move(previous));
  ini.Kill();
}

void EndAfterFatalError(const abc::FatalReport& report) {
  // The first fatal error ends the program; any other thread that fails meanwhile just stops.
  if (gEnding.exchange(true)) return;
  const int self = rt::ThreadNumber();
  std::string what = "fatal error " + std::to_string(report.number) + " (" + report.title + ")";
  if (!report.procedure.empty()) what += " in " + report.procedure;
  what += " on thread " + std::to_string(self);
  std::fprintf(stderr, "brulvek: %s: closing the windows and ending\n", what.c_str());
  std::fflush(stderr);
  if (NetLoggingWanted()) netkit::NetDebugTrace("[Brulvek] Ending after " + what);

  CloseDownNotice notice;
  notice.Tell();
  const auto deadline = std::chrono::steady_clock::now() + kFatalWait;
  Ending& s = State();
  std::unique_lock<std::mutex> lock(s.m);
  for (;;) {
    // Thread 1 counts once it waits for the others in ProgramMain: it would wait for this one.
    const bool othersEnded = std::all_of(s.running.begin(), s.running.end(),
                                         [&](int n) { return n == self || n == s.mainThread; });
    const bool mainWaits = s.mainThread == self || !s.mainBusy;
    if ((othersEnded && mainWaits) || std::chrono::steady_clock::now() >= deadline) break;
    s.changed.wait_for(lock, std::chrono::milliseconds(200));
    lock.unlock();
    notice.Tell();
    lock.lock();
  }
  lock.unlock();

  abc::GlobalIniManager().Kill();
  std::fflush(nullptr);
  std::_Exit(kFatalExitCode);
}

}  // namespace app
