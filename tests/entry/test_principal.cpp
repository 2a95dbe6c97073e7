// The application frame, the welcome window and the pharmacy data, driven as a clerk would.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_test_support.h"
#include "entry/bienvenido.h"
#include "entry/principal.h"
#include "entry/update_farmacia.h"
#include "platform/rt/keys.h"

namespace {

using frame_test::FrameTest;
using view::scripted::WindowDriver;

// Starts the whole application frame for a test and ends it again. A test that expects the
// start-up message has to deal with it between StartFrame and Frame.
class Program : public FrameTest {
 protected:
  int StartFrame() { return Start([] { entry::Principal(); }); }
  // The frame once its set-up is done, past the welcome window.
  WindowDriver Frame() {
    // The welcome window comes up only when the frame's event loop runs, so waiting for it also
    // waits for the start-up check to finish.
    WindowDriver frame = ui_.WaitProcedure("Principal");
    ui_.WaitProcedure("Bienvenido").CloseBox();
    return frame;
  }
  // Leaves through the frame's own exit item and returns only when its thread has ended, so that
  // no window carries over into the next test.
  void CloseFrame(WindowDriver& frame, int thread) {
    frame.Press("?ABORT");
    ui_.WaitThreadEnd(thread);
  }
};

// Start-up goes in a fixed order: data file, message, pharmacy browse, and only then the welcome
// window.
TEST_F(Program, AnEmptyFolderSendsTheClerkToThePharmacyData) {
  const int t = StartFrame();
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Text(), "Deberá agregar los Datos de la Farmacia");
  EXPECT_EQ(m.Caption(), "");
  // Checked with the message still on screen: the file is created before the clerk is asked.
  EXPECT_TRUE(std::filesystem::exists("datafarm.TPS"));
  m.Press(rt::Button::Ok);
  WindowDriver browse = ui_.WaitProcedure("update_farmacia");
  EXPECT_EQ(browse.Caption(), "Farmacias");
  EXPECT_TRUE(browse.Rows("?BROWSE:1").empty());
  EXPECT_TRUE(browse.Disabled("?CHANGE:2"));
  // The welcome window waits for the frame's event loop, which waits for the browse.
  for (const auto& w : ui_.OpenWindows()) EXPECT_NE(w.Procedure(), "Bienvenido");
  // No pharmacy was added, yet the frame goes on; the message is a reminder and does not bar the
  // program.
  browse.Press("?CLOSE");
  WindowDriver frame = Frame();
  EXPECT_EQ(frame.Caption(), "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K.");
  EXPECT_EQ(frame.Text("?STRING1"), "Versión 4.  07-2024");
  CloseFrame(frame, t);
}

struct CheckCase {
  const char* first;   // name of pharmacy 1
  const char* second;  // name of pharmacy 2, the highest number
  bool asks;
};

class StartUpCheck : public Program, public ::testing::WithParamInterface<CheckCase> {};

// Looks at the name of pharmacy 2 and ignores pharmacy 1, whether that one has a name or not.
TEST_P(StartUpCheck, OnlyThePharmacyWithTheHighestNumberCounts) {
  const CheckCase c = GetParam();
  AddPharmacy(1, c.first);
  AddPharmacy(2, c.second);
  const int t = StartFrame();
  if (c.asks) {
    // Both waits meet the same message: the first reads its text, the second answers it.
    EXPECT_EQ(ui_.WaitMessage().Text(), "Deberá agregar los Datos de la Farmacia");
    ui_.WaitMessage().Press(rt::Button::Ok);
    ui_.WaitProcedure("update_farmacia").Press("?CLOSE");
  }
  WindowDriver frame = Frame();
  // Answered messages still count here, so 1 means asked exactly once and 0 means not asked at
  // all.
  EXPECT_EQ(ui_.MessagesShown().size(), c.asks ? 1u : 0u);
  CloseFrame(frame, t);
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpCheck,
                         ::testing::Values(CheckCase{"Uno", "", true}, CheckCase{"", "Dos", false},
                                           CheckCase{"Uno", "Dos", false}),
                         [](const auto& i) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite, so they are built from whether each name is
                           // filled.
                           return std::string(*i.param.first ? "named" : "blank") + "_then_" +
                                  (*i.param.second ? "named" : "blank");
                         });

TEST_F(Program, EveryMenuItemIsEnabled) {
  AddPharmacy(1, "Uno");
  const int t = StartFrame();
  WindowDriver frame = Frame();
  for (const char* item : {"?PRINTSETUP", "?ABORT", "?EXPFARMACIA", "?LISTADOSLISTADOSDECARGA",
                           "?EXPORACINGENERACINDEDISKETTE", "?ITEM1",
                           "?EXPORTACINPASARARCHIVOSAHISTORICOS", "?ITEM2", "?ITEM3"})
    EXPECT_FALSE(frame.Disabled(item)) << item;
  CloseFrame(frame, t);
}

