// The preview of a report's pages through the scripted presenter: what it is shown, its hook,
// its place in the INI file, and that the pages are gone afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/abc/inimanager.h"
#include "platform/abc/previewmanager.h"
#include "platform/abc/report.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using abc::PreviewManager;
using abc::Report;
using abc::ReportControl;
using view::scripted::ScriptedPresenter;

// Checks the preview from both sides at once: Display runs on a thread started through the
// scripted presenter and blocks there, while the test thread waits for the preview, inspects the
// request and answers it by closing or printing. Results are captured by reference, so they are
// read only after the join. Display discards the page files when it returns, so paths are copied
// and contents examined beforehand. This limit makes a stuck thread fail a join instead of hanging
// the run.
constexpr auto kWait = std::chrono::seconds(5);

// A report of `pages` pages, each holding the marker once in its footer.
void ThreePages(Report& report, int pages = 3) {
  // The detail is as high as the body, 1000 each, so each Print fills one page and the page count
  // equals the number of prints. A failed ASSERT in this helper leaves only the helper, not the
  // test that called it.
  report.SetBody({1000, 1000, 6000, 1000});
  report.AddDetail("d", 1000).Add(ReportControl::Text({0, 0, 1000, 200}, "linea"));
  report.PageFooter({1000, 9000, 6000, 500}).Add(ReportControl::Text({0, 0, 3000, 200}, "MARKER_OF_18_BYTES"));
  ASSERT_TRUE(report.Open());
  for (int i = 0; i < pages; ++i) ASSERT_TRUE(report.Print("d"));
  ASSERT_TRUE(report.Finish());
  ASSERT_EQ(report.pages(), pages);
}

// Numbers the pages in the hook, before the preview shows them, the way the listing does.
class NumberingPreview final : public PreviewManager {
 public:
  // Stays -1 if the hook never ran, which a count of 0 for an empty queue could not show.
  int counted = -1;

 protected:
  // Overwrites each marker in place with exactly as many bytes, so nothing after it in the file
  // moves. For page 1 of 3, "Page 1 of 3" has 11 characters and gets 7 blanks to make 18.
  void RunEventLoop() override {
    counted = static_cast<int>(IMAGEQUEUE.size());
    for (std::size_t i = 0; i < IMAGEQUEUE.size(); ++i) {
      std::fstream f(IMAGEQUEUE[i], std::ios::in | std::ios::out | std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(f)), {});
      const auto at = text.find("MARKER_OF_18_BYTES");
      // A page without the marker is left as it is and still counts in the numbering.
      if (at == std::string::npos) continue;
      std::string number = "Page " + std::to_string(i + 1) + " of " + std::to_string(IMAGEQUEUE.size());
      number.resize(18, ' ');
      // The file was read in binary mode, so the string offset is also the file offset. A file
      // stream needs this seek when it turns from reading to writing.
      f.seekp(static_cast<std::streamoff>(at));
      f.write(number.data(), 18);
    }
    // The base call shows the pages, so it has to come after the edits; before them the presenter
    // would get the raw markers.
    PreviewManager::RunEventLoop();
  }
};

class PreviewTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the presenter and the folder outlast the
  // threads that use them.
  void TearDown() override { EXPECT_TRUE(rt::JoinAll(kWait)); }
  testsupport::TempFolder temp_;
  ScriptedPresenter ui_;
};

TEST_F(PreviewTest, TheHookWorksOnThePagesBeforeTheyAreShownAndThePagesGoAfterwards) {
  Report report;
  ThreePages(report);
  const std::string folder = report.folder();
  // Taken before Display, because the report's own list is empty once the pages are discarded.
  const std::vector<std::string> files = report.PageFiles();
  NumberingPreview preview;
  preview.ALLOWUSERZOOM = true;
  preview.ZOOM = 75;
  rt::PreviewResult result;
  const int thread = ui_.Start([&] { result = preview.Display(report, "Listado"); });

  auto shown = ui_.WaitPreview();
  EXPECT_EQ(shown.Title(), "Listado");
  EXPECT_EQ(shown.Files(), files);
  const auto pages = shown.Pages();
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(pages[static_cast<std::size_t>(i)].find(">Page " + std::to_string(i + 1) + " of 3       <"),
              std::string::npos);
    EXPECT_EQ(pages[static_cast<std::size_t>(i)].find("MARKER_OF_18_BYTES"), std::string::npos);
  }
  const rt::PreviewRequest request = shown.Request();
  EXPECT_TRUE(request.allowZoom);
  EXPECT_EQ(request.zoom, 75);
  EXPECT_TRUE(request.allowPrintCurrent);
  EXPECT_FALSE(request.place);  // no INI manager: the screen's own place
  // The preview is still open here, so the files must exist; the same check is reversed after the
  // join.
  EXPECT_TRUE(fs::exists(folder));
  shown.Close();

  ASSERT_TRUE(rt::Join(thread, kWait));
  EXPECT_EQ(preview.counted, 3);
  EXPECT_FALSE(result.printed);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(report.PageFiles().empty());
  EXPECT_TRUE(preview.IMAGEQUEUE.empty());
}

