// The program's start and end: the command line and the trace lines around ProgramMain, the INI
// manager's list of sections, the wait for every thread before the end, the per-thread request
// and response of a new thread, and the end after a fatal error.
//
// The frame procedure is a stand-in: a window on thread 1 whose loop closes it on its close box
// (it does not close the other windows itself, so what closes them is ProgramMain's own
// close-down).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/net_logging.h"
#include "app/program_main.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/netkit/trace.h"
#include "platform/rt/ini.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  std::ifstream in("brulvek.trace");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Traced(const std::string& line) {
  const auto lines = TraceLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::ptrdiff_t TraceIndex(const std::string& line) {
  const auto lines = TraceLines();
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

std::optional<std::string> Sectors() {
  return rt::IniFile("brulvek.INI").Get(abc::IniManager::kListSection, abc::IniManager::kListKey);
}

// A window of its own with a loop: `onEvent` may answer true to say it closed the window.
void RunWindow(const std::string& procedure, const std::function<bool(rt::Window&, const rt::Event&)>& onEvent) {
  rt::Window w(rt::WindowKind::Dialog, procedure, procedure);
  w.Button("?FAIL", "Falla");
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    if (onEvent && onEvent(w, e)) continue;
    if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) {
      abc::GlobalIniManager().SaveWindow(procedure, w);
      w.Close();
    }
  }
}

// A form on its own thread that, when told to close down, asks whether to save and writes a
// trace line for what it saved before it closes.
void Form() {
  RunWindow("Ficha", [](rt::Window& w, const rt::Event& e) {
    if (e.kind != rt::EventKind::CloseDown) return false;
    if (rt::Message("Desea guardar los cambios?", "Save Record", rt::Icon::Question,
                    rt::Button::Yes | rt::Button::No) == rt::Button::Yes)
      netkit::NetDebugTrace("form saved its record");
    abc::GlobalIniManager().SaveWindow("Ficha", w);
    w.Close();
    return true;
  });
}

// The user clicks the frame's close box. Not through WindowDriver::CloseBox, which waits for the
// frame's thread to wait for input again: that thread goes on to the end of the program instead.
void ClickCloseBox(const WindowDriver& frame) { ASSERT_TRUE(rt::Input::CloseBox(frame.id()).queued); }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { netkit::ResetForTests(); }
  void TearDown() override { netkit::ResetForTests(); }

  // main() as the program has it, with the test as the user: the switch around ProgramMain on
  // thread 1.
  void Start(std::string commandLine, std::function<void()> frame) {
    app::SetCommandLine(std::move(commandLine));
    logging_.emplace();
    program_ = ui.Start([frame = std::move(frame)] { app::ProgramMain(frame); });
  }
  void Finish() {
    ui.WaitThreadEnd(program_);
    logging_.reset();
  }

  testsupport::TempFolder folder;
  ScriptedPresenter ui;
  std::optional<app::NetLoggingSwitch> logging_;
  int program_ = 0;
};

