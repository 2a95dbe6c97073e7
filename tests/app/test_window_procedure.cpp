// The window procedure frame on small windows of the tests' own: the keyboard as a clerk uses
// it (the focus navigator and the window-level Enter together), the window's place in the INI
// file, the hand-over of a request and a response, and the frame's close-down.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/form_procedure.h"
#include "app/window_procedure.h"
#include "frame_test_support.h"
#include "platform/rt/ini.h"
#include "platform/rt/keys.h"

namespace {

using frame_test::FrameTest;
using view::scripted::WindowDriver;
namespace key = rt::key;

// Every kind of control the navigator tells apart, in this tab order.
struct Locals {
  std::string first;
  // Starts inside the spin's range of 1 to 9, so both Up and Down have room to change it.
  rt::LONG count = 3;
  rt::BYTE check = 0;
  std::string notes;
  std::string last;
  // The two counters are atomic because the window's thread raises them while the test's thread
  // reads them with the window still open.
  std::atomic<int> presses{0};
  std::atomic<int> listAccepted{0};
};

class KeysWindow final : public app::WindowProcedure {
 public:
  explicit KeysWindow(Locals& l) : app::WindowProcedure("keys_test", Declare(l)), l_(l) {}

  // Counts by label before the base handles the event. ?Close only posts a CloseWindow event, so
  // the window ends through the frame's normal closing, which also saves its place.
  abc::Level OnAccepted() override {
    const std::string label = window().Control(Field()).label;
    if (label == "?Press") ++l_.presses;
    if (label == "?List") ++l_.listAccepted;
    if (label == "?Close") window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return app::WindowProcedure::OnAccepted();
  }

 private:
  // Takes the Locals as an argument because it runs for the base constructor, before l_ is bound.
  // The order of the control calls is the tab order that the FrameKeys table relies on, so a
  // control added in between changes the expected neighbours.
  static std::unique_ptr<rt::Window> Declare(Locals& l) {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "keys_test", "Teclas");
    w->SetWindowRect({10, 20, 200, 150});
    w->Entry("?First", "@s20", rt::Bind(l.first));
    w->Spin("?Count", "@n3", rt::Bind(l.count), 1, 9);
    w->List("?List").Column({"Fila", "@s10", 40});
    w->Check("?Check", "Marcar", rt::Bind(l.check));
    w->TextBox("?Notes", rt::Bind(l.notes));
    w->Entry("?Last", "@s20", rt::Bind(l.last));
    w->Button("?Press", "&Pulsar");
    w->Button("?Close", "&Cerrar");
    w->SetRows(w->Find("?List"), {{{"uno"}}, {{"dos"}}, {{"tres"}}});
    // Starting on the first of three rows leaves Down a row to move to, so a key the list keeps
    // has a visible effect.
    w->SetSelectedRow(w->Find("?List"), 1);
    return w;
  }
  Locals& l_;
};

struct KeyCase {
  const char* from;
  int key;
  const char* focus;  // where the focus is afterwards
};

class FrameKeys : public FrameTest, public ::testing::WithParamInterface<KeyCase> {};

