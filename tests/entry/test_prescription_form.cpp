// The prescription form and the medicine-line form, case by case.
#include <gtest/gtest.h>

#include <atomic>

#include "entry/prescription_test_support.h"
#include "platform/rt/daynum.h"
#include "platform/rt/keys.h"

namespace {

using prescription_test::NewLine;
using prescription_test::PrescriptionTest;
using view::scripted::WindowDriver;

// ---- The entry month ---------------------------------------------------------------------------

struct MonthCase {
  // Together with year this drives one run of the entry-month test; a field left alone keeps
  // whatever cargames shows by itself.
  const char* month;  // typed into cargames; nullptr: left as it is
  const char* year;
  // Also selects the flag value expected once cargames has closed: 1 when the form follows, 2 when
  // it does not.
  bool formOpens;
};

class EntryMonth : public PrescriptionTest, public ::testing::WithParamInterface<MonthCase> {};

// Presses insert, fills cargames as the row says and accepts it. Month and year are both needed: a
// lone "5" or a lone "2024" brings no form.
TEST_P(EntryMonth, TheFormForANewPrescriptionOpensOnlyWithAUsableMonth) {
  const MonthCase c = GetParam();
  AddPharmacy(1, "Uno");
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver month = ui_.WaitProcedure("cargames");
  if (c.month) month.Enter("?GLO:MES_CARGA", c.month);
  if (c.year) month.Enter("?GLO:ANO_CARGA", c.year);
  month.Press("?OKBUTTON");
  month.WaitClosed();
  // The outcome is kept in this flag, so it is read only after cargames has closed. The value 2
  // goes with being asked again at the next insert.
  EXPECT_EQ(GLO::MES_CARGA_PENDIENTE.Get(), c.formOpens ? 1 : 2);
  if (c.formOpens) {
    WindowDriver form = Form();
    // Nothing was typed in this form, so Cancel closes it without a "Save Record" question and no
    // Answer is needed.
    form.Press("?CANCEL");
    form.WaitClosed();
  } else {
    for (const auto& w : ui_.OpenWindows()) EXPECT_NE(w.Procedure(), "expfarmacia:Ficha1");
    // Asked again at the next "&Agregar".
    browse.Press("?INSERT:7");
    // Proves that the refused month was not taken as answered. Closing the box instead of pressing
    // OK leads back to the browse, which can then be closed.
    ui_.WaitProcedure("cargames").CloseBox();
  }
  EXPECT_TRUE(Prescriptions().empty());
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// The four combinations of typed and untouched fields; just the last, with both typed, opens the
// form.
INSTANTIATE_TEST_SUITE_P(Table, EntryMonth,
                         ::testing::Values(MonthCase{nullptr, nullptr, false}, MonthCase{"5", nullptr, false},
                                           MonthCase{nullptr, "2024", false}, MonthCase{"3", "2024", true}));

// ---- The header's checks -------------------------------------------------------------------------

struct DateCase {
  const char* prescribed;
  const char* sold;
  bool refused;
};

class SaleDate : public PrescriptionTest, public ::testing::WithParamInterface<DateCase> {};

// The check runs when the sale date is entered, not at OK, so the prescription date has to be
// typed first. SetEntryMonth stands in for the cargames step, which is why insert leads straight
// to the form.
TEST_P(SaleDate, ASaleBeforeThePrescriptionIsRefused) {
  const DateCase c = GetParam();
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  form.Enter("?EXP:FECHA_PRESCRIPCION", c.prescribed).Enter("?EXP:FECHA_VENTA", c.sold);
  if (c.refused) {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), "Error en carga de Fechas");
    EXPECT_EQ(m.Text(), "La fecha de Venta del recetario NO puede ser menor a la fecha de Prescripción del mismo");
    m.Press(rt::Button::Ok);
    // After the message the sale date is emptied and keeps the focus, so the clerk has to type it
    // again before going on.
    EXPECT_EQ(form.Text("?EXP:FECHA_VENTA"), "");
    EXPECT_EQ(form.Focused(), "?EXP:FECHA_VENTA");
  } else {
    EXPECT_TRUE(ui_.MessagesShown().empty());
    EXPECT_EQ(form.Text("?EXP:FECHA_VENTA"), c.sold);
  }
  form.Press("?CANCEL");
  // Dates were typed in both branches, so Cancel asks before it drops them.
  Answer("Save Record", rt::Button::No);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// One earlier day, the same day, and a later day in the next month. 01/04 after 12/03 is accepted
// although its day number is lower, so whole dates are compared and not their leading digits.
INSTANTIATE_TEST_SUITE_P(Table, SaleDate,
                         ::testing::Values(DateCase{"12/03/2024", "10/03/2024", true},
                                           DateCase{"12/03/2024", "12/03/2024", false},
                                           DateCase{"12/03/2024", "01/04/2024", false}));

// An out-of-range branch is reported by colour and focus alone; no message box may appear, either
// on entry or at OK.
TEST_F(PrescriptionTest, ABranchOutsideItsRangeIsMarkedAndStopsTheWriteSilently) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  // Kept so that the later check can ask for the same colour back without fixing what the normal
  // colour is.
  const rt::Color before = form.Color("?EXP:REGIO");
  form.Enter("?EXP:REGIO", "0");
  EXPECT_EQ(form.Color("?EXP:REGIO"), 255);
  // The mark alone does not block typing; it is OK that refuses to write, leaves the form open and
  // puts the focus on the branch.
  form.Press("?OK");
  EXPECT_TRUE(form.IsOpen());
  EXPECT_EQ(form.Focused(), "?EXP:REGIO");
  EXPECT_TRUE(ui_.MessagesShown().empty());
  // A branch within the range removes the mark as soon as it is entered, with no second OK.
  form.Enter("?EXP:REGIO", "7");
  EXPECT_EQ(form.Color("?EXP:REGIO"), before);
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Prescriptions().empty());
}

