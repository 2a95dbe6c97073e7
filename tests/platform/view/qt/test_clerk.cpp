// The screen as a pharmacy clerk expects it: lists that tell how many rows they show, answer a
// double click on a heading divider and a right click with their popup menu, and never scroll
// by themselves; read-only entries that look it; numbers at the right; one font everywhere;
// message boxes over the window that asked; the calendar in Spanish; printing that leaves the
// screen alive; the focus visible on buttons.
#include <QCalendarWidget>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "platform/rt/binding.h"
#include "platform/rt/keys.h"
#include "platform/rt/messagebox.h"
#include "platform/view/qt/controls.h"
#include "platform/view/qt/style.h"
#include "qt_support.h"
#include "support/temp_folder.h"

namespace {

using namespace qt_support;
using rt::EventKind;

// Controls are numbered from 1 in the order they are declared. ListSpec declares the list first
// and the button second, so a control put before the list would shift both this number and the 2
// the handlers test for.
constexpr int kList = 1;

// The two cells follow the order of the two columns in ListSpec: row 3 is "Farmacia 3" and "30".
std::vector<rt::ListRow> Rows(int n) {
  std::vector<rt::ListRow> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({{"Farmacia " + std::to_string(i), std::to_string(i * 10)}});
  return rows;
}

// A list of `rows` rows, 80 units high, with a popup menu; the left double click alerted when
// `alertDouble`.
ProcSpec ListSpec(int rows, bool alertDouble) {
  ProcSpec spec;
  spec.procedure = "lista";
  spec.declare = [rows, alertDouble](rt::Window& w) {
    w.SetWindowFont({"Arial", 9, false, false});
    w.SetWindowRect({0, 0, 200, 110});
    w.List("?LIST").At({4, 4, 190, 80}).Column({"Razón Social", "@s30", 100}).Column({"Nº", "@n4", 40});
    w.Button("?OK", "&Aceptar").At({4, 90, 50, 14});
    w.SetRows(kList, Rows(rows));
    // The third item is declared disabled so that the popup test can see the flag reach the menu.
    w.SetPopup(kList, {{"&Agregar", true}, {"&Cambiar", true}, {"&Borrar", false}});
    if (alertDouble) w.SetAlert(kList, 252, rt::key::kMouseLeftDouble);
  };
  return spec;
}

// Works for windows whose first control is a list, as ListSpec makes them.
class QtClerk : public QtScreen {
 protected:
  view::qt::ListControl* List(rt::WindowId id) { return Widget<view::qt::ListControl>(id, kList); }
};

TEST_F(QtClerk, AListReportsTheRowsItShowsAndAgainWhenItsHeightChanges) {
  ProcSpec spec = ListSpec(3, false);
  spec.handle = [](rt::Window& w, const rt::Event& e) -> std::string {
    // The button halves the list's height from 80 to 40 units, which must bring a second, smaller
    // row count.
    if (e.kind == EventKind::Accepted && e.control == 2) w.SetRect(kList, {4, 4, 190, 40});
    return {};
  };
  Proc proc(log_, spec);
  view::qt::ListControl* list = List(proc.id());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(log_.WaitFor(EventKind::Sized, kList));
  Settle();
  // The log keeps what it has recorded, so this finds the report already waited for above,
  // provided its value agrees with the list after the layout has settled. An early count taken
  // before the final layout would not match.
  const auto first = log_.WaitFor([&](const Logged& e) { return e.kind == EventKind::Sized && e.control == kList && e.value == list->ShownRows(); });
  ASSERT_TRUE(first) << "the last report is what the list shows";
  EXPECT_EQ(log_.Count(EventKind::Sized, kList), 1) << "one report for the opening";
  EXPECT_GE(first->value, 4);  // 80 units hold more than the 3 rows it has
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 2), Qt::LeftButton);
  // Waiting for just another Sized would find the opening report again, so the condition asks for
  // a value that differs from it.
  const auto second = log_.WaitFor([&](const Logged& e) {
    return e.kind == EventKind::Sized && e.control == kList && e.value != first->value;
  });
  ASSERT_TRUE(second);
  EXPECT_LT(second->value, first->value);
  EXPECT_EQ(second->value, list->ShownRows());
}

