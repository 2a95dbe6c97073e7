// Control kinds on the Qt screen: lists, sheets and tabs, and properties the program changes.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "platform/rt/binding.h"
#include "platform/rt/keys.h"
#include "platform/view/qt/controls.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;
using view::qt::ListControl;

// The cells follow the three columns of ListSpec: row 3 is "3", "Receta 3" and "30.50".
std::vector<rt::ListRow> Rows(int n) {
  std::vector<rt::ListRow> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back(rt::ListRow{{std::to_string(i), "Receta " + std::to_string(i), std::to_string(i * 10) + ".50"}});
  return rows;
}

// Control numbers are filled in by the declaration and read by the test, which runs on another
// thread than the procedure, hence the atomics. The lambdas of the spec share ownership, so the
// state outlives whichever side ends first.
struct ListState {
  std::atomic<int> list{0}, other{0};
};

ProcSpec ListSpec(std::shared_ptr<ListState> st) {
  ProcSpec spec;
  spec.procedure = "expfarmacia";
  spec.caption = "Carga de Recetarios de Farmacia B.R.U.L.Ve.K.";
  spec.declare = [st](rt::Window& w) {
    const int list = w.List("?BROWSE:6").At({4, 4, 200, 90});
    // The first alignment is that of the cells and the second that of the heading. The first of
    // the two closing flags lets the user resize the column: it is true here and false for the
    // next column, which the header's Interactive and Fixed modes show later.
    w.AddColumn(list, rt::ListColumn{"N\u00ba Receta", "@n-14", 56, rt::Align::Left, rt::Align::Left, true, true});
    w.AddColumn(list, rt::ListColumn{"Diagnostico", "@s50", 80, rt::Align::Left, rt::Align::Left, false, true});
    w.AddColumn(list, rt::ListColumn{"Importe", "@n$-15.2", 50, rt::Align::Right, rt::Align::Left, true, false});
    // The list holds one page of the file, not all of it. The highlight is a row within that page,
    // while the thumb is set separately to say where the page lies in the file.
    w.SetRows(list, Rows(5));
    w.SetSelectedRow(list, 2);
    w.SetScrollThumb(list, 40);
    st->other = w.Button("?CLOSE", "&Salir").At({4, 100, 50, 14});
    st->list = list;
  };
  spec.handle = [st](rt::Window& w, const rt::Event& e) -> std::string {
    // The row is read from the window's model while the event is handled, so the note shows what
    // the program would see, not what the widget displays.
    if (e.control == st->list && e.kind == EventKind::NewSelection)
      return std::to_string(w.Control(st->list).selectedRow);
    if (e.control == st->list && e.kind == EventKind::PageDown) {
      // The browse reads the next page and moves the thumb.
      auto rows = Rows(5);
      // The prefix makes the new page recognisable: its first cell is "p2-1" where the old one had
      // "1".
      for (auto& r : rows) r.cells[0] = "p2-" + r.cells[0];
      w.SetRows(st->list, rows);
      w.SetSelectedRow(st->list, 1);
      w.SetScrollThumb(st->list, 70);
    }
    return {};
  };
  return spec;
}

