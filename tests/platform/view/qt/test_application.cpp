// The program's start on the real screen.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"
#include "platform/view/qt/application.h"

#include <gtest/gtest.h>

namespace {

// Saves and clears the display variables for the test's life.
class NoDisplay {
 public:
  NoDisplay() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~NoDisplay() {
    for (auto& [name, value] : saved_)
      if (value) ::setenv(name, value->c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(QtApplication, WithoutADisplayItSaysSoAndFails) {
  NoDisplay none;
  int argc = 1;
  char name[] = "brulvek";
  char* argv[] = {name, nullptr};
  bool ran = false;
  testing::internal::CaptureStderr();
  const int code = view::qt::RunApplication(argc, argv, [&] { ran = true; });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(err.rfind("brulvek: no display available", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

void RunWithAbsentXServer() {
  NoDisplay none;
  ::setenv("DISPLAY", ":59999", 1);  // no X server listens there
  int argc = 1;
  char name[] = "brulvek";
  char* argv[] = {name, nullptr};
  view::qt::RunApplication(argc, argv, [] { std::fprintf(stderr, "program ran\n"); });
  std::exit(0);
}

TEST(QtApplication, WithADisplayThatIsNotThereItSaysSoAndExits) {
  // Qt would abort the process; it must end it with a clear line instead. A fresh process runs
  // the call, so no QApplication of this one is in the way.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithAbsentXServer(), testing::ExitedWithCode(2),
              "^brulvek: no display available \\(.*59999.*\\)\n$");
}

TEST(QtApplication, RunsTheProgramOnThreadOneAndEndsWithIt) {
  // It owns the process's QApplication and thread 1: it runs alone (as ctest runs every test).
  if (QCoreApplication::instance() || ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
    GTEST_SKIP() << "needs a process of its own";
  int argc = 1;
  char name[] = "brulvek";
  char* argv[] = {name, nullptr};
  std::atomic<int> programThread{0};
  std::atomic<bool> opened{false};
  std::atomic<int> pendingAnswer{-1};
  const int code = view::qt::RunApplication(argc, argv, [&] {
    programThread = rt::ThreadNumber();
    // A message box still up when the program ends is answered, not left hanging.
    rt::Start([&] { pendingAnswer = static_cast<int>(rt::Message("\u00bfSeguro?", "", rt::Icon::Question,
                                                                 rt::Button::Yes | rt::Button::No, rt::Button::No)); });
    rt::Window frame(rt::WindowKind::Frame, "Principal", "Marco");
    frame.SetTimer(30);
    frame.Open();
    rt::Event e;
    while (frame.Accept(e)) {
      if (e.kind == rt::EventKind::OpenWindow) opened = true;
      if (e.kind == rt::EventKind::Timer || e.kind == rt::EventKind::CloseWindow) frame.Close();
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(programThread.load(), 1);
  EXPECT_TRUE(opened.load());
  EXPECT_EQ(pendingAnswer.load(), static_cast<int>(rt::Button::No));
  EXPECT_EQ(rt::CurrentPresenter(), nullptr);
  EXPECT_EQ(rt::RunningThreads(), 0);
}

}  // namespace