// Choosing the item twice must give two separate windows on separate threads, neither of them the
// frame's.
TEST_F(Program, ThePharmacyBrowseOpensOnANewThreadEachTime) {
  AddPharmacy(1, "Uno");
  const int t = StartFrame();
  WindowDriver frame = Frame();
  frame.Choose("?ITEM3");
  WindowDriver first = ui_.WaitProcedure("update_farmacia");
  frame.Choose("?ITEM3");
  std::vector<WindowDriver> browses;
  // WaitProcedure would be content with the browse already open, so this polls for two: at most
  // 500 rounds of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && browses.size() < 2; ++i) {
    // Each round starts from an empty list, otherwise the same window would be counted again.
    browses.clear();
    for (const auto& w : ui_.OpenWindows())
      if (w.Procedure() == "update_farmacia") browses.push_back(w);
    if (browses.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(browses.size(), 2u) << ui_.DescribeWindows();
  // Picks whichever of the two is not the first, without relying on the order in which open
  // windows are listed.
  WindowDriver second = browses[0].id() == first.id() ? browses[1] : browses[0];
  EXPECT_NE(first.id(), second.id());
  EXPECT_NE(first.Snapshot().window.ownerThread, second.Snapshot().window.ownerThread);
  EXPECT_NE(first.Snapshot().window.ownerThread, frame.Snapshot().window.ownerThread);
  EXPECT_FALSE(frame.IsHeld());  // the frame goes on at once
  EXPECT_EQ(first.Rows("?BROWSE:1").size(), 1u);
  // Closing the frame closes both browses too.
  CloseFrame(frame, t);
  // CloseFrame waits only for the frame's thread, so this is what shows that the browses on their
  // own threads are gone as well.
  EXPECT_TRUE(rt::OpenWindows().empty());
}

// ---- The welcome window.

class Welcome : public FrameTest {};

// Each way gets a fresh window on a new thread, and the thread must end from that single event.
TEST_F(Welcome, ClosesOnItsTimerOnAClickAndOnLosingTheFocus) {
  for (int way = 0; way < 4; ++way) {
    const int t = Start([] { entry::Bienvenido(); });
    WindowDriver w = ui_.WaitProcedure("Bienvenido");
    EXPECT_EQ(w.Caption(), "");
    EXPECT_EQ(w.Snapshot().window.timer, 300);
    switch (way) {
      case 0: w.Tick(); break;
      case 1: w.Key(rt::key::kMouseLeft); break;
      case 2: w.Key(rt::key::kMouseRight); break;
      case 3: w.Activate(false); break;
    }
    ui_.WaitThreadEnd(t);
  }
  // The window position is stored under the procedure's name, even though the clerk never moved or
  // closed the window by hand.
  EXPECT_TRUE(abc::GlobalIniManager().Fetch("Bienvenido", "XPos").has_value());
}

// ---- The pharmacy data.

class PharmacyData : public FrameTest {
 protected:
  // Runs the browse without the frame, so neither the start-up check nor the welcome window comes
  // in between.
  int OpenBrowse() { return Start([] { entry::update_farmacia(); }); }
};

TEST_F(PharmacyData, AChangeIsWrittenAndTheListFollows) {
  AddPharmacy(1, "Vieja");
  AddPharmacy(2, "Otra");
  const int t = OpenBrowse();
  WindowDriver browse = ui_.WaitProcedure("update_farmacia");
  ASSERT_EQ(browse.Rows("?BROWSE:1").size(), 2u);
  EXPECT_EQ(browse.Rows("?BROWSE:1")[0].cells[0], "Vieja");
  browse.Press("?CHANGE:2");
  WindowDriver form = ui_.WaitProcedure("datafarm:Ficha");
  EXPECT_EQ(form.Caption(), "Cambiando un Registro de datafarm");
  // The address typed is 45 letters plus "@x", 47 characters. The field holds 40, so the list
  // shows 40 letters and the ending is lost.
  form.Enter("?DAT:NOMBRE", "Nueva").Enter("?DAT:DOMI", std::string(45, 'a') + "@x").Press("?OK");
  form.WaitClosed();
  // The open browse shows the new name without being reopened; the last check reads it from the
  // stored data.
  EXPECT_EQ(browse.Rows("?BROWSE:1")[0].cells[0], "Nueva");
  EXPECT_EQ(browse.Rows("?BROWSE:1")[0].cells[1], std::string(40, 'a'));
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(PharmacyName(1), "Nueva");
}

// A double click on a row does the same as the change button.
TEST_F(PharmacyData, ADoubleClickChangesAndAnUneditedFormWritesNothing) {
  AddPharmacy(1, "Vieja");
  const int t = OpenBrowse();
  WindowDriver browse = ui_.WaitProcedure("update_farmacia");
  browse.DoubleClickRow("?BROWSE:1", 1);
  WindowDriver form = ui_.WaitProcedure("datafarm:Ficha");
  RenamePharmacy(1, "Ajena");  // a write of the unchanged record would now be refused
  form.Press("?OK");
  form.WaitClosed();
  // OK on an untouched form skips the write: there is no message, and the name set from outside
  // while the form was open survives.
  EXPECT_TRUE(ui_.MessagesShown().empty());
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(PharmacyName(1), "Ajena");
}

// The typed name lives only in the form until it is saved, so after No both the list and the
// stored record still show the old one.
TEST_F(PharmacyData, CancelAfterAChangeAsksAndNoKeepsTheRecord) {
  AddPharmacy(3, "Vieja");
  const int t = OpenBrowse();
  WindowDriver browse = ui_.WaitProcedure("update_farmacia");
  browse.Press("?CHANGE:2");
  WindowDriver form = ui_.WaitProcedure("datafarm:Ficha");
  form.Enter("?DAT:NOMBRE", "Nueva").Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  form.WaitClosed();
  EXPECT_EQ(browse.Rows("?BROWSE:1")[0].cells[0], "Vieja");
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(PharmacyName(3), "Vieja");
}

}  // namespace