TEST_F(QtClerk, ADoubleClickOnAHeadingDividerNamesTheColumn) {
  struct Case {
    const char* what;
    bool alerted;
    bool onDivider;
    int expectedColumn;  // 0: no event
  } cases[] = {
      {"alerted, on the divider of column 1", true, true, 1},
      {"alerted, inside the heading", true, false, 0},
      {"not alerted", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A log for each case lets the counts below start from zero. It is declared before the
    // procedure that writes to it, so it is destroyed after it.
    EventLog log;
    Proc proc(log, ListSpec(3, c.alerted));
    view::qt::ListControl* list = List(proc.id());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QHeaderView* header = list->view()->header();
    const int width = header->sectionSize(0);
    // The divider is hit on the last pixel of the first section: at position 0 and width 100 that
    // is x = 99. The other case clicks at 50, well away from the divider.
    const int x = c.onDivider ? header->sectionViewportPosition(0) + width - 1 : width / 2;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    // Two of the cases expect no event at all, so there is nothing to wait for; events still on
    // their way get time to arrive before the counts are read.
    Settle();
    // Qt's usual answer to a double click on a resizable divider is to fit the column to its
    // contents, which would change this width.
    EXPECT_EQ(header->sectionSize(0), width) << "the width is the model's";
    const int alerts = log.Count(EventKind::AlertKey, kList);
    EXPECT_EQ(log.Count(EventKind::Accepted, kList), 0) << "a heading is no row";
    if (c.expectedColumn == 0) {
      EXPECT_EQ(alerts, 0);
    } else {
      const auto e = log.WaitFor(EventKind::AlertKey, kList);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->key, rt::key::kMouseLeftDouble);
      // Columns are counted from 1 in the event, while the header's first section is 0.
      EXPECT_EQ(e->value, c.expectedColumn);
    }
    // The window has to be gone and its procedure finished before the next case opens the same one
    // again.
    rt::CloseDownAll();
    WaitUntil([&] { return proc.Ended(); });
  }
}

TEST_F(QtClerk, ARightClickShowsThePopupMenuOnTheRowUnderTheMouse) {
  Proc proc(log_, ListSpec(3, false));
  view::qt::ListControl* list = List(proc.id());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  QTreeView* tree = list->view();
  // Qt counts rows from 0, so index 1 is the second row.
  const QRect row2 = tree->visualRect(list->model()->index(1, 0));
  QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, row2.center());
  QMenu* menu = WaitDialog<QMenu>("brulvekPopup");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "&Agregar");
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
  EXPECT_EQ(menu->font().family(), view::qt::ApplicationFont().family());
  // Triggering an action from code does not dismiss its menu, so the menu is closed separately
  // afterwards.
  menu->actions()[1]->trigger();
  menu->close();
  const auto chosen = log_.WaitFor([](const Logged& e) { return e.kind == EventKind::Accepted && e.control == kList; });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->value, 2);
  const auto row = log_.WaitFor(EventKind::NewSelection, kList);
  ASSERT_TRUE(row) << "the row under the mouse is highlighted first";
}

TEST_F(QtClerk, AHighlightTheProgramSetsNeverScrollsTheList) {
  ProcSpec spec = ListSpec(40, false);
  spec.handle = [](rt::Window& w, const rt::Event& e) -> std::string {
    if (e.kind == EventKind::Accepted && e.control == 2) w.SetSelectedRow(kList, 35);
    return {};
  };
  Proc proc(log_, spec);
  view::qt::ListControl* list = List(proc.id());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 2), Qt::LeftButton);
  // Row 35 of the program is row 34 in Qt. Waiting for it proves that the highlight has arrived,
  // so the unmoved scroll bar below cannot be explained by a change not yet shown.
  ASSERT_TRUE(WaitUntil([&] { return list->view()->currentIndex().row() == 34; }));
  Settle();
  // Qt views normally scroll to a new current row, and 40 rows do not fit in the list's 80 units.
  // A value of 0 means the top row is still at the top; the settling before it gives a delayed
  // scroll the time to happen.
  EXPECT_EQ(list->view()->verticalScrollBar()->value(), 0);
}