TEST_F(QtScreen, ListShowsTheModelsRowsAndReportsTheHighlightedRow) {
  auto st = std::make_shared<ListState>();
  Proc proc(log_, ListSpec(st));
  const rt::WindowId id = proc.id();
  auto* list = Widget<ListControl>(id, st->list);
  ASSERT_NE(list, nullptr);
  QTreeView* view = list->view();
  auto* model = view->model();

  ASSERT_EQ(model->rowCount(), 5);
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("N\u00ba Receta"));
  EXPECT_EQ(model->index(3, 1).data().toString(), "Receta 4");
  // The role's value may carry vertical flags too, so it is masked down to the horizontal part
  // before comparing.
  EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  EXPECT_EQ(view->header()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(view->header()->sectionResizeMode(1), QHeaderView::Fixed);
  EXPECT_EQ(view->currentIndex().row(), 1);  // the model's highlighted row 2
  EXPECT_EQ(list->bar()->value(), 40);

  // A click on row 4 highlights it in the model.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  // visualRect gives a place in the viewport, which is why the click goes there and not to the
  // tree. It needs a laid-out view, so the window must be exposed first. Index 3 is the fourth
  // row, and the note must read 4.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(3, 0)).center());
  const auto chosen = log_.WaitFor(EventKind::NewSelection, st->list);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->note, "4");

  // Page Down belongs to the browse: it scrolls the file, and the new page shows.
  QTest::keyClick(view, Qt::Key_PageDown);
  ASSERT_TRUE(log_.WaitFor(EventKind::PageDown, st->list).has_value());
  // The handler changes the model on its own thread and the screen follows later, so the new page
  // is polled for and not read at once.
  EXPECT_TRUE(WaitUntil([&] { return model->index(0, 0).data().toString() == "p2-1"; }));
  EXPECT_TRUE(WaitUntil([&] { return list->bar()->value() == 70 && view->currentIndex().row() == 0; }));

  // A double click on a row is the list's Accepted.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(2, 0)).center());
  EXPECT_TRUE(log_.WaitFor(EventKind::Accepted, st->list).has_value());

  // The scroll bar is the model's thumb over the whole file.
  list->bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(log_.WaitFor(EventKind::ScrollDown, st->list).has_value());
}

// The strings a and c back the entries on the first and third tabs; the middle tab holds no
// control.
struct SheetState {
  std::atomic<int> sheet{0}, tab1{0}, tab2{0}, tab3{0}, entry1{0}, entry3{0};
  std::string a, c;
};

TEST_F(QtScreen, SheetShowsTheSelectedTabsControlsAndHidesHiddenTabs) {
  auto st = std::make_shared<SheetState>();
  ProcSpec spec;
  spec.declare = [st](rt::Window& w) {
    const int sheet = w.Sheet("?CURRENTTAB").At({2, 2, 180, 60});
    st->tab1 = w.TabPage("?TAB1", "Por N\u00ba de Recetario", sheet);
    // The hidden tab lies between the other two, so that a tab wrongly left out would shift the
    // index of the third.
    st->tab2 = w.TabPage("?TAB2", "", sheet).Hide().Disable();
    st->tab3 = w.TabPage("?TAB3", "Por M\u00e9dicos", sheet);
    st->entry1 = w.Entry("?E1", "@s10", rt::Bind(st->a)).Parent(st->tab1).At({10, 20, 60, 10});
    // Both entries take the same rectangle, which works because the sheet shows the controls of
    // one tab at a time.
    st->entry3 = w.Entry("?E3", "@s10", rt::Bind(st->c)).Parent(st->tab3).At({10, 20, 60, 10});
    st->sheet = sheet;
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* sheet = Widget<QTabWidget>(id, st->sheet);
  auto* e1 = Widget<QLineEdit>(id, st->entry1);
  auto* e3 = Widget<QLineEdit>(id, st->entry3);
  ASSERT_TRUE(sheet && e1 && e3);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->window()));

  // A hidden tab still counts and keeps its index: the sheet has three, and the tab the user sees
  // second is index 2.
  EXPECT_EQ(sheet->count(), 3);
  EXPECT_TRUE(sheet->isTabVisible(0));
  EXPECT_FALSE(sheet->isTabVisible(1));
  EXPECT_FALSE(sheet->isTabEnabled(1));
  EXPECT_EQ(sheet->currentIndex(), 0);
  EXPECT_TRUE(e1->isVisible());
  EXPECT_FALSE(e3->isVisible());

  // The user picks the third tab: the model selects it and its controls show.
  QTabBar* bar = sheet->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  const auto chosen = log_.WaitFor(EventKind::NewSelection, st->sheet);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(WaitUntil([&] { return e3->isVisible() && !e1->isVisible(); }));
  // The first entry vanishes with its tab, so the focus has to move to a control that can still
  // take typing.
  EXPECT_TRUE(WaitUntil([&] { return Focused(id) == e3; }));  // the focus left the hidden tab
}

