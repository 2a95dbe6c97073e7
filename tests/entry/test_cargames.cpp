// The entry-month window as the prescription browse's clerk meets it.
#include <gtest/gtest.h>

#include <atomic>

#include "app/globals.h"
#include "entry/cargames.h"
#include "platform/abc/inimanager.h"
#include "platform/rt/keys.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace {

using view::scripted::WindowDriver;

// Runs the entry-month window on a thread of its own and drives it through a scripted presenter,
// as a clerk would. The fixture zeroes the two globals behind the month and the year before each
// test, and Open starts the thread that shows the window and then stores its answer. A test finds
// the window by its procedure name, types, ends it by confirm or close box, and waits for the
// thread's end before it reads the results.
class Cargames : public ::testing::Test {
 protected:
  Cargames() {
    GLO::MES_CARGA.Set(0);
    GLO::ANO_CARGA.Set(0);
    abc::GlobalIniManager().Init(".\\brulvek.INI");
  }
  // Runs before the members are destroyed, so the INI manager is ended while folder_ and ui_ still
  // exist.
  ~Cargames() override { abc::GlobalIniManager().Kill(); }

  // Runs cargames on a thread of its own; the answer lands in response_.
  int Open() {
    return ui_.Start([this] {
      entry::cargames();
      response_ = GLO::RESPONSE.Get();
    });
  }

  testsupport::TempFolder folder_;
  view::scripted::ScriptedPresenter ui_;
  std::atomic<int> response_{-1};
};

TEST_F(Cargames, TheFirstOpenShowsZerosAndConfirmSetsTheEntryMonth) {
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("cargames");
  EXPECT_EQ(w.Caption(), "Cargar Mes y Año a Facturar");
  EXPECT_EQ(w.Focused(), "?GLO:MES_CARGA");  // the month's prompt passes the focus on
  EXPECT_EQ(w.Text("?GLO:MES_CARGA"), "0");
  EXPECT_EQ(w.Text("?GLO:ANO_CARGA"), "0");
  w.Enter("?GLO:MES_CARGA", "3").Enter("?GLO:ANO_CARGA", "2024").Press("?OKBUTTON");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(GLO::MES_CARGA.Get(), 3u);
  EXPECT_EQ(GLO::ANO_CARGA.Get(), 2024u);
  // Confirming leaves the same answer as the close box does in the next test, so the response does
  // not tell the two apart.
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
}

struct CloseCase {
  const char* month;  // typed into the month, nullptr: untouched
  unsigned expectMonth;
  unsigned expectYear;
};

class CargamesClose : public Cargames, public ::testing::WithParamInterface<CloseCase> {};

// A typed 5 is already in the global when the box is clicked, and closing does not put the old 0
// back.
TEST_P(CargamesClose, ClosingKeepsWhatTheSpinsWrote) {
  const CloseCase c = GetParam();
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("cargames");
  if (c.month) w.Enter("?GLO:MES_CARGA", c.month);
  w.CloseBox();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(GLO::MES_CARGA.Get(), c.expectMonth);
  EXPECT_EQ(GLO::ANO_CARGA.Get(), c.expectYear);
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
}

INSTANTIATE_TEST_SUITE_P(Table, CargamesClose,
                         ::testing::Values(CloseCase{nullptr, 0, 0}, CloseCase{"5", 5, 0}),
                         [](const auto& i) { return std::string(i.param.month ? "MonthTyped" : "Untouched"); });

TEST_F(Cargames, EnterMovesFromMonthToYearAndPressesConfirm) {
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("cargames");
  w.Type("?GLO:MES_CARGA", "7").Key(rt::key::kEnter);
  EXPECT_EQ(w.Focused(), "?GLO:ANO_CARGA");
  EXPECT_EQ(GLO::MES_CARGA.Get(), 7u);
  w.Type("?GLO:ANO_CARGA", "2030").Key(rt::key::kEnter);
  EXPECT_EQ(w.Focused(), "?OKBUTTON");
  w.Key(rt::key::kEnter);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(GLO::ANO_CARGA.Get(), 2030u);
}

TEST_F(Cargames, AMonthOutsideItsRangeIsRefused) {
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("cargames");
  // 13 is refused on leaving the field: the focus stays and the global keeps its 0. The close box
  // still ends the window after that.
  w.Type("?GLO:MES_CARGA", "13").Key(rt::key::kTab);
  EXPECT_EQ(w.Focused(), "?GLO:MES_CARGA");
  EXPECT_TRUE(w.LastRejection().has_value());
  EXPECT_EQ(GLO::MES_CARGA.Get(), 0u);
  w.CloseBox();
  ui_.WaitThreadEnd(t);
}

}  // namespace