TEST_F(ProgramTest, TheCommandLineAndTheTraceLinesOfARun) {
  const std::string build = app::BuildEnvironmentLine();
  const std::vector<std::string> all{
      app::StartingLine(),
      "[Nettalk Template] NetTalk Template version 12.50",
      build,
      "[Nettalk Template] NetTalk Object version 12.50",
      "[Nettalk Template] ABC Template Chain",
      "[Nettalk Template] NetTalk Template version 12.50",
      build,
      "[Nettalk Template] Closing Down NetTalk (Object) version 12.50",
      app::ClosingLine(),
  };
  struct Case {
    const char* commandLine;
    bool traced;
  } cases[] = {
      {"brulvek.exe   ", true},
      {"brulvek.exe /netnolog", false},
      {"brulvek.exe /nettalklogerrors", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    std::filesystem::remove("brulvek.trace");
    netkit::ResetForTests();
    Start(c.commandLine, [] { RunWindow("Principal", nullptr); });
    std::string trimmed = c.commandLine;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    EXPECT_EQ(app::CommandLine(), trimmed + " /netall /nettalklog /netdebugtrace /netdlllogall");
    EXPECT_EQ(netkit::LoggingOn(), c.traced);
    ClickCloseBox(ui.WaitProcedure("Principal"));
    Finish();
    EXPECT_EQ(TraceLines(), c.traced ? all : std::vector<std::string>{});
    EXPECT_TRUE(netkit::CallBacksClosed());
  }
  EXPECT_EQ(app::StartingLine().size(), 113u);
  EXPECT_EQ(app::StartingLine().rfind("[Nettalk Template] Application Starting ==", 0), 0u);
  EXPECT_EQ(app::ClosingLine().find_first_not_of('=', 39), std::string::npos);
  EXPECT_EQ(app::ClosingLine().substr(0, 39), "[Nettalk Template] Application Closing ");
}

TEST_F(ProgramTest, TheIniManagerReadsItsSectionsAtTheStartAndWritesThemAtTheEnd) {
  ASSERT_EQ(rt::IniFile("brulvek.INI").Set("__Dont_Touch_Me__", "Sectors", "listado"), rt::IniStatus::Ok);
  Start("brulvek.exe", [] { RunWindow("Principal", nullptr); });
  WindowDriver frame = ui.WaitProcedure("Principal");
  EXPECT_EQ(std::filesystem::path(abc::GlobalIniManager().Path()), folder.path() / "brulvek.INI");
  ClickCloseBox(frame);
  Finish();
  EXPECT_EQ(Sectors(), std::optional<std::string>("listado,Principal"));
  EXPECT_FALSE(abc::GlobalIniManager().IsOpen());
  EXPECT_TRUE(rt::IniFile("brulvek.INI").Get("Principal", "XPos").has_value());
}

TEST_F(ProgramTest, ClosingTheFrameWaitsForTheWindowsOfOtherThreads) {
  Start("brulvek.exe", [] {
    rt::Start(Form);
    RunWindow("Principal", nullptr);
  });
  ui.WaitProcedure("Ficha");
  ClickCloseBox(ui.WaitProcedure("Principal"));
  // The form got the close-down and asks; the program must not end under it.
  auto ask = ui.WaitMessage();
  EXPECT_EQ(ask.Caption(), "Save Record");
  EXPECT_TRUE(rt::IsRunning(program_));
  EXPECT_FALSE(Traced("[Nettalk Template] Closing Down NetTalk (Object) version 12.50"));
  EXPECT_FALSE(netkit::CallBacksClosed());
  EXPECT_EQ(Sectors(), std::nullopt);
  ask.Press(rt::Button::Yes);
  Finish();
  const auto saved = TraceIndex("form saved its record");
  const auto closing = TraceIndex("[Nettalk Template] Closing Down NetTalk (Object) version 12.50");
  ASSERT_LT(saved, static_cast<std::ptrdiff_t>(TraceLines().size()));
  EXPECT_LT(saved, closing);
  EXPECT_EQ(Sectors(), std::optional<std::string>("Principal,Ficha"));
}

TEST_F(ProgramTest, AWindowOpenedWhileTheProgramEndsIsToldToCloseToo) {
  // The form's thread opens its window only after the frame has gone.
  std::atomic<bool> frameDone{false};
  Start("brulvek.exe", [&] {
    rt::Start([&] {
      while (!frameDone) std::this_thread::sleep_for(5ms);
      Form();
    });
    RunWindow("Principal", nullptr);
    frameDone = true;
  });
  ClickCloseBox(ui.WaitProcedure("Principal"));
  ui.WaitMessage().Press(rt::Button::No);
  Finish();
  EXPECT_FALSE(Traced("form saved its record"));
}

TEST_F(ProgramTest, ANewThreadStartsWithoutTheFramesRequestAndResponse) {
  std::atomic<int> request{-1}, response{-1};
  Start("brulvek.exe", [&] {
    GLO::REQUEST.Set(REQUEST_CHANGE);
    GLO::RESPONSE.Set(RESPONSE_COMPLETED);
    const int t = rt::Start([&] {
      request = GLO::REQUEST.Get();
      response = GLO::RESPONSE.Get();
    });
    rt::Join(t, 5s);
  });
  Finish();
  EXPECT_EQ(request, 0);
  EXPECT_EQ(response, 0);
}

// Ends the process, so it runs in a child of its own; the child leaves what it wrote in the
// test's folder.
TEST(ProgramMainDeathTest, AFatalErrorClosesTheOtherWindowsAndEndsWithCodeThree) {
  testsupport::TempFolder folder;
  netkit::ResetForTests();
  EXPECT_EXIT(
      {
        ScriptedPresenter ui;
        app::SetCommandLine("brulvek.exe");
        app::NetLoggingSwitch logging;
        ui.Start([] {
          app::ProgramMain([] {
            rt::Start(Form);
            RunWindow("Principal", [](rt::Window& w, const rt::Event& e) {
              if (e.kind != rt::EventKind::Accepted || e.control != w.Find("?FAIL")) return false;
              abc::GlobalErrorManager().SetFile("expfarmacia2.tps");
              abc::GlobalErrorManager().Throw(abc::kMsgOpenError);
              netkit::NetDebugTrace("the failing thread went on");
              return true;
            });
          });
        });
        ui.WaitProcedure("Ficha");
        ui.WaitProcedure("Principal").Press("?FAIL");
        // The fatal message. Its thread never waits for input again, so the driver's wait for it
        // to go on can only run out; the answer is given all the same.
        auto fatal = ui.WaitMessage();
        ui.SetTimeout(200ms);
        try {
          fatal.Press(rt::Button::Ok);
        } catch (const view::scripted::ScriptError&) {
        }
        ui.SetTimeout(5s);
        auto ask = ui.WaitMessage();             // the form's question, after the close-down
        ask.Press(rt::Button::Yes);
        std::this_thread::sleep_for(app::kFatalWait + 10s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(app::kFatalExitCode),
      "fatal error 29 \\(File Access Error\\) on thread [0-9]+: closing the windows and ending");
  const auto lines = TraceLines();
  const auto ending = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                        return l.rfind("[Brulvek] Ending after fatal error 29 (File Access Error) on thread ", 0) == 0;
                      }) - lines.begin();
  const auto saved = TraceIndex("form saved its record");
  ASSERT_LT(ending, static_cast<std::ptrdiff_t>(lines.size()));
  ASSERT_LT(saved, static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_LT(ending, saved);
  EXPECT_FALSE(Traced("the failing thread went on"));
  EXPECT_FALSE(Traced("[Nettalk Template] Closing Down NetTalk (Object) version 12.50"));
  EXPECT_EQ(Sectors(), std::optional<std::string>("Ficha"));
}

}  // namespace
