/*
 * Carries the runtime's calls, made on any thread, to widgets on the GUI thread. Notifications
 * become tasks queued by Post, which look the window up in views_ when they run there and so need
 * no lock on it. Dialog requests go through Ask, whose caller waits on a future until the dialog
 * answers or Shutdown cancels it; pendingMutex_ guards that handover. Focus changes travel the
 * other way, to rt::Input. At the end Shutdown comes first, to release waiting callers, and then
 * DestroyWindows deletes the widgets.
 */
#include "platform/view/qt/qt_presenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <future>

#include "platform/view/qt/artwork.h"
#include "platform/view/qt/dialogs.h"
#include "platform/view/qt/input_filter.h"
#include "platform/view/qt/preview.h"
#include "platform/view/qt/style.h"
#include "platform/view/qt/window_view.h"

namespace view::qt {

QtPresenter::QtPresenter() {
  InitArtwork();
  InstallStyle();
  filter_ = std::make_unique<InputFilter>(*this);
  qApp->installEventFilter(filter_.get());
  connect(qApp, &QApplication::focusChanged, this, &QtPresenter::FocusChanged);
}

QtPresenter::~QtPresenter() {
  Shutdown();
  if (qApp) qApp->removeEventFilter(filter_.get());
  DestroyWindows();
}

// ---------------------------------------------------------------------------------------------
// Notifications: copied, then handled on the GUI thread in the order they came.

void QtPresenter::Post(std::function<void()> task) {
  // Stops new tasks only; those already queued still run, unless this object is destroyed first.
  // Calls from the GUI thread are queued too, which keeps the order.
  if (shutDown_.load()) return;
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtPresenter::WindowOpened(const rt::WindowSnapshot& snapshot) {
  Post([this, snapshot] { Opened(snapshot); });
}

void QtPresenter::WindowUpdated(const rt::WindowUpdate& update) {
  Post([this, update] { Updated(update); });
}

void QtPresenter::WindowClosed(rt::WindowId id) {
  Post([this, id] { Closed(id); });
}

void QtPresenter::InputRejected(rt::WindowId id, int control, const std::string& /*text*/,
                                const std::string& reason) {
  Post([this, id, control, reason] {
    if (WindowView* view = View(id)) view->Rejected(control, QString::fromStdString(reason));
  });
}

void QtPresenter::DeliverKey(rt::WindowId id, int control, int key) {
  Post([this, id, control, key] {
    if (WindowView* view = View(id)) view->Deliver(control, key);
  });
}

void QtPresenter::ApplicationIconChanged(const std::string& icon) {
  Post([this, icon] { ApplyApplicationIcon(icon); });
}

void QtPresenter::ApplyApplicationIcon(const std::string& icon) {
  if (icon == applicationIcon_) return;
  applicationIcon_ = icon;
  const QIcon picture = IconFor(icon);
  if (!picture.isNull()) QApplication::setWindowIcon(picture);
}

void QtPresenter::Opened(const rt::WindowSnapshot& snapshot) {
  const rt::WindowId id = snapshot.window.id;
  if (views_.count(id)) return;
  // Set before this presenter was installed, or while a change was on its way.
  if (const std::string icon = rt::ApplicationIcon(); !icon.empty()) ApplyApplicationIcon(icon);
  auto view = std::make_unique<WindowView>(*this, snapshot);
  WindowView* shown = view.get();
  // Registered before Show, so that events raised while showing can already find the view.
  views_[id] = std::move(view);
  order_.push_back(id);
  // An MDI child counts only when no frame is open, because it is then a top-level window.
  if (snapshot.window.kind != rt::WindowKind::MdiChild || !FrameView()) lastShown_ = id;
  shown->Show();
}

// With the view at version 7, update 7 is dropped, 8 is applied, and 10 shows that 8 and 9 are
// missing, so the whole state is fetched. If there is no snapshot to be had, the update is applied
// as it is.
void QtPresenter::Updated(const rt::WindowUpdate& update) {
  WindowView* view = View(update.window.id);
  if (!view || update.version <= view->version()) return;
  if (update.version != view->version() + 1) {
    // An update went missing: redraw from the window's whole state.
    if (auto snapshot = rt::Snapshot(update.window.id)) {
      if (snapshot->version > view->version()) view->Resync(*snapshot);
      return;
    }
  }
  view->Apply(update);
}

// The view leaves views_ and order_ before Dispose, so nothing that Dispose sets off can find it
// by id. It is deleted on return.
void QtPresenter::Closed(rt::WindowId id) {
  auto it = views_.find(id);
  if (it == views_.end()) return;
  std::unique_ptr<WindowView> view = std::move(it->second);
  views_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  view->Dispose();
}

// Edits are flushed when the focus leaves a window, even if there is no focus move to report, as
// when the new view is applying an update, is held, or already knows this control as focused.
void QtPresenter::FocusChanged(QWidget* old, QWidget* now) {
  const InputFilter::Target from = filter_->Locate(old);
  const InputFilter::Target to = filter_->Locate(now);
  if (from.view && from.view != to.view) from.view->FlushEdits();
  if (!to.view || to.control == 0 || to.view->applying() || to.view->held()) return;
  if (!to.view->InClient(now)) return;
  const rt::ControlState* s = to.view->control(to.control);
  if (!s || !rt::IsFocusable(s->kind) || to.control == to.view->knownFocus()) return;
  // Pending edits go first, so that they are handed over before the runtime hears of the new
  // focus.
  to.view->FlushEdits();
  to.view->SetKnownFocus(to.control);
  rt::Input::Focus(to.view->id(), to.control);
}

void QtPresenter::SubWindowActivated(QMdiSubWindow* sub) {
  for (auto& [id, view] : views_)
    if (view->subWindow()) view->Activated(view->subWindow() == sub && sub != nullptr);
}

// ---------------------------------------------------------------------------------------------
// Answering dialogs: the caller waits on a future that the GUI thread fulfils.

template <class T>
T QtPresenter::Ask(T cancelled, std::function<void(std::function<void(T)>)> show) {
  // Shared by the dialog's answer and the cancel in pending_. The first to flip done sets the
  // promise; a second set_value would throw.
  struct State {
    std::promise<T> promise;
    std::atomic<bool> done{false};
    void Set(T value) {
      bool expected = false;
      if (done.compare_exchange_strong(expected, true)) promise.set_value(std::move(value));
    }
  };
  auto state = std::make_shared<State>();
  std::future<T> future = state->promise.get_future();
  std::uint64_t key = 0;
  {
    // shutDown_ is tested under the same lock in which Shutdown sets it and empties pending_. A
    // request is therefore either registered in time to be cancelled or turned away here;
    // otherwise a caller could wait for ever.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (shutDown_.load()) return cancelled;
    key = nextPending_++;
    pending_[key] = [state, cancelled] { state->Set(cancelled); };
  }
  std::function<void(T)> answer = [this, state, key](T value) {
    state->Set(std::move(value));
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.erase(key);
  };
  if (QThread::currentThread() == thread()) {
    // Asked on the GUI thread itself (a program without procedure threads): wait in a local
    // event loop so the dialog can be answered.
    show(answer);
    QEventLoop loop;
    QTimer poll;
    // Shutdown on another thread can fulfil the promise without waking this loop, so the loop
    // looks every 20 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
    });
    poll.start(20);
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) loop.exec();
  } else {
    // If Shutdown comes first and Post drops the task, the entry in pending_ is cancelled and
    // get() still returns.
    Post([show, answer] { show(answer); });
  }
  return future.get();
}

