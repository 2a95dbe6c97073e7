// Message boxes and the other answering dialogs: they block only the calling thread, hold its
// window while up, and give back what the user answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <stdlib.h>

#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "test_window_support.h"
#include "support/temp_folder.h"

namespace {

using rtwin_test::EventLog;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

// A dialog whose button runs `action` on the window's thread.
void ActionWindow(const std::string& procedure, EventLog& log, const std::function<void()>& action) {
  // The window is created and run on the calling thread, so each test starts this function on a
  // thread of its own.
  rt::Window w(rt::WindowKind::Dialog, procedure, procedure);
  const int button = w.Button("?GO", "Go");
  rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
    // The action runs inside the event handler. A dialog opened there keeps the handler from
    // finishing until it is answered.
    if (e.kind == rt::EventKind::Accepted && e.control == button) action();
    return false;
  });
}

TEST(MessageBox, AnswerReturnsToTheCallingThreadWhileAnotherThreadGoesOn) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    ActionWindow("asker", log, [&] {
      // The bar in the text becomes a line break in the box. The call returns only after the test
      // presses a button, so the log line below it marks the moment the answer arrived.
      const rt::Button b = rt::Message("Linea 1|Linea 2", "Pregunta", rt::Icon::Question,
                                       rt::Button::Yes | rt::Button::No, rt::Button::No);
      log.Add("answer " + std::string(rt::ButtonName(b)));
    });
  });
  ui.Start([&] { ActionWindow("other", log, [&] { log.Add("other pressed"); }); });
  WindowDriver asker = ui.WaitProcedure("asker");
  WindowDriver other = ui.WaitProcedure("other");

  asker.Press("?GO");
  auto box = ui.WaitMessage();
  EXPECT_EQ(box.Caption(), "Pregunta");
  EXPECT_EQ(box.Text(), "Linea 1\nLinea 2");
  EXPECT_EQ(box.Icon(), rt::Icon::Question);
  EXPECT_EQ(box.Buttons(), rt::Button::Yes | rt::Button::No);
  EXPECT_EQ(box.Default(), rt::Button::No);
  // The box finds its owner through the thread that asked, since the call passes no window.
  EXPECT_EQ(box.Origin().window, asker.id());
  EXPECT_TRUE(asker.IsHeld());  // modal to its own thread's window ...
  EXPECT_FALSE(other.IsHeld());
  other.Press("?GO");  // ... while the other thread goes on
  EXPECT_TRUE(log.Contains("other pressed"));
  // Checks that the asker is still waiting after the other window has handled its press.
  EXPECT_FALSE(log.Contains("answer Yes"));

  box.Press(rt::Button::Yes);
  EXPECT_TRUE(log.Contains("answer Yes"));
  EXPECT_FALSE(asker.IsHeld());
  EXPECT_THROW(box.Press(rt::Button::No), view::scripted::ScriptError);  // answered once
  // Both threads use the log by reference, so their windows are closed and waited for before the
  // test leaves and destroys it.
  asker.CloseBox().WaitClosed();
  other.CloseBox().WaitClosed();
}

// The first two fields are what the caller passes. The last two are the buttons the box must show
// and the default it must end up with.
struct DefaultCase {
  rt::Buttons buttons;
  rt::Button asked;
  rt::Buttons shown;
  rt::Button expected;
};

TEST(MessageBox, ButtonSetAndDefaultAreAlwaysConsistent) {
  // An empty set becomes Ok alone. A default outside the set is replaced, as when Yes is asked for
  // and only Ok is shown. With no default asked for, Yes comes before No whatever order the caller
  // wrote them in.
  const DefaultCase cases[] = {
      {rt::Buttons(), rt::Button::None, rt::Button::Ok, rt::Button::Ok},
      {rt::Button::Ok, rt::Button::Yes, rt::Button::Ok, rt::Button::Ok},
      {rt::Button::Yes | rt::Button::No | rt::Button::Cancel, rt::Button::Cancel,
       rt::Button::Yes | rt::Button::No | rt::Button::Cancel, rt::Button::Cancel},
      {rt::Button::No | rt::Button::Yes, rt::Button::None, rt::Button::Yes | rt::Button::No, rt::Button::Yes},
  };
  for (const DefaultCase& c : cases) {
    // Without a presenter the box answers its default at once.
    EXPECT_EQ(rt::Message("x", "", rt::Icon::None, c.buttons, c.asked), c.expected);
    // Made after the call above and destroyed at the end of each round, so the next round's first
    // call again finds no presenter.
    ScriptedPresenter ui;
    ui.Start([&] { rt::Message("x", "", rt::Icon::None, c.buttons, c.asked); });
    auto box = ui.WaitMessage();
    EXPECT_EQ(box.Buttons(), c.shown);
    EXPECT_EQ(box.Default(), c.expected);
    EXPECT_EQ(box.Origin().window, 0u);  // asked from a thread without a window
    // Answers the box so that the thread blocked in the call can end.
    box.PressDefault();
  }
}