struct CountCase {
  int lines;
};

class LineCount : public PrescriptionTest, public ::testing::WithParamInterface<CountCase> {};

// The number of lines is checked at OK, not while lines are added: in the second row all six go in
// before the message appears.
TEST_P(LineCount, NoLineOrMoreThanFiveIsRefusedWithTheRangeMessage) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  FillHeader(form, "1", "100");
  // The codes run from 500 upwards because a repeated troquel in one prescription would be refused
  // as a duplicate. The temporary string behind c_str() lives until the AddLine call has returned.
  for (int i = 0; i < GetParam().lines; ++i) AddLine(form, {std::to_string(500 + i).c_str(), "1", "1"});
  form.Press("?OK");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Range Error");
  EXPECT_EQ(m.Text(), "The value of exp:CANTIDAD_REMEDIOS must be in range 1 .. 5.");
  m.Press(rt::Button::Ok);
  EXPECT_TRUE(form.IsOpen());
  form.Press("?CANCEL");
  // Dropping a new prescription is allowed even with six lines, and it takes the lines with it. A
  // changed prescription with six lines is held back at this point instead.
  Answer("Save Record", rt::Button::No);
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Prescriptions().empty());
  EXPECT_TRUE(Lines().empty());
}

// The values just outside the range 1 .. 5 on either side.
INSTANTIATE_TEST_SUITE_P(Table, LineCount, ::testing::Values(CountCase{0}, CountCase{6}));

// ---- Lines ---------------------------------------------------------------------------------------

TEST_F(PrescriptionTest, ADuplicateTroquelIsRefusedAndTheLineFormStays) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  FillHeader(form, "1", "100");
  AddLine(form, {"111", "1", "2"});
  // Opens the line form by hand instead of through AddLine, because the refusal has to be met
  // while that form is still open.
  form.Press("?INSERT");
  WindowDriver line = LineForm();
  EXPECT_EQ(line.Caption(), "Agregando un Registro  (New)");
  EXPECT_EQ(line.Text("?ID_:CANTIDAD"), "1");
  // The troquel has to be unique within its prescription only; two different prescriptions may
  // both hold 111.
  line.Enter("?ID_:TROQUEL", "111").Press("?OK");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Duplicate Key Error");
  EXPECT_EQ(m.Text(), "Adding this record creates a duplicate entry for the key: Id_:Control_Duplicado");
  m.Press(rt::Button::Ok);
  // The line form survives the refusal with the focus on the troquel, so the same line can be
  // corrected and accepted.
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.Focused(), "?ID_:TROQUEL");
  // 3 x 12.50 = 37.50, and with the first line of 1 x 2.00 the form shows 39.50. The refused
  // attempt adds nothing to the total.
  line.Enter("?ID_:TROQUEL", "112").Enter("?ID_:CANTIDAD", "3").Enter("?ID_:PRECIO_U", "12.50").Press("?OK");
  line.WaitClosed();
  EXPECT_EQ(form.Text("?EXP:IMPORT_FACTURADO"), "39.50");
  form.Press("?OK");
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The stored price is that of the whole line, 37.50, not the unit price of 12.50.
  EXPECT_DOUBLE_EQ(lines[1].price, 37.5);
}