TEST_F(QtClerk, ReadOnlyEntriesLookReadOnlyAndNumbersStandRight) {
  // The window binds to these variables and reads them while its procedure runs. The lambda holds
  // shared copies of the pointers, so the variables live as long as the spec that carries it.
  auto number = std::make_shared<rt::LONG>(1250);
  auto name = std::make_shared<rt::String<20>>("Central");
  ProcSpec spec;
  spec.declare = [number, name](rt::Window& w) {
    w.Entry("?NAME", "@s20", rt::Bind(*name)).At({10, 10, 80, 12});
    w.Entry("?SHOWN", "@s20", rt::Bind(*name)).ReadOnly().At({10, 26, 80, 12});
    w.StringControl("?TOTAL", "").Picture("@n-10").Bind(rt::Bind(*number)).At({10, 42, 80, 10});
    w.StringControl("?TITLE", "").Picture("@s10").Bind(rt::Bind(*name)).At({10, 54, 80, 10});
  };
  Proc proc(log_, spec);
  auto* editable = Widget<QLineEdit>(proc.id(), 1);
  auto* readOnly = Widget<QLineEdit>(proc.id(), 2);
  ASSERT_NE(editable, nullptr);
  ASSERT_NE(readOnly, nullptr);
  EXPECT_TRUE(readOnly->isReadOnly());
  // A read-only entry takes the window's own background as its field colour; the editable one must
  // keep a different one, or the two could not be told apart.
  EXPECT_EQ(readOnly->palette().color(QPalette::Base), readOnly->palette().color(QPalette::Window));
  EXPECT_NE(editable->palette().color(QPalette::Base), editable->palette().color(QPalette::Window));
  // Both labels are declared alike apart from picture and variable: the numeric @n-10 puts its
  // text at the right and the string picture @s10 at the left. The test masks one flag because an
  // alignment also carries vertical bits.
  EXPECT_TRUE(Widget<QLabel>(proc.id(), 3)->alignment() & Qt::AlignRight);
  EXPECT_TRUE(Widget<QLabel>(proc.id(), 4)->alignment() & Qt::AlignLeft);
}

TEST_F(QtClerk, AMessageBoxStandsOverTheWindowThatAsked) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    w.SetWindowRect({200, 150, 180, 90});
    w.Button("?ASK", "&Preguntar").At({10, 10, 60, 14});
  };
  spec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
    // The call returns when the box is answered, so the procedure stays inside this handler while
    // the test looks at the box.
    if (e.kind == EventKind::Accepted && e.control == 1) rt::Message("Deberá agregar los Datos de la Farmacia");
    return {};
  };
  Proc proc(log_, spec);
  QWidget* top = ui().WindowWidget(proc.id());
  ASSERT_NE(top, nullptr);
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  auto* box = WaitDialog<QMessageBox>("brulvekMessage");
  ASSERT_NE(box, nullptr);
  const QPoint asked = top->frameGeometry().center();
  const QPoint shown = box->frameGeometry().center();
  // manhattanLength adds the horizontal and vertical distances, so centres 5 pixels apart across
  // and 3 down just pass with 8.
  EXPECT_LE((asked - shown).manhattanLength(), 8) << "box at " << shown.x() << "," << shown.y() << ", window at "
                                                   << asked.x() << "," << asked.y();
  EXPECT_EQ(box->font().family(), view::qt::ApplicationFont().family());
  EXPECT_EQ(box->font().pointSize(), 9);
  // The box must be answered, whichever button it offers, or the procedure would stay in
  // rt::Message and its window could not end.
  box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons().front()->click();
}

