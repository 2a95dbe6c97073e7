// Threads of the program: real OS threads with a number, a per-thread set-up and an
// end-of-thread step.
//
// Every procedure thread is started with Start(). A started thread:
//   1. gets the next thread number (1, 2, 3 ... in start order, never reused in a process; the
//      first thread started is thread 1, the one that runs ProgramMain);
//   2. runs the start hooks registered at that moment, in ascending `order`;
//   3. runs its procedure;
//   4. runs the end hooks of exactly those registrations whose start hook it ran, in descending
//      `order` (the mirror image of step 2);
//   5. releases its per-thread values (rt/values.h);
//   6. is marked ended: Join() returns true from then on.
// Per-thread values read their initial value in every new thread (rt/values.h), so they are
// "0 at start" without any hook.
//
// Threads that rt did not start (the GUI thread, a test's main thread) have thread number 0 and
// get no hooks, unless they adopt a number with ThreadScope.
//
// All functions here may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace rt {

// The smallest stack a procedure thread gets, whatever it asks for. Procedure threads run the
// data driver (SQLite), filter expressions and the mail kit's TLS; the 25000 bytes the program
// asks for are far below what those need. Only the touched part of a stack costs memory.
inline constexpr std::size_t kThreadStackFloor = std::size_t{4} << 20;  // 4 MiB

// The stack size a thread that asks for `asked` bytes gets: max(asked, kThreadStackFloor),
// rounded up to whole pages.
std::size_t StackSizeFor(std::size_t asked);

// Starts `procedure` on a new OS thread with a stack of StackSizeFor(stack) bytes and returns the
// new thread's number (>= 1). Returns 0, and runs nothing, when the OS refuses a new thread.
// The thread is detached: nobody has to join it; Join() only observes its end.
// An empty `procedure` is a programming error (std::logic_error). So is an exception escaping
// `procedure` or a hook: its text is written to stderr and the process aborts.
int Start(std::function<void()> procedure, std::size_t stack = 0);

// The calling thread's number; 0 on a thread that rt did not start and that has no ThreadScope.
int ThreadNumber();

// Waits at most `timeout` for thread `number` to reach step 6 above. True when it has ended
// (also when it had ended before the call); false on time-out, for 0, for the caller's own
// number and for a number never handed out.
bool Join(int number, std::chrono::milliseconds timeout);

// Waits at most `timeout` until every thread started with Start() has ended, except the
// calling thread itself. True when none is left running.
bool JoinAll(std::chrono::milliseconds timeout);

// True while thread `number` (started with Start() or adopted by a ThreadScope) has not yet
// ended.
bool IsRunning(int number);

// How many threads started with Start() have not yet ended (ThreadScope threads not counted).
int RunningThreads();

// Orders used by the layers of this program. Set-up runs in ascending order, so the end step
// runs in descending order: the dictionary is released before the error status and the error
// status before the thread's file instances. Layers that need a place in between pick a value
// between these.
inline constexpr int kHookOrderFileInstances = 100;  // driver: connection, file instances, buffers
inline constexpr int kHookOrderErrorStatus = 200;    // error manager: the thread's error status
inline constexpr int kHookOrderDictionary = 300;     // dictionary: ThreadDictionary
inline constexpr int kHookOrderWindows = 400;        // windows: whatever a thread left open

// Registers a pair of hooks. `onStart` (may be empty) runs in every thread started after this
// call, before its procedure; `onEnd` (may be empty) runs after the procedure in every thread
// whose set-up ran this registration. Hooks with equal orders start in registration order and
// end in the reverse of it. Both run on the thread concerned. A thread that was already running
// when a pair was registered runs neither half of it; a pair removed while a thread runs still
// gets its end hook on that thread, so a set-up is always paired with its end.
// Returns an id for UnregisterThreadHooks.
int RegisterThreadHooks(int order, std::function<void()> onStart, std::function<void()> onEnd);

// Threads started from now on no longer run the pair `id`. False for an unknown id.
bool UnregisterThreadHooks(int id);

// Gives the calling thread, which rt did not start (a test's main thread, the GUI thread), a
// thread number and the per-thread set-up for the life of this object; its destruction runs the
// end-of-thread step (steps 4 and 5). Constructing one on a thread that already has a number is
// a programming error (std::logic_error). Not copyable; destroy it on the same thread.
class ThreadScope {
 public:
  ThreadScope();
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  int number() const { return number_; }

 private:
  int number_ = 0;
};

}  // namespace rt