// The question has two ways back: Cancel returns to the form with its lines intact, No gives up
// the prescription and removes the lines added for it.
TEST_F(PrescriptionTest, SaveRecordNoAfterAnInsertLeavesNoPrescriptionAndNoLine) {
  StorePrescription(100, 2, 1, 2);  // the same number in another branch keeps its lines
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  FillHeader(form, "1", "100");
  AddLine(form, {"111", "1", "2"});
  AddLine(form, {"112", "1", "2"});
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::Cancel);
  EXPECT_TRUE(form.IsOpen());
  EXPECT_EQ(form.Rows("?LIST").size(), 2u);
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  const auto stored = Prescriptions();
  // What is left is the prescription of branch 2. Both share number 100, so a clean-up that went
  // by the number alone would have taken its lines too.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].branch, 2);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_EQ(l.control, stored[0].control);
}

// Deleting a line takes effect at once and No does not bring it back. The stored header therefore
// has to follow the lines even when the rest of the change is dropped.
TEST_F(PrescriptionTest, LeavingAChangeWithoutSavingKeepsTheTotalsOfTheStoredLines) {
  StorePrescription(100, 1, 1, 2);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?CHANGE:7");
  WindowDriver form = Form();
  // Two stored lines of 10.00 each. Deleting one leaves 10.00, which the file must hold as 1000
  // cents with a line count of 1.
  EXPECT_EQ(form.Text("?EXP:IMPORT_FACTURADO"), "20.00");
  form.SelectRow("?LIST", 1).Press("?DELETE");
  Answer("Confirm Delete", rt::Button::Yes);
  EXPECT_EQ(form.Text("?EXP:IMPORT_FACTURADO"), "10.00");
  EXPECT_FALSE(form.Disabled("?EXP:REGIO"));  // "&Borrar" leaves number and branch alone
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  form.WaitClosed();
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].cents, 1000);
  EXPECT_EQ(stored[0].lines, 1);
  EXPECT_EQ(Lines().size(), 1u);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// Lines added during a change stay after No, so the form cannot be left while their number is
// outside 1 .. 5.
TEST_F(PrescriptionTest, AChangeLeftWithSixLinesStaysOpenUntilTheLinesFit) {
  StorePrescription(100, 1, 1, 5);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?CHANGE:7");
  WindowDriver form = Form();
  // The sixth line is worth 1.00 against 10.00 for each stored one, so the final total tells which
  // line was removed.
  AddLine(form, {"999", "1", "1"});
  EXPECT_EQ(form.Rows("?LIST").size(), 6u);
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  // Here the range message follows the answer No, although nothing is being saved.
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Range Error");
  m.Press(rt::Button::Ok);
  EXPECT_TRUE(form.IsOpen());
  // The new line is the last in the list. Removing it gives 5 x 10.00 = 5000 cents; removing a
  // stored one would give 4100.
  form.SelectRow("?LIST", 6).Press("?DELETE");
  Answer("Confirm Delete", rt::Button::Yes);
  // With the lines back in range this Cancel closes the form and no question is answered.
  form.Press("?CANCEL");
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].lines, 5);
  EXPECT_EQ(stored[0].cents, 5000);
  EXPECT_EQ(Lines().size(), 5u);
}