// The numbers are atomic because two threads use them. The bound variables value and flag are
// plain: the test never reads them directly, and learns the flag through the note of the check
// box's event.
struct PropsState {
  std::atomic<int> prompt{0}, entry{0}, text{0}, go{0}, other{0}, check{0}, group{0}, progress{0}, image{0};
  std::string value = "abc";
  rt::LONG flag = 0;
};

TEST_F(QtScreen, PropertiesTheProgramChangesShowAtOnce) {
  auto st = std::make_shared<PropsState>();
  ProcSpec spec;
  spec.declare = [st](rt::Window& w) {
    st->group = w.Group("?GROUP1", "Medicamentos").Boxed().At({2, 2, 150, 90});
    st->prompt = w.Prompt("?PROMPT1", "&Dato:").At({6, 14, 30, 10});
    st->entry = w.Entry("?ENTRY", "@s10", rt::Bind(st->value)).At({40, 14, 60, 10});
    st->text = w.StringControl("?STRING1", "antes").At({6, 28, 80, 10});
    st->check = w.Check("?CHECK", "&Marcar", rt::Bind(st->flag)).At({6, 42, 80, 10});
    st->progress = w.Progress("?PROGRESS:THERMOMETER", 0, 100).At({6, 56, 100, 8});
    st->image = w.ImageControl("?IMAGE1", "logo.gif").At({110, 14, 30, 30});
    st->go = w.Button("?GO", "&Cambiar").Icon("c.ico").Tip("Cambia todo").At({6, 70, 50, 14});
    st->other = w.Button("?OTHER", "&Otro").At({60, 70, 50, 14});
  };
  spec.handle = [st](rt::Window& w, const rt::Event& e) -> std::string {
    if (e.kind == EventKind::Accepted && e.control == st->go) {
      w.SetColor(st->entry, rt::kRed);
      w.Hide(st->prompt);
      w.Disable(st->other);
      w.SetText(st->text, "despu\u00e9s");
      w.SetProgress(st->progress, 50);
      // Setting the check must change the bound variable as well as the widget, because the later
      // click flips whatever the variable holds.
      w.SetChecked(st->check, true);
    }
    if (e.kind == EventKind::Accepted && e.control == st->check) return std::to_string(st->flag);
    return {};
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* group = Widget<QGroupBox>(id, st->group);
  auto* prompt = Widget<QLabel>(id, st->prompt);
  auto* entry = Widget<QLineEdit>(id, st->entry);
  auto* text = Widget<QLabel>(id, st->text);
  auto* check = Widget<QCheckBox>(id, st->check);
  auto* progress = Widget<QProgressBar>(id, st->progress);
  auto* image = Widget<QLabel>(id, st->image);
  auto* go = Widget<QPushButton>(id, st->go);
  auto* other = Widget<QPushButton>(id, st->other);
  ASSERT_TRUE(group && prompt && entry && text && check && progress && image && go && other);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(go->window()));

  EXPECT_EQ(group->title(), "Medicamentos");
  EXPECT_EQ(entry->text(), "abc");
  EXPECT_EQ(prompt->buddy(), entry);  // Alt+D goes to the entry
  EXPECT_FALSE(go->icon().isNull());
  EXPECT_EQ(go->toolTip(), "Cambia todo");
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_TRUE(prompt->isVisible());

  QTest::mouseClick(go, Qt::LeftButton);
  // The log entry carries the handler's return value, so once it is there the handler has made its
  // changes. The waits that follow give the screen time to show them.
  ASSERT_TRUE(log_.WaitFor(EventKind::Accepted, st->go).has_value());
  EXPECT_TRUE(WaitUntil([&] { return !prompt->isVisible(); }));
  EXPECT_TRUE(WaitUntil([&] { return !other->isEnabled(); }));
  EXPECT_EQ(text->text(), QString::fromUtf8("despu\u00e9s"));
  EXPECT_EQ(entry->palette().color(QPalette::Text), QColor(255, 0, 0));
  // The comparison is by proportion, 50 in a range of 0 to 100 being half, so it does not depend
  // on the scale the widget uses inside.
  EXPECT_EQ(progress->value() * 2, progress->maximum());
  EXPECT_TRUE(check->isChecked());

  // A click on the check box flips its variable in the model.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  const auto flipped = log_.WaitFor(EventKind::Accepted, st->check);
  ASSERT_TRUE(flipped.has_value());
  // The flag starts at 0, the button's handler sets it to 1 and this click brings it back to 0.
  // Had the handler changed just the picture, the click would have given 1.
  EXPECT_EQ(flipped->note, "0");
  EXPECT_TRUE(WaitUntil([&] { return !check->isChecked(); }));
}

