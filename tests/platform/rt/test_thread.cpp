/*
 * Starts procedures through rt and checks their numbers, joins, life-cycle hooks, per-thread
 * values and stack size. A typical test starts a thread whose lambda reports through promises, a
 * log or captured locals, joins it by number and then compares what was recorded. That join puts
 * the procedure's writes to plain locals before the test's reads. Thread numbers and hooks belong
 * to the whole process, so numbers are compared relative to one another and hooks are taken out
 * again, while the two checks on process-wide outcomes run in a child process.
 */
#include "platform/rt/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rt/values.h"

namespace {

using namespace std::chrono_literals;
// Upper bound for waits that should succeed; a join returns once the thread ends, so the full ten
// seconds pass only when something hangs.
constexpr auto kWait = 10s;

// Log shared by the hooks and procedures of one test, each entry tagged with the thread.
struct Log {
  rt::Shared<std::vector<std::string>> lines;
  void Add(const std::string& what) {
    lines.Update([&](std::vector<std::string>& v) {
      v.push_back(what + "@" + std::to_string(rt::ThreadNumber()));
      return 0;
    });
  }
  // Matches the tag as a suffix with its "@", so asking for thread 1 does not pick up "x@11".
  // Entries come back in the order they were added, with the tag cut off.
  std::vector<std::string> Of(int thread) const {
    std::vector<std::string> out;
    const std::string tag = "@" + std::to_string(thread);
    for (const std::string& l : lines.Get())
      if (l.size() > tag.size() && l.compare(l.size() - tag.size(), tag.size(), tag) == 0)
        out.push_back(l.substr(0, l.size() - tag.size()));
    return out;
  }
};

// Registers hook pairs for the life of a test and removes them afterwards, so a test binary
// run as one process does not carry them into the next test.
struct Hooks {
  std::vector<int> ids;
  // The hooks keep a reference to the log but their own copy of the name. Declare the Log before
  // the Hooks, so that the pairs are unregistered before the log is destroyed.
  void Add(int order, Log& log, const std::string& name) {
    ids.push_back(rt::RegisterThreadHooks(
        order, [&log, name] { log.Add("start " + name); }, [&log, name] { log.Add("end " + name); }));
  }
  ~Hooks() {
    for (int id : ids) rt::UnregisterThreadHooks(id);
  }
};

TEST(Thread, NumbersFollowStartOrderAndEachThreadKnowsItsOwn) {
  EXPECT_EQ(rt::ThreadNumber(), 0) << "the test's own thread was not started through rt";
  std::promise<int> seenA, seenB;
  const int a = rt::Start([&] { seenA.set_value(rt::ThreadNumber()); });
  const int b = rt::Start([&] { seenB.set_value(rt::ThreadNumber()); });
  ASSERT_GT(a, 0);
  // Holds because nothing else starts a thread between the two calls.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(seenA.get_future().get(), a);
  EXPECT_EQ(seenB.get_future().get(), b);
  EXPECT_TRUE(rt::Join(a, kWait));
  EXPECT_TRUE(rt::Join(b, kWait));
  EXPECT_TRUE(rt::Join(a, 0ms)) << "an ended thread stays joinable";
  EXPECT_FALSE(rt::IsRunning(a));
  EXPECT_FALSE(rt::Join(0, 0ms));
  EXPECT_FALSE(rt::Join(b + 1000, 0ms)) << "never handed out";
}

TEST(Thread, JoinWaitsForTheEndAndReportsATimeOut) {
  std::promise<void> release;
  // A shared future can be copied into the lambda, so the thread waits on its own copy.
  auto released = release.get_future().share();
  const int t = rt::Start([released] { released.wait(); });
  EXPECT_TRUE(rt::IsRunning(t));
  EXPECT_FALSE(rt::Join(t, 20ms));
  EXPECT_FALSE(rt::JoinAll(0ms));
  release.set_value();
  EXPECT_TRUE(rt::Join(t, kWait));
  EXPECT_TRUE(rt::JoinAll(kWait));
  // Also depends on earlier tests in this process having joined the threads they started.
  EXPECT_EQ(rt::RunningThreads(), 0);
}

TEST(Thread, JoinFromInsideAThreadIgnoresTheCallerItself) {
  std::promise<bool> result;
  const int t = rt::Start([&] {
    EXPECT_FALSE(rt::Join(rt::ThreadNumber(), 0ms)) << "a thread cannot wait for itself";
    // If the caller counted among the threads to wait for, this would run into the time-out and
    // give false.
    result.set_value(rt::JoinAll(kWait));
  });
  EXPECT_TRUE(result.get_future().get());
  EXPECT_TRUE(rt::Join(t, kWait));
}

TEST(ThreadHooks, SetUpAscendsEndDescendsAroundTheProcedure) {
  Log log;
  Hooks hooks;
  // Registered out of order on purpose: the dictionary pair comes first here but starts last, so
  // the expected sequence can only come from the order values. Equal orders start as registered
  // and end in reverse.
  hooks.Add(rt::kHookOrderDictionary, log, "dictionary");
  hooks.Add(rt::kHookOrderFileInstances, log, "files");
  hooks.Add(rt::kHookOrderErrorStatus, log, "errors");
  hooks.Add(rt::kHookOrderErrorStatus, log, "errors2");  // same order, registered later

  const int t = rt::Start([&] { log.Add("procedure"); });
  ASSERT_TRUE(rt::Join(t, kWait));
  EXPECT_EQ(log.Of(t), (std::vector<std::string>{
                           "start files", "start errors", "start errors2", "start dictionary",
                           "procedure",
                           "end dictionary", "end errors2", "end errors", "end files"}));
  EXPECT_TRUE(log.Of(0).empty()) << "no hook ran on the test's own thread";
}

TEST(ThreadHooks, PairsChangedWhileAThreadRunsStayPairedOnThatThread) {
  Log log;
  Hooks hooks;
  hooks.Add(100, log, "old");
  std::promise<void> started, release;
  auto released = release.get_future().share();
  const int t = rt::Start([&, released] {
    started.set_value();
    released.wait();
  });
  // The procedure runs after the start hooks, so from here on "start old" is already logged and
  // the changes below fall in the middle of the thread's life.
  started.get_future().wait();
  ASSERT_TRUE(rt::UnregisterThreadHooks(hooks.ids[0]));  // removed while t runs
  // The id is already unregistered; clearing it keeps the destructor from removing it a second
  // time.
  hooks.ids.clear();
  hooks.Add(200, log, "late");  // registered while t runs
  release.set_value();
  ASSERT_TRUE(rt::Join(t, kWait));
  EXPECT_EQ(log.Of(t), (std::vector<std::string>{"start old", "end old"}));

  const int u = rt::Start([] {});
  ASSERT_TRUE(rt::Join(u, kWait));
  EXPECT_EQ(log.Of(u), (std::vector<std::string>{"start late", "end late"}));
  EXPECT_FALSE(rt::UnregisterThreadHooks(-1));
}

TEST(ThreadHooks, PerThreadValuesAreFreshInSetUpAndReleasedAfterTheEndHooks) {
  static rt::PerThread<std::shared_ptr<int>> probe;
  // A weak pointer watches the value without keeping it alive, so it expires once the thread's own
  // copy is released.
  std::weak_ptr<int> watched;
  bool aliveInEndHook = false;
  bool freshInSetUp = false;
  const int id = rt::RegisterThreadHooks(
      100, [&] { freshInSetUp = probe.Get() == nullptr; },
      [&] { aliveInEndHook = probe.Get() != nullptr && *probe.Get() == 42; });
  const int t = rt::Start([&] {
    probe.Set(std::make_shared<int>(42));
    watched = probe.Get();
  });
  ASSERT_TRUE(rt::Join(t, kWait));
  // The hooks refer to locals of this test, so they must be gone before it returns.
  rt::UnregisterThreadHooks(id);
  EXPECT_TRUE(freshInSetUp);
  EXPECT_TRUE(aliveInEndHook) << "end hooks still see the thread's values";
  EXPECT_TRUE(watched.expired()) << "the value is gone once Join reports the end";
}

TEST(ThreadScope, AdoptsTheCallingThreadWithHooks) {
  Log log;
  Hooks hooks;
  hooks.Add(100, log, "h");
  int number = 0;
  {
    rt::ThreadScope scope;
    number = scope.number();
    EXPECT_GT(number, 0);
    EXPECT_EQ(rt::ThreadNumber(), number);
    EXPECT_TRUE(rt::IsRunning(number));
    // The refused second scope must leave the first intact: "body" below still carries the same
    // number, and "end h" appears once.
    EXPECT_THROW(rt::ThreadScope again, std::logic_error);
    log.Add("body");
  }
  EXPECT_EQ(rt::ThreadNumber(), 0);
  EXPECT_FALSE(rt::IsRunning(number));
  EXPECT_EQ(log.Of(number), (std::vector<std::string>{"start h", "body", "end h"}));
}

// Deep enough to fault on a stack of the size the program asks for (25000 bytes).
int UseStack(int depth) {
  volatile char block[32 * 1024];
  // Writing every 512 bytes touches the whole block, and volatile keeps the writes from being
  // dropped.
  for (std::size_t i = 0; i < sizeof block; i += 512) block[i] = static_cast<char>(depth);
  if (depth == 0) return block[0];
  // Reading the block after the recursive call keeps this frame in use until the deeper ones
  // return. The result is the sum of the depths, as depth 0 adds nothing.
  return UseStack(depth - 1) + block[512];
}

TEST(ThreadStack, ASmallRequestGetsTheFloor) {
  EXPECT_EQ(rt::StackSizeFor(25000), rt::kThreadStackFloor);
  EXPECT_GE(rt::StackSizeFor(rt::kThreadStackFloor + 1), rt::kThreadStackFloor + 1);

  std::promise<std::size_t> size;
  std::promise<int> used;
  const int t = rt::Start(
      [&] {
        pthread_attr_t attr;
        std::size_t bytes = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &bytes);
          pthread_attr_destroy(&attr);
        }
        // Stays 0 if the attributes could not be read, which fails the comparison with the floor.
        size.set_value(bytes);
        used.set_value(UseStack(16));  // about 544 KiB
      },
      25000);
  EXPECT_GE(size.get_future().get(), rt::kThreadStackFloor);
  EXPECT_EQ(used.get_future().get(), 136);  // 1 + 2 + ... + 16
  EXPECT_TRUE(rt::Join(t, kWait));
}

// In a fresh process (the child of a thread-safe death test) the first thread started is
// thread 1: the number the program's main procedure runs under.
TEST(ThreadNumberDeathTest, TheFirstThreadOfAProcessIsNumberOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations inside the child do not reach the parent's results, so the checks are folded into
  // the exit code: 0 when they all hold, otherwise 1.
  EXPECT_EXIT(
      {
        std::atomic<int> seen{0};
        const int first = rt::Start([&] { seen = rt::ThreadNumber(); });
        const bool ended = rt::Join(first, kWait);
        std::_Exit(first == 1 && seen == 1 && ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ThreadDeathTest, AnEscapingExceptionAbortsWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // JoinAll keeps the child alive until the exception leaves the procedure; without it the
  // statement could finish before the abort. The pattern is matched against the child's error
  // output.
  EXPECT_DEATH(
      {
        rt::Start([] { throw std::runtime_error("boom"); });
        rt::JoinAll(kWait);
      },
      "uncaught exception in thread [0-9]+: boom");
}

}  // namespace
