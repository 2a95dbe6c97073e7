// The INI manager on a real ".\brulvek.INI" in a fresh current folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/abc/inimanager.h"
#include "platform/rt/window.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using abc::IniManager;
using abc::WindowPlace;

// Drives IniManager through its life of Init, updates and Kill, then judges it by the file's raw
// text or by a second manager that knows only what the file holds. The relative path resolves
// inside the temporary folder, so a test starts without entries unless it writes them itself.
// Calls outside the span between Init and Kill are expected to be refused.
class IniManagerTest : public ::testing::Test {
 protected:
  static std::string FileText() {
    std::ifstream in("brulvek.INI");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::TempFolder folder_;
};

TEST_F(IniManagerTest, WindowPlaceIsKeptAcrossRuns) {
  {
    IniManager first;
    first.Init(".\\brulvek.INI");
    rt::Window w(rt::WindowKind::Dialog, "cargames", "Cargar Mes y Año a Facturar");
    w.SetWindowRect({10, 20, 300, 200});
    EXPECT_FALSE(first.RestoreWindow("cargames", w));  // first time: declared place
    EXPECT_EQ(w.Props().rect, (rt::Rect{10, 20, 300, 200}));
    w.SetWindowRect({40, 50, 320, 210});
    EXPECT_TRUE(first.SaveWindow("cargames", w));
    // Only the show state changes here, so the two sections differ in Maximize and the second run
    // can tell them apart.
    w.SetShow(rt::WindowShow::Maximized);
    EXPECT_TRUE(first.SaveWindow("expfarmacia", w));
    first.Kill();
  }
  ASSERT_TRUE(fs::exists("brulvek.INI"));  // in the current folder, the name's case kept
  const std::string text = FileText();
  EXPECT_NE(text.find("[cargames]\nMaximize=No\nMinimize=No\nXPos=40\nYPos=50\nWidth=320\n"
                      "Height=210\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[__Dont_Touch_Me__]\nSectors=cargames,expfarmacia\n"), std::string::npos)
      << text;

  // The first manager is already destroyed, so whatever this one restores must have come from
  // disk.
  IniManager second;
  second.Init(".\\brulvek.INI");
  EXPECT_EQ(second.Sectors(), (std::vector<std::string>{"cargames", "expfarmacia"}));
  rt::Window again(rt::WindowKind::Dialog, "cargames", "Cargar Mes y Año a Facturar");
  // Starts from the old rectangle; if the restore did nothing, the comparison with {40, 50, 320,
  // 210} would fail.
  again.SetWindowRect({10, 20, 300, 200});
  EXPECT_TRUE(second.RestoreWindow("cargames", again));
  EXPECT_EQ(again.Props().rect, (rt::Rect{40, 50, 320, 210}));
  EXPECT_EQ(again.Props().show, rt::WindowShow::Normal);
  rt::Window browse(rt::WindowKind::MdiChild, "expfarmacia", "Carga");
  EXPECT_TRUE(second.RestoreWindow("expfarmacia", browse));
  EXPECT_EQ(browse.Props().show, rt::WindowShow::Maximized);
}

// Entries are judged one by one: XPos=abc keeps 1, YPos=7 is taken, and sizes 0 and -5 keep 100
// and 80. The restore still returns true because the section exists.
TEST_F(IniManagerTest, DamagedEntriesLeaveTheDeclaredPlace) {
  {
    std::ofstream out("brulvek.INI");
    out << "[listXmes]\nXPos=abc\nYPos=7\nWidth=0\nHeight=-5\nMaximize=maybe\n";
  }
  IniManager ini;
  ini.Init(".\\brulvek.INI");
  rt::Window w(rt::WindowKind::Dialog, "listXmes", "Listado");
  w.SetWindowRect({1, 2, 100, 80});
  EXPECT_TRUE(ini.RestoreWindow("listXmes", w));
  EXPECT_EQ(w.Props().rect, (rt::Rect{1, 7, 100, 80}));
  EXPECT_EQ(w.Props().show, rt::WindowShow::Normal);
}

TEST_F(IniManagerTest, EntriesFromManyThreadsAllLand) {
  IniManager ini;
  ini.Init(".\\brulvek.INI");
  std::vector<std::thread> threads;
  // Four threads write ten keys each into their own section through one shared manager, 40 entries
  // in all. The index t is captured by value because the loop goes on changing it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&ini, t] {
      for (int i = 0; i < 10; ++i)
        ini.Update("proc" + std::to_string(t), "k" + std::to_string(i), static_cast<long>(i));
    });
  for (auto& th : threads) th.join();
  ini.Kill();
  IniManager reader;
  reader.Init(".\\brulvek.INI");
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(reader.FetchNumber("proc" + std::to_string(t), "k" + std::to_string(i), -1), i);
  // The section that lists the sectors is not counted among them.
  EXPECT_EQ(reader.Sectors().size(), 4u);
  EXPECT_EQ(reader.Fetch("proc0", "missing", "fallback"), "fallback");
}

TEST_F(IniManagerTest, NothingIsWrittenBeforeInitOrAfterKill) {
  IniManager ini;
  EXPECT_FALSE(ini.Update("a", "b", "c"));
  ini.Init(".\\brulvek.INI");
  EXPECT_FALSE(ini.Update("a", "bad=key", "c"));  // a name the file cannot hold
  ini.Kill();
  EXPECT_FALSE(ini.Update("a", "b", "c"));
  EXPECT_EQ(ini.Fetch("a", "b"), std::nullopt);
  // Neither refused section "a" nor its keys reach the file; only the empty bookkeeping list
  // remains.
  EXPECT_EQ(FileText(), "[__Dont_Touch_Me__]\nSectors=\n");
}

}  // namespace
