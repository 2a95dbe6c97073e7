// The print preview of a report's pages.
//
// Display hands the pages to the screen's preview (rt::Presenter::Preview) and blocks the calling
// thread until the user leaves it; the other windows keep working meanwhile, and printing from
// the preview runs on the screen's side without freezing them. In order:
//   1. IMAGEQUEUE takes the page files, in page order;
//   2. RunEventLoop runs: the hook of a derived previewer, which may work on the page files
//      (number them, say) before anything is shown, and then calls the library's RunEventLoop,
//      which shows the preview until the user leaves it (printing all pages or the current one,
//      as the user chooses);
//   3. the preview window's place is saved under "_PreviewWindow_" in the INI manager given with
//      SetIniManager (and was restored from there when the window opened);
//   4. with Display(Report&), the report's pages are discarded (Report::Discard): the page files
//      and their folder are gone when Display returns, printed or not.
// With no presenter (a run without a screen) the preview is left at once, nothing printed.
//
// Zoom: ALLOWUSERZOOM lets the user zoom; ZOOM is the zoom the preview opens with, in percent
// (0: the page's width fits the window). ALLOWPRINTCURRENT offers printing the page shown alone
// beside printing them all.
//
// On the calling procedure's thread; one Display at a time per previewer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/messagebox.h"

namespace abc {

class IniManager;
class Report;

class PreviewManager {
 public:
  static constexpr std::string_view kIniSection = "_PreviewWindow_";

  PreviewManager() = default;
  virtual ~PreviewManager() = default;
  PreviewManager(const PreviewManager&) = delete;
  PreviewManager& operator=(const PreviewManager&) = delete;

  // Where the preview's window place is kept; none: the screen's default place, nothing saved.
  void SetIniManager(IniManager& ini) { ini_ = &ini; }

  // Shows the report's pages (Finish it first), then discards them.
  rt::PreviewResult Display(Report& report, std::string_view title = "Print Preview");
  // Shows page files the caller keeps (they are not removed).
  rt::PreviewResult Display(std::vector<std::string> pages, std::string_view title = "Print Preview");

  // What the last Display gave.
  const rt::PreviewResult& result() const { return result_; }

  bool ALLOWUSERZOOM = false;
  int ZOOM = 0;
  bool ALLOWPRINTCURRENT = true;
  std::vector<std::string> IMAGEQUEUE;  // the page files of the preview being shown

 protected:
  // The preview window's event loop; see the header comment. A derived previewer calls this
  // after its own work.
  virtual void RunEventLoop();

 private:
  IniManager* ini_ = nullptr;
  std::string title_;
  rt::PreviewResult result_;
};

}  // namespace abc