TEST_F(QtClerk, TheDatePickerSpeaksSpanish) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) { w.Button("?CAL", "&Fecha").At({10, 10, 60, 14}); };
  spec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
    if (e.kind == EventKind::Accepted && e.control == 1) rt::PickDate("Fecha", 0);
    return {};
  };
  Proc proc(log_, spec);
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  QWidget* dialog = WaitDialog<QWidget>("brulvekDatePicker");
  ASSERT_NE(dialog, nullptr);
  auto* calendar = dialog->findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->locale().language(), QLocale::Spanish);
  EXPECT_EQ(calendar->locale().monthName(1), QStringLiteral("enero"));
  // Closing the dialog lets rt::PickDate return, so the procedure can go on to its end.
  dialog->close();
}

TEST_F(QtClerk, PrintingLeavesTheScreenAliveBetweenPages) {
  // Declared first and so destroyed last: the pages and the PDF remain in place until the
  // procedure that prints them is gone.
  testsupport::TempFolder here;
  std::vector<std::string> pages;
  for (int i = 1; i <= 12; ++i) {
    const auto file = here.path() / ("p" + std::to_string(i) + ".svg");
    // The view box maps 8500 by 11000 units onto 8.5 by 11 inches, which makes 1000 units an inch:
    // the text starts 1 inch from the left with its baseline 1.4 inches down. The stream is a
    // temporary, so the file is closed at the end of this statement, before its name joins the
    // list.
    std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8.5in\" height=\"11in\" "
                           "viewBox=\"0 0 8500 11000\"><text x=\"1000\" y=\"1400\" font-size=\"220\">Página "
                        << i << "</text></svg>";
    pages.push_back(file.string());
  }
  // This has to be set before the button is pressed, so that the job writes a PDF and needs no
  // printer.
  ui().SetPrintToFile(QString::fromStdString((here.path() / "out.pdf").string()));
  ProcSpec spec;
  spec.declare = [](rt::Window& w) { w.Button("?PRINT", "&Imprimir").At({10, 10, 60, 14}); };
  spec.handle = [pages](rt::Window&, const rt::Event& e) -> std::string {
    // The returned text becomes the note of the logged event. The test can therefore tell a
    // finished job from a failed one, and finds the entry only after printing has returned.
    if (e.kind == EventKind::Accepted && e.control == 1) return rt::PrintPages("Listado", pages, false) ? "1" : "0";
    return {};
  };
  Proc proc(log_, spec);
  // A timer of the GUI thread counts the turns of its event loop while the job runs.
  int turns = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
  // A timer of 0 ms fires whenever the event loop has handled what was pending, so it counts turns
  // and not time. If printing held the GUI thread throughout, the count would stand still.
  tick.start(0);
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  const auto answer = log_.WaitFor(EventKind::Accepted, 1, 20000ms);
  tick.stop();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->note, "1");
  // Twelve pages ask for at least twelve turns, about one for each page.
  EXPECT_GE(turns, static_cast<int>(pages.size())) << "the GUI thread ran between the pages";
}

TEST_F(QtClerk, ContainersLieBeneathWhatTheyHoldWhateverTheOrder) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    w.SetWindowRect({0, 0, 200, 120});
    w.List("?LIST").At({8, 22, 180, 60}).Column({"Razón Social", "@s30", 100});  // before its sheet
    const int sheet = w.Sheet("?SHEET").At({4, 4, 192, 90});
    w.TabPage("?TAB", "Por Nº de Farmacia", sheet);
    w.Group("?GROUP", "Datos").Boxed().At({4, 96, 192, 22});
    w.Button("?INSIDE", "&Ver").At({10, 102, 40, 12});  // after its group
  };
  Proc proc(log_, spec);
  view::qt::WindowView* view = View(proc.id());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->top()));
  // By order of declaration the list is 1, the sheet 2, the tab 3, the group 4 and the button 5.
  // The two tested here are the held ones, one declared before its container and one after.
  for (int c : {1, 5}) {
    QWidget* w = view->widget(c);
    ASSERT_NE(w, nullptr);
    // childAt gives the innermost visible child at that point. Over a list this may be an inner
    // part such as its viewport, hence the test for an ancestor beside the test for the widget
    // itself.
    QWidget* top = view->client()->childAt(w->geometry().center());
    EXPECT_TRUE(top == w || w->isAncestorOf(top)) << view->control(c)->label << " is covered";
  }
}