// The window is bound to Locals on this test's stack, so it has to be closed before the test
// returns. The list's counter is checked as well as the focus, because Enter could move on and
// still accept the row.
TEST_P(FrameKeys, MoveTheFocusAsAClerkExpects) {
  const KeyCase c = GetParam();
  Locals l;
  Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver w = ui_.WaitProcedure("keys_test");
  w.Focus(c.from).Key(c.key);
  EXPECT_EQ(w.Focused(), c.focus) << c.from << " key " << c.key;
  EXPECT_EQ(l.listAccepted.load(), 0) << "Enter or an arrow on the list opened something";
  w.Press("?Close");
  w.WaitClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameKeys,
    ::testing::Values(
        // Enter moves on like Tab on entries, spins, lists and check boxes.
        KeyCase{"?First", key::kEnter, "?Count"}, KeyCase{"?Count", key::kEnter, "?List"},
        KeyCase{"?List", key::kEnter, "?Check"}, KeyCase{"?Check", key::kEnter, "?Notes"},
        KeyCase{"?Last", key::kEnter, "?Press"},
        // Up and Down between controls on an entry; Left and Right move the caret only.
        KeyCase{"?Last", key::kUp, "?Notes"}, KeyCase{"?First", key::kDown, "?Count"},
        KeyCase{"?First", key::kLeft, "?First"}, KeyCase{"?First", key::kRight, "?First"},
        // A spin keeps Up and Down for its value.
        KeyCase{"?Count", key::kUp, "?Count"}, KeyCase{"?Count", key::kDown, "?Count"},
        // A list keeps Up and Down for its rows; Left and Right leave it.
        KeyCase{"?List", key::kDown, "?List"}, KeyCase{"?List", key::kLeft, "?Count"},
        KeyCase{"?List", key::kRight, "?Check"},
        // All four arrows on a check box and on a button move the focus.
        KeyCase{"?Check", key::kUp, "?List"}, KeyCase{"?Check", key::kRight, "?Notes"},
        KeyCase{"?Press", key::kLeft, "?Last"}, KeyCase{"?Press", key::kRight, "?Close"},
        KeyCase{"?Press", key::kUp, "?Last"}, KeyCase{"?Press", key::kDown, "?Close"},
        // A text box without arrow navigation keeps its arrows.
        KeyCase{"?Notes", key::kDown, "?Notes"}),
    [](const ::testing::TestParamInfo<KeyCase>& i) {
      // Test names may hold only letters, digits and underscores, so the leading "?" is skipped:
      // "?First" gives "First_key" and the key's number. Names must also be unique, so a control
      // and key pair can stand in the table only once.
      std::string name = std::string(i.param.from + 1) + "_key" + std::to_string(i.param.key);
      return name;
    });

TEST_F(FrameTest, EnterOnAButtonPressesIt) {
  Locals l;
  Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver w = ui_.WaitProcedure("keys_test");
  // The focus stays on the button, which is why a second Enter presses it again and the count goes
  // from 1 to 2.
  w.Focus("?Press").Key(key::kEnter);
  EXPECT_EQ(l.presses.load(), 1);
  EXPECT_EQ(w.Focused(), "?Press");
  w.Key(key::kEnter);
  EXPECT_EQ(l.presses.load(), 2);
  w.Focus("?Close").Key(key::kEnter);
  w.WaitClosed();
}

TEST_F(FrameTest, ArrowsInASpinAndAListChangeTheirValue) {
  Locals l;
  Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver w = ui_.WaitProcedure("keys_test");
  w.Focus("?Count").Key(key::kUp);
  EXPECT_EQ(w.Text("?Count"), "4");
  w.Focus("?List").Key(key::kDown);
  EXPECT_EQ(w.SelectedRow("?List"), 2);
  w.Press("?Close");
  w.WaitClosed();
  // The text checked above is what the screen shows; this is the bound variable. It is a plain
  // number written by the window's thread, so it is read only once the window has closed.
  EXPECT_EQ(l.count, 4);
}

TEST_F(FrameTest, EnterInATextBoxMakesANewLine) {
  Locals l;
  Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver w = ui_.WaitProcedure("keys_test");
  w.Focus("?Notes").Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?Notes");
  std::vector<int> delivered;
  // Delivered keys are recorded by control number, so the label is translated first, and keys that
  // went to other controls are passed over.
  for (const auto& k : ui_.DeliveredKeys())
    if (k.control == w.Number("?Notes")) delivered.push_back(k.key);
  // The Enter typed by the user does not reach the text box as it is: the box gets Shift+Enter in
  // its place, followed by a second key.
  EXPECT_EQ(delivered, (std::vector<int>{key::kShiftEnter, key::kShiftShiftKey}));
  w.Press("?Close");
  w.WaitClosed();
}

// ---- The window's place.

std::optional<std::string> IniValue(const std::string& section, const std::string& name) {
  // A missing key gives an empty optional, which equals no string, so the comparisons below also
  // fail when a key was never written.
  return abc::GlobalIniManager().Fetch(section, name);
}