// Lines carry the number and branch of their prescription as well as its control, so a renumbered
// header has to pass both on to them.
TEST_F(PrescriptionTest, RenumberingAPrescriptionMovesItsLines) {
  StorePrescription(100, 1, 1, 2);
  // Shares branch 1 with the prescription being renumbered, so an update that picked lines by
  // branch alone would show here.
  StorePrescription(300, 1, 2, 1);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.SelectRow("?BROWSE:6", 1).Press("?CHANGE:7");
  WindowDriver form = Form();
  form.Enter("?EXP:REGIO", "4").Enter("?EXP:N_RECETA", "200").Press("?OK");
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& l : Lines()) {
    // The control does not change with the number, so it still ties the lines to the renumbered
    // prescription; the other lines must keep 300 and 1.
    if (l.control == stored[0].control) {
      EXPECT_EQ(l.number, 200);
      EXPECT_EQ(l.branch, 4);
    } else {
      EXPECT_EQ(l.number, 300);
      EXPECT_EQ(l.branch, 1);
    }
  }
}

// Calls the form directly, with the request passed in GLO::REQUEST, instead of going through the
// browse.
TEST_F(PrescriptionTest, AViewWritesNothingAndItsLineButtonsRunNothing) {
  StorePrescription(100, 1, 1, 2);
  // Written on the program's thread and read on the test's, hence atomic.
  std::atomic<int> response{-1};
  const int t = Start([&] {
    auto& rm = dictionary::Relate_Cabecera();
    rm.Open();
    auto& fm = dictionary::Access_Cabecera();
    dictionary::Cabecera().SetOrder(1);
    // The form takes no argument, so the record it is to show has to be read before the call.
    ASSERT_EQ(fm.TryNext(), abc::kLevelDone);
    GLO::REQUEST.Set(REQUEST_VIEW);
    entry::expfarmacia_Ficha1();
    response = GLO::RESPONSE.Get();
    rm.Close();
  });
  WindowDriver form = Form();
  EXPECT_EQ(form.Caption(), "Ver registro");
  // Neither press may open the line form or ask to confirm a delete; the two stored lines are
  // counted at the end.
  form.Press("?INSERT");
  form.Press("?DELETE");
  for (const auto& w : ui_.OpenWindows()) EXPECT_NE(w.Procedure(), "Id_farmacia:Ficha1");
  EXPECT_TRUE(form.Disabled("?EXP:REGIO"));
  // Even after typing and OK a view reports itself as cancelled, so the caller does not take it
  // for a change.
  form.Enter("?EXP:DIAGNOSTICO", "Otro").Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response.load(), RESPONSE_CANCELLED);
  EXPECT_TRUE(ui_.MessagesShown().empty());
  EXPECT_EQ(Lines().size(), 2u);
  ASSERT_EQ(Prescriptions().size(), 1u);
}

TEST_F(PrescriptionTest, ADeleteAnsweredNoChangesNothing) {
  StorePrescription(100, 1, 1, 2);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?DELETE:7");
  Answer("Confirm Delete", rt::Button::No);
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 1u);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(Prescriptions().size(), 1u);
  EXPECT_EQ(Lines().size(), 2u);
}

// The pharmacy is fixed when the prescription is entered: the first gets 0 as there is none, the
// second gets 3, the higher of 1 and 3.
TEST_F(PrescriptionTest, ThePharmacyIsTheOneWithTheHighestNumberAndNoneKeepsZero) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  EnterPrescription(browse, "1", "100", {{"111", "1", "2"}});
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  AddPharmacy(1, "Uno");
  AddPharmacy(3, "Tres");
  const int t2 = StartBrowse();
  WindowDriver again = Browse();
  EnterPrescription(again, "1", "101", {{"111", "1", "2"}});
  again.Press("?CLOSE");
  ui_.WaitThreadEnd(t2);
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 2u);
  // Stays 0 although pharmacies exist by now; earlier prescriptions are not filled in afterwards.
  EXPECT_EQ(stored[0].pharmacy, 0);
  EXPECT_EQ(stored[1].pharmacy, 3);
}