TEST_F(QtClerk, AFormWithoutAPlaceOpensOverTheBrowseItCameFrom) {
  ProcSpec frameSpec;
  frameSpec.kind = rt::WindowKind::Frame;
  frameSpec.procedure = "Principal";
  frameSpec.declare = [](rt::Window& w) { w.SetWindowRect({0, 0, 480, 300}); };
  Proc frame(log_, frameSpec);
  // The browse is an MDI child and needs the frame on the screen first.
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));

  ProcSpec browseSpec;
  browseSpec.kind = rt::WindowKind::MdiChild;
  browseSpec.procedure = "update_farmacia";
  browseSpec.declare = [](rt::Window& w) {
    w.SetWindowRect({0, 0, 300, 190});
    w.Button("?CHANGE", "&Cargar Datos ").At({8, 160, 80, 18});
  };
  browseSpec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
    if (e.kind != EventKind::Accepted || e.control != 1) return {};
    // The form runs its own Accept loop inside the browse's handler, on the same thread. The
    // browse handles no further event until the form closes, as when one procedure calls another.
    rt::Window form(rt::WindowKind::MdiChild, "datafarm:Ficha", "Datos de la Farmacia");
    form.SetWindowRect({0, 0, 240, 110});
    form.Button("?CANCEL", "Cancelar").At({132, 84, 60, 18});
    form.Open();
    rt::Event f;
    while (form.Accept(f))
      if (f.kind == EventKind::Accepted || f.kind == EventKind::CloseWindow || f.kind == EventKind::CloseDown) form.Close();
    return {};
  };
  Proc browse(log_, browseSpec);
  QWidget* outer = ui().WindowWidget(browse.id());
  ASSERT_NE(outer, nullptr);
  QTest::mouseClick(Widget<QPushButton>(browse.id(), 1), Qt::LeftButton);
  QWidget* inner = nullptr;
  // The form is opened by the handler and not through a Proc, so its id is unknown here and it is
  // looked up by its procedure name. It must also be visible, since its place is not final before
  // that.
  ASSERT_TRUE(WaitUntil([&] {
    for (rt::WindowId id : ui().Windows())
      if (auto s = rt::Snapshot(id); s && s->window.procedure == "datafarm:Ficha") inner = ui().WindowWidget(id);
    return inner && inner->isVisible();
  }));
  Settle();
  EXPECT_LE((inner->geometry().center() - outer->geometry().center()).manhattanLength(), 4);
}

TEST_F(QtClerk, AFocusedButtonShowsItsFocus) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    w.Button("?ONE", "&Uno").At({10, 10, 60, 16});
    w.Button("?TWO", "&Dos").At({10, 30, 60, 16});
  };
  Proc proc(log_, spec);
  auto* one = Widget<QPushButton>(proc.id(), 1);
  auto* two = Widget<QPushButton>(proc.id(), 2);
  ASSERT_NE(one, nullptr);
  // A widget has the focus only while its window is the active one, so without this wait hasFocus
  // could stay false.
  ASSERT_TRUE(QTest::qWaitForWindowActive(one->window()));
  ASSERT_TRUE(WaitUntil([&] { return one->hasFocus(); }));
  const QImage focused = one->grab().toImage();
  two->setFocus(Qt::OtherFocusReason);  // not by the keyboard: Qt alone would draw no frame
  ASSERT_TRUE(WaitUntil([&] { return !one->hasFocus(); }));
  const QImage unfocused = one->grab().toImage();
  // The same button is pictured twice with nothing but the focus changed, so a difference in the
  // pixels is the focus mark itself.
  EXPECT_NE(focused, unfocused);
}

}  // namespace
