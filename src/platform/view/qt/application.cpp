#include "platform/view/qt/application.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

int RunApplication(int& argc, char** argv, std::function<void()> programMain) {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "brulvek: no display available (set DISPLAY or WAYLAND_DISPLAY, or "
                 "QT_QPA_PLATFORM=offscreen to run without a screen)\n");
    return 2;
  }
  QApplication app(argc, argv);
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
