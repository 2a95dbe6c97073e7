#include "platform/rt/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits.h>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/rt/values.h"

namespace rt {
namespace {

struct HookPair {
  int id = 0;
  int order = 0;
  std::function<void()> onStart;
  std::function<void()> onEnd;
};

// What one thread's set-up ran, so that its end step runs exactly the matching halves.
using HookSnapshot = std::vector<HookPair>;

// Process-wide thread registry. Never destroyed: detached threads may still be finishing while
// static destructors run at process exit, and other translation units may register hooks from
// their own static initialisers before this file's would have run.
struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  int nextNumber = 1;
  int nextHookId = 1;
  std::vector<HookPair> hooks;  // sorted by order, then registration
  std::set<int> started;        // Start() threads not yet ended
  std::set<int> adopted;        // ThreadScope threads not yet ended
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Per-thread slots of PerThread values, indexed by the PerThread object's index.
struct Slot {
  void* value = nullptr;
  void (*destroy)(void*) = nullptr;
};

struct SlotTable {
  std::vector<Slot> slots;
  ~SlotTable() { Release(); }
  void Release() {
    // A value's destructor may touch another PerThread and create a slot again, hence the loop.
    while (!slots.empty()) {
      std::vector<Slot> taken;
      taken.swap(slots);
      for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (it->value) it->destroy(it->value);
    }
  }
};

thread_local int tlsNumber = 0;
thread_local SlotTable tlsSlots;
thread_local HookSnapshot* tlsScopeHooks = nullptr;  // ThreadScope's snapshot

constinit std::atomic<std::size_t> nextPerThreadIndex{0};

HookSnapshot SnapshotLocked(Registry& r) { return r.hooks; }

[[noreturn]] void DieOf(const char* what, int number) {
  std::fprintf(stderr, "rt: uncaught exception in thread %d: %s\n", number, what);
  std::fflush(stderr);
  std::abort();
}

template <class F>
void Guarded(int number, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    DieOf(e.what(), number);
  } catch (...) {
    DieOf("unknown exception", number);
  }
}

void RunStartHooks(const HookSnapshot& hooks, int number) {
  for (const HookPair& h : hooks)
    if (h.onStart) Guarded(number, h.onStart);
}

void RunEndHooks(const HookSnapshot& hooks, int number) {
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->onEnd) Guarded(number, it->onEnd);
}

void MarkEnded(int number, bool adopted) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    (adopted ? r.adopted : r.started).erase(number);
  }
  r.ended.notify_all();
}

struct StartBlock {
  int number = 0;
  std::function<void()> procedure;
  HookSnapshot hooks;
};

void* Trampoline(void* arg) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  const int number = block->number;
  tlsNumber = number;
  char name[16];
  std::snprintf(name, sizeof name, "rt-thread-%d", number);
  pthread_setname_np(pthread_self(), name);

  RunStartHooks(block->hooks, number);
  Guarded(number, block->procedure);
  block->procedure = nullptr;  // release what the procedure captured before the end hooks run
  RunEndHooks(block->hooks, number);
  block->hooks.clear();
  tlsSlots.Release();
  tlsNumber = 0;
  block.reset();
  MarkEnded(number, false);
  return nullptr;
}

}  // namespace

std::size_t StackSizeFor(std::size_t asked) {
  std::size_t size = std::max(asked, kThreadStackFloor);
  size = std::max<std::size_t>(size, PTHREAD_STACK_MIN);
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (size + p - 1) / p * p;
}

int Start(std::function<void()> procedure, std::size_t stack) {
  if (!procedure) throw std::logic_error("rt::Start without a procedure");
  auto block = std::make_unique<StartBlock>();
  block->procedure = std::move(procedure);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (pthread_attr_setstacksize(&attr, StackSizeFor(stack)) != 0) {
    pthread_attr_destroy(&attr);
    return 0;
  }

  Registry& r = registry();
  int number = 0;
  {
    // Numbering and creation under one lock, so that numbers follow the start order and a
    // refused creation gives its number back.
    std::lock_guard<std::mutex> lock(r.mutex);
    number = r.nextNumber;
    block->number = number;
    block->hooks = SnapshotLocked(r);
    r.started.insert(number);
    pthread_t thread;
    StartBlock* raw = block.get();
    if (pthread_create(&thread, &attr, &Trampoline, raw) != 0) {
      r.started.erase(number);
      number = 0;
    } else {
      block.release();
      ++r.nextNumber;
    }
  }
  pthread_attr_destroy(&attr);
  return number;
}

int ThreadNumber() { return tlsNumber; }

bool Join(int number, std::chrono::milliseconds timeout) {
  if (number <= 0 || number == tlsNumber) return false;
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (number >= r.nextNumber) return false;
  return r.ended.wait_for(lock, timeout, [&] {
    return r.started.count(number) == 0 && r.adopted.count(number) == 0;
  });
}

bool JoinAll(std::chrono::milliseconds timeout) {
  Registry& r = registry();
  const int self = tlsNumber;
  std::unique_lock<std::mutex> lock(r.mutex);
  return r.ended.wait_for(lock, timeout, [&] {
    return r.started.empty() || (r.started.size() == 1 && *r.started.begin() == self);
  });
}

bool IsRunning(int number) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.started.count(number) != 0 || r.adopted.count(number) != 0;
}

int RunningThreads() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int>(r.started.size());
}

int RegisterThreadHooks(int order, std::function<void()> onStart, std::function<void()> onEnd) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  HookPair pair{r.nextHookId++, order, std::move(onStart), std::move(onEnd)};
  // After every pair of the same order: equal orders start in registration order.
  auto at = std::upper_bound(r.hooks.begin(), r.hooks.end(), order,
                             [](int o, const HookPair& h) { return o < h.order; });
  const int id = pair.id;
  r.hooks.insert(at, std::move(pair));
  return id;
}

bool UnregisterThreadHooks(int id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = std::find_if(r.hooks.begin(), r.hooks.end(),
                         [&](const HookPair& h) { return h.id == id; });
  if (it == r.hooks.end()) return false;
  r.hooks.erase(it);
  return true;
}

ThreadScope::ThreadScope() {
  if (tlsNumber != 0) throw std::logic_error("rt::ThreadScope on a thread that has a number");
  Registry& r = registry();
  auto hooks = std::make_unique<HookSnapshot>();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    number_ = r.nextNumber++;
    *hooks = SnapshotLocked(r);
    r.adopted.insert(number_);
  }
  tlsNumber = number_;
  tlsScopeHooks = hooks.release();
  RunStartHooks(*tlsScopeHooks, number_);
}

ThreadScope::~ThreadScope() {
  std::unique_ptr<HookSnapshot> hooks(tlsScopeHooks);
  tlsScopeHooks = nullptr;
  if (hooks) RunEndHooks(*hooks, number_);
  hooks.reset();
  tlsSlots.Release();
  tlsNumber = 0;
  MarkEnded(number_, true);
}

namespace detail {

std::size_t NewPerThreadIndex() { return nextPerThreadIndex.fetch_add(1); }

void* PerThreadSlot(std::size_t index, const void* initial, void* (*create)(const void*),
                    void (*destroy)(void*)) {
  std::vector<Slot>& slots = tlsSlots.slots;
  if (index < slots.size() && slots[index].value) return slots[index].value;
  // Created before the table is touched: copying the initial value may itself use another
  // PerThread and grow the table.
  void* value = create(initial);
  if (index >= slots.size()) slots.resize(index + 1);
  slots[index] = Slot{value, destroy};
  return value;
}

}  // namespace detail
}  // namespace rt