TEST_F(QtScreen, SpinStepsItsTextWithinTheRange) {
  struct State {
    std::string month = "11";
    std::atomic<int> spin{0};
  };
  auto st = std::make_shared<State>();
  ProcSpec spec;
  spec.procedure = "listXmes";
  spec.declare = [st](rt::Window& w) {
    // The variable is a string, yet the range is numeric: the spin steps the number its text
    // stands for, between 1 and 12.
    st->spin = w.Spin("?GLO:MES", "@s20", rt::Bind(st->month), 1, 12).At({30, 4, 40, 10});
    w.Button("?OKBUTTON", "&Aceptar").At({30, 20, 40, 14});
  };
  spec.handle = [st](rt::Window&, const rt::Event& e) -> std::string {
    return e.kind == EventKind::Accepted && e.control == st->spin ? st->month : std::string();
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* spin = Widget<view::qt::TextSpin>(id, st->spin);
  ASSERT_NE(spin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == spin; }));
  EXPECT_EQ(spin->text(), "11");
  QTest::keyClick(spin, Qt::Key_Up);
  // The first key takes 11 to 12; this one would make 13 and must leave 12, without wrapping round
  // to 1.
  QTest::keyClick(spin, Qt::Key_Up);  // stops at the top of the range
  EXPECT_EQ(spin->text(), "12");
  // Leaving the field is what hands its text to the program, so the bound string is checked in the
  // event that follows and not after the arrow keys.
  QTest::keyClick(spin, Qt::Key_Tab);
  const auto taken = log_.WaitFor(EventKind::Accepted, st->spin);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->note, "12");
}

TEST_F(QtScreen, WindowTakesItsSizeInDialogUnitsAndReportsTheUsersResize) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    w.SetWindowFont(rt::Font{"Arial", 9, false, false});
    w.SetWindowRect(rt::Rect{0, 0, 200, 100});
    w.SetResizable(true);
    w.Button("?OK", "&Aceptar").At({4, 4, 50, 14});
  };
  spec.handle = [](rt::Window& w, const rt::Event& e) -> std::string {
    if (e.kind == EventKind::Sized)
      return std::to_string(w.Props().rect.width) + "x" + std::to_string(w.Props().rect.height);
    return {};
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  ASSERT_NE(v, nullptr);
  // The ratio between units and pixels depends on the font, so it is taken from the client area's
  // own font and not from a fixed number.
  const view::qt::Dlu dlu = view::qt::Dlu::ForFont(v->client()->font());
  EXPECT_EQ(v->client()->size(), QSize(dlu.ToPxX(200), dlu.ToPxY(100)));

  QWidget* top = v->top();
  // The growth is added to the whole window, so whatever surrounds the client area keeps its size
  // and the client takes the full difference: 200 + 20 by 100 + 10 units, reported back as
  // 220x110.
  top->resize(top->size() + QSize(dlu.ToPxX(20), dlu.ToPxY(10)));
  const auto sized = log_.WaitFor(EventKind::Sized);
  ASSERT_TRUE(sized.has_value());
  EXPECT_EQ(sized->note, "220x110");
}

}  // namespace