TEST(Dialogs, DatePickerAndPrinterSetupAnswer) {
  ScriptedPresenter ui;
  EventLog log;
  std::optional<long> first, second;
  bool printer = false;
  ui.Start([&] {
    ActionWindow("fechas", log, [&] {
      // The three dialogs open one after another from a single press, so the test has to answer
      // them in this same order.
      first = rt::PickDate("Select a Date", 61730);
      second = rt::PickDate("Select a Date", 0);
      printer = rt::PrinterSetup();
    });
  });
  ui.WaitProcedure("fechas").Press("?GO");
  auto picker = ui.WaitDatePicker();
  EXPECT_EQ(picker.Title(), "Select a Date");
  EXPECT_EQ(picker.StartDay(), 61730);
  picker.Choose(81234);
  ui.WaitDatePicker().Cancel();
  ui.WaitPrinterSetup().Ok();
  EXPECT_EQ(first, 81234);
  // Cancelling gives an empty optional, which cannot be mistaken for a day number such as the 0
  // passed in as start.
  EXPECT_EQ(second, std::nullopt);
  EXPECT_TRUE(printer);
  ui.WaitProcedure("fechas").CloseBox().WaitClosed();
}

TEST(Dialogs, FolderChooserLeavesTheCurrentFolderAsItWas) {
  const testsupport::TempFolder current;
  // Created but not entered, so the folder to be chosen differs from the current one.
  const testsupport::TempFolder other(/*enter=*/false);
  const std::filesystem::path here = current.path(), there = other.path();
  ScriptedPresenter ui;
  EventLog log;
  std::optional<std::string> chosen, cancelled;
  std::filesystem::path after;
  ui.Start([&] {
    ActionWindow("cierre", log, [&] {
      chosen = rt::ChooseFolder("Select A File", "", {{"All Files", "A*.TPS"}});
      // Read between the two dialogs, so the folder must already be restored when the first call
      // returns. The current folder belongs to the whole process, and a change left behind would
      // move relative file names on every thread.
      after = std::filesystem::current_path();
      cancelled = rt::ChooseFolder("Select A File", "", {});
    });
  });
  ui.WaitProcedure("cierre").Press("?GO");
  auto chooser = ui.WaitFolderChooser();
  ASSERT_EQ(chooser.Filters().size(), 1u);
  EXPECT_EQ(chooser.Filters()[0].pattern, "A*.TPS");
  chooser.Choose(there.string());  // changes the folder, as native dialogs may
  ui.WaitFolderChooser().Cancel();
  EXPECT_EQ(chosen, there.string());
  EXPECT_EQ(after, here);
  // A cancelled chooser gives no value, not an empty path.
  EXPECT_EQ(cancelled, std::nullopt);
  EXPECT_EQ(std::filesystem::current_path(), here);
  ui.WaitProcedure("cierre").CloseBox().WaitClosed();
}

TEST(Dialogs, PreviewAndPrintGetThePagesAsHandedOver) {
  const testsupport::TempFolder folder(/*enter=*/false);
  const std::filesystem::path dir = folder.path();
  std::vector<std::string> files;
  for (int i = 1; i <= 2; ++i) {
    files.push_back((dir / ("page" + std::to_string(i) + ".svg")).string());
    // The temporary stream closes at the end of the statement, so each page is complete on disk
    // before the preview is asked for.
    std::ofstream(files.back()) << "<svg>Pagina " << i << " de 2</svg>";
  }
  ScriptedPresenter ui;
  EventLog log;
  rt::PreviewResult left, printed;
  bool job = false;
  ui.Start([&] {
    ActionWindow("listado", log, [&] {
      // The same pages are previewed twice, once closed without printing and once printed, to tell
      // the two results apart. The print job after them is a separate request with its own answer.
      left = rt::Preview("Vista previa", files);
      printed = rt::Preview("Vista previa", files);
      job = rt::PrintPages("Listado", files, false);
    });
  });
  ui.WaitProcedure("listado").Press("?GO");
  auto preview = ui.WaitPreview();
  EXPECT_TRUE(preview.IsPreview());
  // The preview is compared by the content of the pages, while the print job below is compared by
  // their paths.
  EXPECT_EQ(preview.Pages(), (std::vector<std::string>{"<svg>Pagina 1 de 2</svg>", "<svg>Pagina 2 de 2</svg>"}));
  preview.Close();
  ui.WaitPreview().Print();
  auto print = ui.WaitPrint();
  EXPECT_EQ(print.Title(), "Listado");
  EXPECT_EQ(print.Files(), files);
  print.Print();
  EXPECT_FALSE(left.printed);
  EXPECT_TRUE(printed.printed);
  // Both pages count as printed, as the preview was answered without choosing a range.
  EXPECT_EQ(printed.pagesPrinted, 2);
  EXPECT_TRUE(job);
  ui.WaitProcedure("listado").CloseBox().WaitClosed();
}

}  // namespace
