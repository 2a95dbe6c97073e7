// One window procedure, written once against the runtime, driven by the same user steps under the
// scripted presenter and under the Qt screen: it must see the same events and end with the same
// values. This is what lets the program's windows be tested without a display.
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/binding.h"
#include "platform/rt/codepage.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/types.h"
#include "platform/view/scripted/scripted.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;

// What the procedure saw and what it was left with.
struct Outcome {
  std::mutex m;
  std::vector<std::string> seen;  // "Accepted ?N_RECETA -12", "answer Yes", ...
  rt::LONG number = 0;
  rt::String<20> name;
  bool saved = false;

  void Note(std::string s) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(std::move(s));
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(m);
    return seen;
  }
};

// A small form: a signed number, a name and an OK button that asks before it saves.
void FormProcedure(Outcome& out) {
  rt::Window w(rt::WindowKind::Dialog, "muestra", "Muestra");
  w.Prompt("?N_RECETA:PROMPT", "Nro. Receta:").At({4, 4, 50, 10});
  const int number = w.Entry("?N_RECETA", "@n-14", rt::Bind(out.number)).At({60, 4, 60, 10});
  w.Prompt("?NAME:PROMPT", "Nombre:").At({4, 18, 50, 10});
  const int name = w.Entry("?NAME", "@s20", rt::Bind(out.name)).At({60, 18, 90, 10});
  const int ok = w.Button("?OK", "&Aceptar").At({60, 34, 50, 14});
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    if (e.kind == EventKind::Accepted && (e.control == number || e.control == name)) {
      out.Note("Accepted " + std::string(e.control == number ? "?N_RECETA " : "?NAME ") +
               (e.control == number ? std::to_string(out.number) : rt::ToUtf8(out.name)));
    } else if (e.kind == EventKind::Accepted && e.control == ok) {
      const rt::Button answer = rt::Message("¿Guardar la receta?|Nro. " + std::to_string(out.number),
                                            "Confirmar", rt::Icon::Question,
                                            rt::Button::Yes | rt::Button::No, rt::Button::Yes);
      out.Note("answer " + std::string(rt::ButtonName(answer)));
      if (answer == rt::Button::Yes) {
        out.saved = true;
        w.Close();
      }
    } else if (e.kind == EventKind::CloseWindow || e.kind == EventKind::CloseDown) {
      w.Close();
    }
  }
}

const std::vector<std::string> kExpected = {
    "Accepted ?N_RECETA -12",
    "Accepted ?NAME P\u00e9rez",
    "answer Yes",
};

TEST_F(QtScreen, AProcedureRunsTheSameUnderBothPresenters) {
  // Scripted: the test driver stands in for the screen while it lives.
  Outcome scripted;
  {
    view::scripted::ScriptedPresenter driver;
    const int thread = driver.Start([&] { FormProcedure(scripted); });
    view::scripted::WindowDriver w = driver.WaitProcedure("muestra");
    w.Enter("?N_RECETA", "-12").Enter("?NAME", "P\u00e9rez").Press("?OK");
    auto box = driver.WaitMessage();
    EXPECT_EQ(box.Caption(), "Confirmar");
    box.Press(rt::Button::Yes);
    driver.WaitThreadEnd(thread);
  }
  EXPECT_EQ(scripted.Seen(), kExpected);
  EXPECT_TRUE(scripted.saved);

  // Qt: the same steps as a person types and clicks them.
  Outcome real;
  const int thread = rt::Start([&] { FormProcedure(real); });
  ASSERT_NE(thread, 0);
  rt::WindowId id = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (rt::WindowId open : rt::OpenWindows())
      if (auto s = rt::Snapshot(open); s && s->window.procedure == "muestra") id = open;
    return id != 0;
  }));
  auto* number = Widget<QLineEdit>(id, 2);
  auto* name = Widget<QLineEdit>(id, 4);
  auto* ok = Widget<QPushButton>(id, 5);
  ASSERT_TRUE(number && name && ok);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == number; }));
  QTest::keyClicks(number, "-12");
  QTest::keyClick(number, Qt::Key_Tab);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == name; }));
  // QTest types only ASCII; a non-ASCII letter goes in as the key event a keyboard layout makes.
  QTest::keyClicks(name, "P");
  QKeyEvent eacute(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u00e9"));
  QApplication::sendEvent(name, &eacute);
  QTest::keyClicks(name, "rez");
  QTest::keyClick(name, Qt::Key_Tab);
  ASSERT_TRUE(WaitUntil([&] { return real.Seen().size() == 2; }));
  QTest::mouseClick(ok, Qt::LeftButton);
  auto* box = WaitDialog<QMessageBox>("brulvekMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Confirmar");
  for (QAbstractButton* b : box->buttons())
    if (b->property("brulvekButton").toUInt() == static_cast<unsigned>(rt::Button::Yes)) b->click();
  ASSERT_TRUE(WaitUntil([&] { return !rt::IsRunning(thread); }));

  EXPECT_EQ(real.Seen(), scripted.Seen());
  EXPECT_EQ(real.number, scripted.number);
  EXPECT_EQ(real.name, scripted.name);
  EXPECT_EQ(real.saved, scripted.saved);
}

}  // namespace
