// Test support for the Qt screen: a QApplication, a fixture that installs the Qt presenter, and
// window procedures that run on real rt threads and log the events they get.
//
// The test's own thread is the GUI thread; it never blocks: every wait pumps the Qt event loop
// and is bounded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"
#include "platform/view/qt/artwork.h"
#include "platform/view/qt/qt_presenter.h"
#include "platform/view/qt/window_view.h"

namespace qt_support {

using namespace std::chrono_literals;

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    a->setQuitOnLastWindowClosed(false);
    view::qt::InitArtwork();
    return a;
  }();
  return *app;
}

// Pumps the GUI thread's events until `done()` holds; false when `timeout` passed first.
template <class F>
bool WaitUntil(F&& done, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    QThread::msleep(2);
  }
}

// The visible top-level widget named `name` (the presenter names its dialogs), waiting for it.
template <class W>
W* WaitDialog(const char* name) {
  W* found = nullptr;
  WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) found = dynamic_cast<W*>(w);
    return found != nullptr;
  });
  return found;
}

// Lets queued work settle for a short while (for checking that something did NOT happen).
inline void Settle(std::chrono::milliseconds time = 150ms) {
  WaitUntil([] { return false; }, time);
}

struct Logged {
  rt::EventKind kind = rt::EventKind::Accepted;
  int control = 0;
  int key = 0;
  int value = 0;
  std::string note;  // whatever the procedure wrote down with the event
};

class EventLog {
 public:
  void Add(Logged e) {
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(std::move(e));
  }
  std::vector<Logged> All() const {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  int Count(rt::EventKind kind, int control = -1) const {
    int n = 0;
    for (const Logged& e : All())
      if (e.kind == kind && (control < 0 || e.control == control)) ++n;
    return n;
  }
  // Waits for an event that `pred` accepts and gives it back.
  std::optional<Logged> WaitFor(const std::function<bool(const Logged&)>& pred,
                                std::chrono::milliseconds timeout = 5000ms) const {
    std::optional<Logged> found;
    WaitUntil(
        [&] {
          for (const Logged& e : All())
            if (pred(e)) {
              found = e;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
  std::optional<Logged> WaitFor(rt::EventKind kind, int control = -1,
                                std::chrono::milliseconds timeout = 5000ms) const {
    return WaitFor([&](const Logged& e) { return e.kind == kind && (control < 0 || e.control == control); },
                   timeout);
  }

 private:
  mutable std::mutex m_;
  std::vector<Logged> events_;
};

// A window procedure on a thread of its own. `declare` adds the controls (on the procedure's
// thread, before Open); `handle` sees every event after it was logged and may write a note
// into the log entry's place by returning it. The window closes on CloseWindow and CloseDown.
struct ProcSpec {
  rt::WindowKind kind = rt::WindowKind::Dialog;
  std::string procedure = "prueba";
  std::string caption = "Prueba";
  std::function<void(rt::Window&)> declare;
  std::function<std::string(rt::Window&, const rt::Event&)> handle;
};

class Proc {
 public:
  Proc(EventLog& log, ProcSpec spec) : id_(std::make_shared<std::atomic<rt::WindowId>>(0)) {
    // The thread may outlive this object (the fixture ends it); it shares only the id and the log.
    thread_ = rt::Start([&log, id = id_, spec = std::move(spec)] { Run(log, *id, spec); });
  }
  // The window's id once it is open (0 when it did not open in time).
  rt::WindowId id() const {
    WaitUntil([&] { return id_->load() != 0; });
    return id_->load();
  }
  int thread() const { return thread_; }
  bool Ended() const { return !rt::IsRunning(thread_); }

 private:
  static void Run(EventLog& log, std::atomic<rt::WindowId>& id, const ProcSpec& spec) {
    rt::Window w(spec.kind, spec.procedure, spec.caption);
    if (spec.declare) spec.declare(w);
    w.Open();
    id.store(w.Id());
    rt::Event e;
    while (w.Accept(e)) {
      Logged l{e.kind, e.control, e.key, e.value, {}};
      if (spec.handle) l.note = spec.handle(w, e);
      log.Add(l);
      if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) w.Close();
    }
  }

  std::shared_ptr<std::atomic<rt::WindowId>> id_;
  int thread_ = 0;
};

// Installs a fresh Qt presenter for each test and takes everything down again afterwards.
class QtScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    presenter_ = std::make_unique<view::qt::QtPresenter>();
    rt::SetPresenter(presenter_.get());
  }

  void TearDown() override {
    rt::CloseDownAll();
    WaitUntil([] { return rt::RunningThreads() == 0; }, 5000ms);
    presenter_->Shutdown();
    rt::JoinAll(2000ms);
    rt::SetPresenter(nullptr);
    presenter_->DestroyWindows();
    presenter_.reset();
  }

  view::qt::QtPresenter& ui() { return *presenter_; }

  view::qt::WindowView* View(rt::WindowId id) {
    WaitUntil([&] { return presenter_->View(id) != nullptr; });
    return presenter_->View(id);
  }

  template <class W>
  W* Widget(rt::WindowId id, int control) {
    WaitUntil([&] { return presenter_->ControlWidget(id, control) != nullptr; });
    return qobject_cast<W*>(presenter_->ControlWidget(id, control));
  }

  // The widget of `id` that has (or will get, when its window is activated) the keyboard focus.
  QWidget* Focused(rt::WindowId id) {
    QWidget* top = presenter_->WindowWidget(id);
    if (!top) return nullptr;
    if (QWidget* f = QApplication::focusWidget(); f && (top == f || top->isAncestorOf(f))) return f;
    return top->focusWidget();
  }

  EventLog log_;

 private:
  std::unique_ptr<view::qt::QtPresenter> presenter_;
};

}  // namespace qt_support
