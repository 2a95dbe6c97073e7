#include "platform/abc/previewmanager.h"

#include <memory>
#include <optional>
#include <utility>

#include "platform/abc/inimanager.h"
#include "platform/abc/report.h"
#include "platform/rt/presenter.h"
#include "platform/rt/window_core.h"

namespace abc {

namespace {

// The preview's place is kept in screen pixels under its own section, with the same keys as a
// window's place.
std::optional<rt::PreviewPlace> SavedPlace(const IniManager* ini) {
  if (!ini) return std::nullopt;
  const std::optional<WindowPlace> saved = ini->FetchPlace(PreviewManager::kIniSection);
  if (!saved || saved->rect.width <= 0 || saved->rect.height <= 0) return std::nullopt;
  return rt::PreviewPlace{saved->rect, saved->maximized};
}

// Holds the calling thread's window while the preview is up, as every dialog does.
class DialogScope {
 public:
  DialogScope() { rt::detail::EnterDialog(); }
  ~DialogScope() { rt::detail::LeaveDialog(); }
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;
};

}  // namespace

rt::PreviewResult PreviewManager::Display(Report& report, std::string_view title) {
  // Pages that were never shown are discarded all the same: the folder never outlives the call.
  struct DiscardAtEnd {
    Report& r;
    ~DiscardAtEnd() { r.Discard(); }
  } discard{report};
  return Display(report.PageFiles(), title);
}

rt::PreviewResult PreviewManager::Display(std::vector<std::string> pages, std::string_view title) {
  result_ = {};
  title_ = std::string(title);
  IMAGEQUEUE = std::move(pages);
  if (!IMAGEQUEUE.empty()) RunEventLoop();
  IMAGEQUEUE.clear();
  return result_;
}

void PreviewManager::RunEventLoop() {
  rt::Presenter* presenter = rt::CurrentPresenter();
  if (!presenter || IMAGEQUEUE.empty()) return;
  rt::PreviewRequest request;
  request.title = title_;
  request.pageFiles = IMAGEQUEUE;
  request.allowZoom = ALLOWUSERZOOM;
  request.zoom = ZOOM;
  request.allowPrintCurrent = ALLOWPRINTCURRENT;
  request.place = SavedPlace(ini_);
  request.leftAt = std::make_shared<std::optional<rt::PreviewPlace>>();
  {
    DialogScope scope;
    request.origin = rt::detail::CurrentOrigin();
    result_ = presenter->Preview(request);
  }
  if (ini_ && *request.leftAt) {
    const rt::PreviewPlace& at = **request.leftAt;
    ini_->UpdatePlace(kIniSection, WindowPlace{at.rect, at.maximized, false});
  }
}

}  // namespace abc
