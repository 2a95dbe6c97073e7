#include "platform/rt/values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <chrono>
#include <string>

#include "platform/rt/thread.h"
#include "platform/rt/types.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;

rt::PerThread<rt::BYTE> request;        // like a per-thread request code, 0 at start
rt::PerThread<rt::LONG> seven{7};       // a per-thread value with another initial value

TEST(PerThread, TwoThreadsKeepTheirValuesApart) {
  request.Set(5);  // the test's own thread holds something else entirely
  std::barrier step(2);
  std::atomic<int> wrongs{0};
  std::atomic<int> startValues{0};
  auto procedure = [&](rt::BYTE mine) {
    return [&, mine] {
      startValues += request.Get() + (seven.Get() == 7 ? 0 : 100);
      for (int round = 0; round < 200; ++round) {
        request.Set(static_cast<rt::BYTE>(mine + round % 2));
        step.arrive_and_wait();  // both have written before either reads
        if (request.Get() != mine + round % 2) ++wrongs;
        step.arrive_and_wait();
      }
    };
  };
  const int a = rt::Start(procedure(10));
  const int b = rt::Start(procedure(20));
  ASSERT_TRUE(rt::Join(a, kWait));
  ASSERT_TRUE(rt::Join(b, kWait));
  EXPECT_EQ(startValues.load(), 0) << "every new thread starts from the initial values";
  EXPECT_EQ(wrongs.load(), 0);
  EXPECT_EQ(request.Get(), 5) << "other threads never touched this thread's value";
}

TEST(PerThread, HoldsObjectsAndGivesReferencesToTheThreadsOwn) {
  static rt::PerThread<std::string> name;
  name->append("main");
  const int t = rt::Start([] { name.Get() += "worker"; });
  ASSERT_TRUE(rt::Join(t, kWait));
  EXPECT_EQ(*name, "main");
}

bool Uniform(const rt::String<20>& s) {
  for (char c : s.raw())
    if (c != s.bytes[0]) return false;
  return true;
}

TEST(Shared, ReadersNeverSeeAMixtureOfTwoWriters) {
  // Two writers store all-'A' and all-'B' for as long as two readers take their reads; with a
  // plain unlocked copy this mixes the two within a few hundred thousand reads.
  static rt::Shared<rt::String<20>> month{rt::String<20>(std::string(20, 'A'))};
  std::atomic<int> readersLeft{2};
  std::atomic<long> mixed{0}, writes{0};
  std::latch go(4);  // all four run at once
  auto writer = [&](char letter) {
    return [&, letter] {
      const rt::String<20> value(std::string(20, letter));
      go.arrive_and_wait();
      while (readersLeft.load() > 0) {
        month.Set(value);
        ++writes;
      }
    };
  };
  auto reader = [&] {
    go.arrive_and_wait();
    for (int i = 0; i < 200000; ++i)
      if (!Uniform(month.Get())) ++mixed;
    --readersLeft;
  };
  const int r1 = rt::Start(reader);
  const int r2 = rt::Start(reader);
  const int w1 = rt::Start(writer('A'));
  const int w2 = rt::Start(writer('B'));
  for (int t : {w1, w2, r1, r2}) ASSERT_TRUE(rt::Join(t, kWait));
  EXPECT_GT(writes.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
}

TEST(Shared, UpdateAndExchangeAreSingleSteps) {
  static rt::Shared<rt::ULONG> counter{0};
  auto add = [] {
    for (int i = 0; i < 10000; ++i) counter.Update([](rt::ULONG& v) { return ++v; });
  };
  int threads[4];
  for (int& t : threads) t = rt::Start(add);
  for (int t : threads) ASSERT_TRUE(rt::Join(t, kWait));
  EXPECT_EQ(counter.Get(), 40000u);
  EXPECT_EQ(counter.Exchange(3), 40000u);
  EXPECT_EQ(counter.Get(), 3u);
}

}  // namespace