TEST_F(FrameTest, AFirstOpenUsesTheDeclaredPlaceAndTheCloseSavesSixKeys) {
  Locals l;
  const int t = Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver w = ui_.WaitProcedure("keys_test");
  EXPECT_EQ(w.Snapshot().window.rect, (rt::Rect{10, 20, 200, 150}));
  // All four numbers differ from the declared 10, 20, 200, 150, so a saved value cannot be
  // mistaken for the declared one.
  w.Move({30, 40, 220, 160});
  w.Press("?Close");
  // The place is saved on the window's thread, so the INI values are read after that thread has
  // ended.
  ui_.WaitThreadEnd(t);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Maximize", "No"}, {"Minimize", "No"}, {"XPos", "30"}, {"YPos", "40"},
           {"Width", "220"}, {"Height", "160"}})
    EXPECT_EQ(IniValue("keys_test", name), value) << name;

  // The next run opens where the last one closed.
  Start([&] { app::RunProcedure<KeysWindow>(l); });
  WindowDriver again = ui_.WaitProcedure("keys_test");
  EXPECT_EQ(again.Snapshot().window.rect, (rt::Rect{30, 40, 220, 160}));
  again.Press("?Close");
  again.WaitClosed();
}

// ---- Hand-over between windows of one thread.

class ReturnsWindow final : public app::WindowProcedure {
 public:
  explicit ReturnsWindow(std::vector<int>& seenRequests)
      : app::WindowProcedure("returns_test", Declare()), seen_(seenRequests) {}
  abc::Level Init() override {
    const abc::Level level = app::WindowProcedure::Init();
    // Noted after the base's Init, so the list holds the request as a window's own code finds it
    // at that point.
    seen_.push_back(REQUEST);
    return level;
  }
  abc::Level OnAccepted() override {
    // The response is set before the base handles the event. Nothing here closes the window, yet
    // the test's press of ?Ok ends it, so the closing is left to the frame.
    if (window().Control(Field()).label == "?Ok") SetResponse(abc::kResponseCompleted);
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "returns_test", "Devuelve");
    w->Button("?Ok", "&Aceptar");
    w->Button("?Cancel", "&Cancelar");
    return w;
  }
  std::vector<int>& seen_;
};

TEST_F(FrameTest, ACalledWindowTakesTheRequestAndHandsBackItsAnswer) {
  std::vector<int> seen;
  int response = -1;
  int requestAfter = -1;
  std::string context;
  const int t = Start([&] {
    abc::GlobalErrorManager().NoteProcedure("caller");
    // Set once for two calls. The first window takes it, so the second one finds 0.
    GLO::REQUEST.Set(REQUEST_CHANGE);
    app::RunProcedure<ReturnsWindow>(seen);
    response = GLO::RESPONSE.Get();
    requestAfter = GLO::REQUEST.Get();
    context = abc::GlobalErrorManager().CurrentProcedure();
    // A window closed without a response answers cancelled.
    app::RunProcedure<ReturnsWindow>(seen);
    // Packs both answers into one number, the first as tens: completed is 1 and cancelled is 2, so
    // 1 * 10 + 2 gives the 12 expected below.
    response = response * 10 + GLO::RESPONSE.Get();
  });
  WindowDriver w = ui_.WaitProcedure("returns_test");
  EXPECT_EQ(abc::GlobalErrorManager().CurrentProcedure(), "");  // this thread's context is its own
  w.Press("?Ok");
  // Both windows have the same procedure name, so the first must be gone before the next
  // WaitProcedure, which could otherwise find it again.
  w.WaitClosed();
  ui_.WaitProcedure("returns_test").CloseBox();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(seen, (std::vector<int>{REQUEST_CHANGE, 0}));  // the second call passed none
  EXPECT_EQ(response, 12);
  EXPECT_EQ(requestAfter, 0);
  EXPECT_EQ(context, "caller");
}

TEST_F(FrameTest, ANewThreadStartsWithoutARequest) {
  // Set on the test's own thread; the window's thread has its own request and must still see 0.
  GLO::REQUEST.Set(REQUEST_INSERT);
  std::vector<int> seen;
  const int t = Start([&] { app::RunProcedure<ReturnsWindow>(seen); });
  ui_.WaitProcedure("returns_test").CloseBox();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(seen, (std::vector<int>{0}));
}

// ---- Closing the application frame.

class FrameWindow final : public app::WindowProcedure {
 public:
  FrameWindow() : app::WindowProcedure("frame_test", Declare()) { NoWindowEnter(); }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Frame, "frame_test", "Marco");
    w->MenuBar("?Menu");
    return w;
  }
};

