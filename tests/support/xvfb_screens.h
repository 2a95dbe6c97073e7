// Tests of the program's windows on a real X server (Xvfb, through xvfb-run), where captions,
// frames and pictures are drawn as a clerk sees them: the base fixture with the data folder, the
// program's brulvek.INI, a window manager when the ctest entry names one, and the wait for a
// window of the program by its procedure.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/abc/inimanager.h"
#include "platform/view/qt/qt_support.h"
#include "support/temp_folder.h"

// Skips the test unless it runs on the xcb platform (under xvfb-run); with
// BRULVEK_SCREENSHOT_REQUIRED set it fails instead. `entry` names the ctest entry that runs it.
#define BRULVEK_SKIP_UNLESS_XVFB(entry)                                        \
  do {                                                                         \
    if (QGuiApplication::platformName() != "xcb") {                           \
      if (std::getenv("BRULVEK_SCREENSHOT_REQUIRED"))                          \
        FAIL() << "needs the xcb platform (run under xvfb-run)";               \
      GTEST_SKIP() << "runs under Xvfb only (ctest entry " entry ")";          \
    }                                                                          \
  } while (false)

namespace testsupport {

class XvfbScreen : public qt_support::QtScreen {
 protected:
  void TearDown() override {
    QtScreen::TearDown();
    if (iniOpen_) abc::GlobalIniManager().Kill();
    if (wm_) {
      wm_->terminate();
      if (!wm_->waitForFinished(3000)) wm_->kill();
      wm_->waitForFinished(3000);
    }
  }

  // A fresh current folder for the data files, and brulvek.INI in it open for the program.
  void EnterDataFolder() {
    folder_ = std::make_unique<TempFolder>();
    abc::GlobalIniManager().Init(".\\brulvek.INI");
    iniOpen_ = true;
  }

  // The window manager that BRULVEK_WINDOW_MANAGER names (none when it is unset), started on the
  // X server of this test; returns once it runs. It says so by a mark on the root window naming
  // a window of its own. A manager of an earlier test of this process leaves its mark behind
  // until the new one replaces it, so only a mark naming a window that exists counts.
  void StartWindowManager() {
    using namespace std::chrono_literals;
    const char* name = std::getenv("BRULVEK_WINDOW_MANAGER");
    if (!name || !*name) return;
    wm_ = std::make_unique<QProcess>();
    wm_->setProgram(QString::fromLocal8Bit(name));
    wm_->setArguments({QStringLiteral("--sm-disable")});
    wm_->start();
    ASSERT_TRUE(wm_->waitForStarted(5000)) << "could not start " << name;
    // The program's windows come once the manager runs: one that takes over a screen with
    // windows on it unmaps and maps them again.
    auto running = [] {
      QProcess root;
      root.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
      if (!root.waitForFinished(2000)) return false;
      const QString out = QString::fromLatin1(root.readAllStandardOutput());
      const int at = out.indexOf(QStringLiteral("window id # "));
      if (at < 0) return false;
      QProcess check;
      check.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), out.mid(at + 12).trimmed(), QStringLiteral("_NET_WM_NAME")});
      return check.waitForFinished(2000) && check.exitCode() == 0;
    };
    ASSERT_TRUE(qt_support::WaitUntil(running, 10000ms))
        << name << " did not take the screen (xprop from x11-utils asks)";
    // Its mark on the root window comes before it takes the windows mapped meanwhile: a window
    // mapped in between stays unmanaged and never shows. A small window of the test's own is
    // shown until the manager frames it.
    bool frames = false;
    for (int attempt = 0; attempt < 20 && !frames; ++attempt) {
      QWidget probe;
      probe.setGeometry(0, 0, 40, 40);
      probe.show();
      frames = qt_support::WaitUntil([&] { return probe.frameGeometry().top() < probe.geometry().top(); }, 500ms);
    }
    ASSERT_TRUE(frames) << name << " frames no window";
  }

  // The program's window of `procedure` once the presenter shows it; 0 after ten seconds without.
  rt::WindowId WaitWindow(const std::string& procedure) {
    using namespace std::chrono_literals;
    rt::WindowId id = 0;
    qt_support::WaitUntil(
        [&] {
          for (rt::WindowId w : rt::OpenWindows())
            if (auto s = rt::Snapshot(w); s && s->window.procedure == procedure && ui().View(w)) id = w;
          return id != 0;
        },
        10000ms);
    return id;
  }

  std::unique_ptr<QProcess> wm_;
  std::unique_ptr<TempFolder> folder_;  // goes after the program's threads
  bool iniOpen_ = false;
};

}  // namespace testsupport