// A chosen day replaces the text of the field, and a cancelled picker leaves it as it was, here
// empty.
TEST_F(PrescriptionTest, TheCalendarButtonsPickADateFromTheFieldsOwn) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  form.Enter("?EXP:FECHA_PRESCRIPCION", "12/03/2024").Press("?CALENDAR");
  view::scripted::DateDriver picker = ui_.WaitDatePicker();
  EXPECT_EQ(picker.Title(), "Select a Date");
  // The arguments are day, month, year: the picker starts on the 12/03/2024 just typed, not on
  // today.
  EXPECT_EQ(picker.StartDay(), rt::DayNumber(12, 3, 2024));
  picker.Choose(rt::DayNumber(14, 3, 2024));
  EXPECT_EQ(form.Text("?EXP:FECHA_PRESCRIPCION"), "14/03/2024");
  form.Press("?CALENDAR:2");
  ui_.WaitDatePicker().Cancel();
  EXPECT_EQ(form.Text("?EXP:FECHA_VENTA"), "");
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// The entry month is meant for new prescriptions. A change must neither ask for it nor write
// 5/2025 over the stored 3/2024.
TEST_F(PrescriptionTest, AStoredPrescriptionKeepsItsMonthWhileAnEntryMonthWaits) {
  StorePrescription(100, 1, 1, 1);
  SetEntryMonth(5, 2025);
  // The state in which an insert would ask for the month; Change has to open the form directly all
  // the same.
  GLO::MES_CARGA_PENDIENTE.Set(2);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?CHANGE:7");
  WindowDriver form = Form();
  EXPECT_EQ(form.Text("?EXP:MES"), "3");
  form.Enter("?EXP:DIAGNOSTICO", "Otra").Press("?OK");
  form.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].month, "3");
  EXPECT_EQ(stored[0].year, "2024");
}

TEST_F(PrescriptionTest, ALineAbandonedAfterTypingIsNotWritten) {
  SetEntryMonth(3, 2024);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?INSERT:7");
  WindowDriver form = Form();
  FillHeader(form, "1", "100");
  form.Press("?INSERT");
  WindowDriver line = LineForm();
  line.Enter("?ID_:TROQUEL", "777").Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  line.WaitClosed();
  // Checked while the prescription form is still open, so the missing line is due to the line form
  // and not to the later clean-up of the prescription.
  EXPECT_TRUE(form.Rows("?LIST").empty());
  EXPECT_TRUE(Lines().empty());
  // The header was filled in, so the prescription form asks its own question after the one of the
  // line form.
  form.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Prescriptions().empty());
}

// ---- Two clerks at once ----------------------------------------------------------------------------

TEST_F(PrescriptionTest, TwoBrowsesAddingAtOnceGetDistinctNumbersAndLoseNothing) {
  SetEntryMonth(3, 2024);
  const int t1 = StartBrowse();
  WindowDriver first = Browse();
  const int t2 = StartBrowse();
  (void)first;
  // Fetches both browses afresh; they are treated alike, so it does not matter which of them runs
  // on t1.
  std::vector<WindowDriver> browses = WaitWindows("expfarmacia", 2);
  ASSERT_EQ(browses.size(), 2u);
  browses[0].Press("?INSERT:7");
  // Both inserts are under way before either form is filled, which is what puts the numbering to
  // the test.
  browses[1].Press("?INSERT:7");
  std::vector<WindowDriver> forms = WaitWindows("expfarmacia:Ficha1", 2);
  ASSERT_EQ(forms.size(), 2u);
  FillHeader(forms[0], "1", "100");
  FillHeader(forms[1], "1", "200");
  AddLine(forms[0], {"111", "1", "1"});
  AddLine(forms[1], {"111", "2", "1"});
  forms[0].Press("?OK");
  forms[1].Press("?OK");
  forms[0].WaitClosed();
  forms[1].WaitClosed();
  for (auto& b : browses) b.Press("?CLOSE");
  ui_.WaitThreadEnd(t1);
  ui_.WaitThreadEnd(t2);
  const auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0].control, stored[1].control);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Equal counts alone would miss lines that changed places. Each prescription must own exactly
  // one line by control, and that line must carry its number, 100 or 200.
  for (const auto& p : stored) {
    int mine = 0;
    for (const auto& l : lines)
      if (l.control == p.control) {
        ++mine;
        EXPECT_EQ(l.number, p.number);
      }
    EXPECT_EQ(mine, 1);
  }
}

}  // namespace
