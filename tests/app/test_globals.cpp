// The global values: shared ones seen whole by every thread, per-thread ones 0 in a new thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "app/globals.h"
#include "platform/rt/thread.h"

namespace {

// raw() keeps the trailing blanks, so the one-character month compares as 1 plus 19 blanks. The
// shared values must still be at their start here, which is why the tests below put back what they
// change.
TEST(Globals, StartValues) {
  EXPECT_EQ(GLO::MES.Get().raw(), "1" + std::string(19, ' '));
  EXPECT_EQ(GLO::ANO.Get().raw(), "2024" + std::string(16, ' '));
  EXPECT_EQ(GLO::MES_CARGA.Get(), 0u);
  EXPECT_EQ(GLO::ANO_CARGA.Get(), 0u);
  EXPECT_EQ(GLO::MES_CARGA_PENDIENTE.Get(), 1);
  EXPECT_EQ(GLO::PATH.Get().raw(), std::string(100, ' '));
  EXPECT_EQ(GLO::REQUEST.Get(), 0);
  EXPECT_EQ(GLO::RESPONSE.Get(), 0);
  EXPECT_EQ(GLO::VCRREQUEST.Get(), 0);
}

TEST(Globals, ANewThreadStartsWithoutRequestWhateverThreadOneHolds) {
  // Plain variables suffice because they are read after the threads are joined; -1 marks a value
  // that was not filled in.
  int seen[3] = {-1, -1, -1};
  rt::String<20> month;
  const int first = rt::Start([&] {
    GLO::REQUEST.Set(REQUEST_CHANGE);
    GLO::RESPONSE.Set(RESPONSE_COMPLETED);
    GLO::VCRREQUEST.Set(7);
    GLO::MES.Set(rt::String<20>("0"));
    // Started while the first thread holds nonzero values, so zeros here cannot come from
    // inheritance.
    const int second = rt::Start([&] {
      seen[0] = GLO::REQUEST.Get();
      seen[1] = GLO::RESPONSE.Get();
      seen[2] = GLO::VCRREQUEST.Get();
      month = GLO::MES.Get();
    });
    rt::Join(second, std::chrono::seconds(5));
    EXPECT_EQ(GLO::REQUEST.Get(), REQUEST_CHANGE);  // its own value is untouched
  });
  ASSERT_TRUE(rt::Join(first, std::chrono::seconds(5)));
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 0);
  EXPECT_EQ(seen[2], 0);
  EXPECT_EQ(month.raw(), "0" + std::string(19, ' '));  // shared: the other thread's write
  // A shared value outlives the threads, so the month is restored for other tests.
  GLO::MES.Set(rt::String<20>("1"));
}

TEST(Globals, SharedTextIsReadWholeWhileAnotherThreadWrites) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  const int writer = rt::Start([&] {
    for (int i = 0; i < 20000; ++i)
      GLO::PATH.Set(rt::String<100>(i % 2 ? std::string(100, 'a') : std::string(100, 'b')));
    stop = true;
  });
  while (!stop) {
    const std::string v = GLO::PATH.Get().str();
    // Each write is one letter 100 times, so a character unlike the first means a mixture: "aab"
    // would be caught at position 2. Blank text is empty after str(), and the guard keeps v[0]
    // from being read then.
    if (v.find_first_not_of(v.empty() ? ' ' : v[0]) != std::string::npos) ++torn;
  }
  ASSERT_TRUE(rt::Join(writer, std::chrono::seconds(10)));
  EXPECT_EQ(torn.load(), 0);
  GLO::PATH.Set(rt::String<100>());
}

// Pinned as literal numbers; the requests step from 4 to 6, so they cannot simply be renumbered in
// sequence.
TEST(Globals, RequestAndResponseCodes) {
  EXPECT_EQ(REQUEST_INSERT, 1);
  EXPECT_EQ(REQUEST_CHANGE, 2);
  EXPECT_EQ(REQUEST_DELETE, 3);
  EXPECT_EQ(REQUEST_SELECT, 4);
  EXPECT_EQ(REQUEST_VIEW, 6);
  EXPECT_EQ(RESPONSE_COMPLETED, 1);
  EXPECT_EQ(RESPONSE_CANCELLED, 2);
}

}  // namespace
