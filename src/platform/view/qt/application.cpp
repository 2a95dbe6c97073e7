#include "platform/view/qt/application.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/view/qt/artwork.h"
#include "platform/view/qt/qt_presenter.h"

namespace view::qt {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// How long procedure threads still running at the end get to finish their close-down.
constexpr std::chrono::seconds kThreadGrace{5};

// Qt ends the process (a fatal message, then abort) when its platform cannot open the screen, as
// with a DISPLAY naming an X server that is not there. While the QApplication is being made, Qt's
// messages are held back; a fatal one becomes our one-line explanation and a plain exit with
// code 2, and otherwise the held messages go out as usual once the screen is open.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::mutex g_startupMutex;
std::vector<HeldMessage>* g_held = nullptr;  // while the QApplication is being made
QtMessageHandler g_previousHandler = nullptr;

void StartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::unique_lock<std::mutex> lock(g_startupMutex);
  if (!g_held) {
    const QtMessageHandler previous = g_previousHandler;
    lock.unlock();
    return previous(type, context, message);
  }
  if (type != QtFatalMsg) {
    QString text = message;
    if (context.category && std::strcmp(context.category, "default") != 0)
      text = QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
    g_held->push_back({type, text});
    return;
  }
  const QString reason = g_held->empty() ? message : g_held->front().text;
  std::fprintf(stderr, "brulvek: no display available (%s)\n", reason.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(2);
}

class StartupMessages {
 public:
  StartupMessages() {
    std::lock_guard<std::mutex> lock(g_startupMutex);
    g_held = &held_;
    g_previousHandler = qInstallMessageHandler(StartupHandler);
  }
  ~StartupMessages() {
    std::vector<HeldMessage> held;
    {
      std::lock_guard<std::mutex> lock(g_startupMutex);
      g_held = nullptr;
      held.swap(held_);
    }
    qInstallMessageHandler(g_previousHandler);
    const QMessageLogContext none;
    for (const HeldMessage& m : held) g_previousHandler(m.type, none, m.text);
  }
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;

 private:
  std::vector<HeldMessage> held_;
};

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  StartupMessages guard;
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int RunApplication(int& argc, char** argv, std::function<void()> programMain) {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "brulvek: no display available (set DISPLAY or WAYLAND_DISPLAY, or "
                 "QT_QPA_PLATFORM=offscreen to run without a screen)\n");
    return 2;
  }
  const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
  QApplication& app = *application;
  app.setQuitOnLastWindowClosed(false);
  app.setApplicationName(QStringLiteral("Brulvek"));
  InitArtwork();

  // The presenter outlives this function when a procedure thread does not end in time: such a
  // thread may still call it, and after Shutdown it answers without touching Qt.
  auto* presenter = new QtPresenter;
  rt::Presenter* previous = rt::SetPresenter(presenter);

  const int main = rt::Start([programMain = std::move(programMain), presenter] {
    programMain();
    if (!presenter->IsShutDown())
      QMetaObject::invokeMethod(presenter, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  if (main == 0) {
    std::fprintf(stderr, "brulvek: the program's first thread could not be started\n");
    rt::SetPresenter(previous);
    delete presenter;
    return 1;
  }
  app.exec();

  presenter->Shutdown();
  rt::Join(main, std::chrono::duration_cast<std::chrono::milliseconds>(kThreadGrace));
  const bool allEnded = rt::JoinAll(std::chrono::duration_cast<std::chrono::milliseconds>(kThreadGrace));
  presenter->DestroyWindows();
  if (allEnded) {
    rt::SetPresenter(previous);
    delete presenter;
  }
  return 0;
}

}  // namespace view::qt