// Printing everything gives 3 printed pages, while choosing page 2 gives 1. The outcome must be
// the same in Display's return value and in the manager's result().
TEST_F(PreviewTest, PrintingAllOrTheCurrentPageIsWhatTheUserChose) {
  struct Case {
    const char* name;
    int page;  // 0: all
    int printed;
  };
  for (const Case c : {Case{"all", 0, 3}, Case{"current", 2, 1}}) {
    SCOPED_TRACE(c.name);
    Report report;
    ThreePages(report);
    const std::string folder = report.folder();
    PreviewManager preview;
    rt::PreviewResult result;
    const int thread = ui_.Start([&] { result = preview.Display(report); });
    auto shown = ui_.WaitPreview();
    EXPECT_FALSE(shown.Request().allowZoom);
    if (c.page == 0) shown.Print();
    else shown.PrintPage(c.page);
    ASSERT_TRUE(rt::Join(thread, kWait));
    EXPECT_TRUE(result.printed);
    EXPECT_EQ(result.pagesPrinted, c.printed);
    EXPECT_EQ(preview.result().pagesPrinted, c.printed);
    EXPECT_FALSE(fs::exists(folder));  // printed pages are gone too
  }
}

TEST_F(PreviewTest, TheWindowPlaceIsKeptInTheIniFile) {
  abc::IniManager ini;
  ini.Init(".\\brulvek.INI");
  const rt::PreviewPlace moved{rt::Rect{40, 30, 900, 700}, true};
  std::optional<rt::PreviewPlace> secondAsked;
  // Both runs build a new PreviewManager, so the second can learn the moved place only through the
  // shared INI manager. It starts only after the first Display has returned, by which time the
  // place is saved.
  const int thread = ui_.Start([&] {
    for (int run = 0; run < 2; ++run) {
      Report report;
      ThreePages(report, 1);
      PreviewManager preview;
      preview.SetIniManager(ini);
      preview.Display(report);
    }
  });
  auto first = ui_.WaitPreview();
  EXPECT_FALSE(first.Request().place);
  first.CloseAt(moved);
  auto second = ui_.WaitPreview();
  secondAsked = second.Request().place;
  second.Close();  // the presenter reported no place: the saved one stays
  ASSERT_TRUE(rt::Join(thread, kWait));

  ASSERT_TRUE(secondAsked);
  EXPECT_EQ(*secondAsked, moved);
  EXPECT_EQ(ini.Fetch("_PreviewWindow_", "XPos", ""), "40");
  EXPECT_EQ(ini.Fetch("_PreviewWindow_", "YPos", ""), "30");
  EXPECT_EQ(ini.Fetch("_PreviewWindow_", "Width", ""), "900");
  EXPECT_EQ(ini.Fetch("_PreviewWindow_", "Height", ""), "700");
  // The true in the moved place is the maximized state, stored as Yes beside the plain rectangle.
  EXPECT_EQ(ini.Fetch("_PreviewWindow_", "Maximize", ""), "Yes");
  ini.Kill();
}

TEST_F(PreviewTest, NothingToShowOrNoScreenLeavesAtOnceAndStillDiscardsThePages) {
  {
    Report empty;
    empty.AddDetail("d", 200);
    ASSERT_TRUE(empty.Open());
    ASSERT_TRUE(empty.Finish());
    const std::string folder = empty.folder();
    PreviewManager preview;
    NumberingPreview hooked;
    // Both calls must return without the test answering a preview; if one were shown, the join
    // would run into its time limit.
    const int thread = ui_.Start([&] {
      preview.Display(empty);
      hooked.Display(std::vector<std::string>{});
    });
    ASSERT_TRUE(rt::Join(thread, kWait));  // no preview was asked for
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(hooked.counted, -1);  // the hook runs only for a preview with pages
  }
  {
    // With no presenter Display cannot block, so it is called on the test thread. The previous
    // presenter is put back before the checks.
    rt::Presenter* before = rt::SetPresenter(nullptr);
    Report report;
    ThreePages(report);
    const std::string folder = report.folder();
    PreviewManager preview;
    const rt::PreviewResult result = preview.Display(report);
    rt::SetPresenter(before);
    EXPECT_FALSE(result.printed);
    EXPECT_FALSE(fs::exists(folder));
  }
}

}  // namespace