rt::Button QtPresenter::ShowMessage(const rt::MessageRequest& request) {
  // The answer given at shutdown: Cancel where the box has it, otherwise the default button.
  const rt::Button cancelled = request.buttons.has(rt::Button::Cancel) ? rt::Button::Cancel : request.defaultButton;
  return Ask<rt::Button>(cancelled, [this, request](std::function<void(rt::Button)> done) {
    Track(ShowMessageBox(DialogParent(request.origin.window), request, std::move(done)));
  });
}

std::optional<long> QtPresenter::PickDate(const rt::DateRequest& request) {
  return Ask<std::optional<long>>(std::nullopt, [this, request](std::function<void(std::optional<long>)> done) {
    Track(ShowDatePicker(DialogParent(request.origin.window), request, std::move(done)));
  });
}

std::optional<std::string> QtPresenter::ChooseFolder(const rt::FolderRequest& request) {
  return Ask<std::optional<std::string>>(
      std::nullopt, [this, request](std::function<void(std::optional<std::string>)> done) {
        Track(ShowFolderChooser(DialogParent(request.origin.window), request, std::move(done)));
      });
}

// Setup, preview and printing share the one QPrinter, so settings made on it here carry over to
// later jobs.
bool QtPresenter::PrinterSetup(const rt::PrinterSetupRequest& request) {
  return Ask<bool>(false, [this, request](std::function<void(bool)> done) {
    Track(ShowPrinterSetup(DialogParent(request.origin.window), Printer(), std::move(done)));
  });
}