// A form on the pharmacy file, kept as simple as the frame allows.
thread_local dictionary::PharmacyRecord recallCopy;

class PharmacyForm final : public app::FormProcedure {
 public:
  PharmacyForm() : app::FormProcedure("pharmacy_test", Declare(), Settings()) { UseFile(dictionary::Relate_datafarm()); }

 private:
  static app::FormSettings Settings() {
    app::FormSettings s;
    s.primary = &dictionary::Relate_datafarm();
    s.restored = &dictionary::Access_datafarm();
    s.recallCopy = &recallCopy;
    s.recallFields = {{1, 2}};
    // Control numbers follow the order of the calls in Declare: the entry is 1, ?OK is 2 and
    // ?CANCEL is 3. A control added before the buttons moves these numbers.
    s.okControl = 2;
    s.cancelControl = 3;
    return s;
  }
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::MdiChild, "pharmacy_test", "Farmacia");
    // Bound straight to the file's record buffer, so typing changes the record that ChangePharmacy
    // loaded, and the stored one stays as it was until the form saves.
    w->Entry("?DAT:NOMBRE", "@s30", rt::Bind(dictionary::DAT.NOMBRE));
    w->Button("?OK", "Aceptar");
    w->Button("?CANCEL", "Cancelar");
    return w;
  }
};

// Loads pharmacy `number` and runs the form on it for a change.
void ChangePharmacy(int number) {
  dictionary::Access_datafarm().Open();
  dictionary::DAT.clear();
  // The fetch finds the record by the number placed in the buffer, so the buffer is cleared and
  // filled first. The request is set last, just before the form that takes it.
  dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
  dictionary::Access_datafarm().TryFetch(1);
  GLO::REQUEST.Set(REQUEST_CHANGE);
  app::RunProcedure<PharmacyForm>();
  dictionary::Access_datafarm().Close();
}

// programEnds tells whether the first click on the frame's close box ends both threads; stored is
// the name in the file once everything has closed.
struct CloseDownCase {
  rt::Button answer;
  bool programEnds;
  const char* stored;
};

class FrameCloseDown : public FrameTest, public ::testing::WithParamInterface<CloseDownCase> {};

TEST_P(FrameCloseDown, ClosingTheFrameLosesNoUnsavedForm) {
  const CloseDownCase c = GetParam();
  AddPharmacy(1, "Vieja");
  const int frameThread = Start([] { app::RunProcedure<FrameWindow>(); });
  WindowDriver frame = ui_.WaitProcedure("frame_test");
  const int formThread = Start([] { ChangePharmacy(1); });
  WindowDriver form = ui_.WaitProcedure("pharmacy_test");
  // Leaves the form with an unsaved change, which is what makes it ask when the frame closes.
  form.Type("?DAT:NOMBRE", "Nueva");

  frame.CloseBox();
  Answer("Save Record", c.answer);
  if (c.programEnds) {
    ui_.WaitThreadEnd(formThread);
    ui_.WaitThreadEnd(frameThread);
  } else {
    // The clerk chose to keep working: the form and the frame both stay.
    frame.WaitUntil([](const rt::WindowSnapshot& s) { return s.window.timer == 0; }, "the frame to give up closing");
    EXPECT_TRUE(form.IsOpen());
    EXPECT_TRUE(frame.IsOpen());
    form.Press("?OK");
    ui_.WaitThreadEnd(formThread);
    // With the form saved and gone, the second click meets no question and the frame ends.
    frame.CloseBox();
    ui_.WaitThreadEnd(frameThread);
  }
  EXPECT_EQ(PharmacyName(1), c.stored);
}

// Yes stores the typed name and No keeps the old one. Cancel also ends with "Nueva", but only
// because the test then presses ?OK itself.
INSTANTIATE_TEST_SUITE_P(Answers, FrameCloseDown,
                         ::testing::Values(CloseDownCase{rt::Button::Yes, true, "Nueva"},
                                           CloseDownCase{rt::Button::No, true, "Vieja"},
                                           CloseDownCase{rt::Button::Cancel, false, "Nueva"}),
                         [](const auto& i) { return std::string(frame_test::ButtonName(i.param.answer)); });

}  // namespace