// The caller waits until the window is closed, not just until printing ends, and gets the total of
// all its print runs.
rt::PreviewResult QtPresenter::Preview(const rt::PreviewRequest& request) {
  return Ask<rt::PreviewResult>({}, [this, request](std::function<void(rt::PreviewResult)> done) {
    auto* window = new PreviewWindow(DialogParent(request.origin.window), Printer(), request, Once(std::move(done)));
    Track(window);
    window->show();
    window->raise();
    window->activateWindow();
  });
}

bool QtPresenter::Print(const rt::PrintRequest& request) {
  return Ask<bool>(false, [this, request](std::function<void(bool)> done) {
    Track(ShowPrintJob(DialogParent(request.origin.window), Printer(), request, std::move(done), this));
  });
}

std::optional<std::string> QtPresenter::ChooseSaveFile(const rt::SaveFileRequest& request) {
  return Ask<std::optional<std::string>>(
      std::nullopt, [this, request](std::function<void(std::optional<std::string>)> done) {
        Track(ShowSaveFileChooser(DialogParent(request.origin.window), request, std::move(done)));
      });
}

// Does not wait: true means the request was handed to Post, not that the desktop opened the file,
// as the result of openUrl is dropped.
bool QtPresenter::OpenDocument(const rt::OpenDocumentRequest& request) {
  if (shutDown_.load()) return false;
  const QString path = QString::fromStdString(request.path);
  Post([path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
  return true;
}

// The map is swapped out so that each request is cancelled once, outside the lock; a second call,
// as from the destructor, finds it empty.
void QtPresenter::Shutdown() {
  std::map<std::uint64_t, std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    shutDown_.store(true);
    pending.swap(pending_);
  }
  for (auto& [key, cancel] : pending) cancel();
}

// Print jobs stop before the windows and dialogs go, and views_ is emptied first so that lookups
// during Dispose find nothing. A PreviewWindow deleted here answers its caller from its
// destructor, which has no effect if Shutdown has already answered.
void QtPresenter::DestroyWindows() {
  CancelPrintJobs(this);
  std::map<rt::WindowId, std::unique_ptr<WindowView>> views;
  views.swap(views_);
  order_.clear();
  for (auto& [id, view] : views) view->Dispose();
  views.clear();
  for (auto& dialog : dialogs_) delete dialog.data();
  dialogs_.clear();
  // Carries out pending deleteLater calls now, since the event loop may not run again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtPresenter::Track(QWidget* dialog) {
  if (!dialog) return;
  dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(), [](const QPointer<QWidget>& d) { return d.isNull(); }),
                 dialogs_.end());
  dialogs_.emplace_back(dialog);
}

// ---------------------------------------------------------------------------------------------
// Looking things up (GUI thread)

WindowView* QtPresenter::View(rt::WindowId id) const {
  auto it = views_.find(id);
  return it == views_.end() ? nullptr : it->second.get();
}

WindowView* QtPresenter::FrameView() const {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    WindowView* view = View(*it);
    if (view && view->props().kind == rt::WindowKind::Frame && view->mainWindow()) return view;
  }
  return nullptr;
}

// Null when neither the asking window nor a frame has a widget; a PreviewWindow then sizes itself
// by the primary screen.
QWidget* QtPresenter::DialogParent(rt::WindowId origin) const {
  if (WindowView* view = View(origin))
    if (view->top()) return view->top();
  if (WindowView* frame = FrameView()) return frame->top();
  return nullptr;
}

// Made on first use, with the PDF path if SetPrintToFile came earlier.
QPrinter& QtPresenter::Printer() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!printToFile_.isEmpty()) {
      printer_->setOutputFormat(QPrinter::PdfFormat);
      printer_->setOutputFileName(printToFile_);
    }
  }
  return *printer_;
}

void QtPresenter::SetPrintToFile(const QString& pdfPath) {
  printToFile_ = pdfPath;
  if (printer_) {
    printer_->setOutputFormat(pdfPath.isEmpty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath);
  }
}

QWidget* QtPresenter::WindowWidget(rt::WindowId id) const {
  WindowView* view = View(id);
  return view ? view->top() : nullptr;
}

QWidget* QtPresenter::ControlWidget(rt::WindowId id, int control) const {
  WindowView* view = View(id);
  return view ? view->widget(control) : nullptr;
}

QAction* QtPresenter::ControlAction(rt::WindowId id, int control) const {
  WindowView* view = View(id);
  return view ? view->action(control) : nullptr;
}

QMainWindow* QtPresenter::FrameWindow() const {
  WindowView* frame = FrameView();
  return frame ? frame->mainWindow() : nullptr;
}

std::vector<rt::WindowId> QtPresenter::Windows() const { return order_; }

}  // namespace view::qt
