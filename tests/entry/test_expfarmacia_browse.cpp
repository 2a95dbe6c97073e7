// Finding prescriptions in the browse: the tabs' locators and the query by example.
#include <gtest/gtest.h>

#include <string>

#include "entry/prescription_test_support.h"
#include "entry/principal.h"
#include "platform/rt/keys.h"

namespace {

using prescription_test::PrescriptionTest;
using view::scripted::WindowDriver;

// Checks how a clerk finds prescriptions in the browse: by typing into a tab's locator, which only
// moves the highlight, or by a query, which shortens the list itself. Each test stores its
// prescriptions first and opens the browse afterwards, reads the list's cells back through the
// scripted presenter, then closes the browse and waits for its thread. The query tests share five
// stored diagnoses and go through the query form, whose controls are numbered by column.
constexpr int kColumnNumber = 2;     // "Nº Receta", 0-based among the cells
constexpr int kColumnDoctor = 5;     // "Mat.RP"
constexpr int kColumnDiagnosis = 6;  // "Diagnostico"

std::string SelectedCell(const WindowDriver& browse, int column) {
  const auto rows = browse.Rows("?BROWSE:6");
  const int row = browse.SelectedRow("?BROWSE:6");
  // The selected row is 1-based while rows and cells are 0-based. With no row selected the text
  // returned matches no expected cell, so the test fails with a readable value instead of indexing
  // outside the list.
  if (row < 1 || row > static_cast<int>(rows.size())) return "<none>";
  return rows[static_cast<std::size_t>(row - 1)].cells.at(static_cast<std::size_t>(column));
}

struct LocatorCase {
  int tab;
  const char* entry;
  const char* typed;
  int column;
  const char* highlighted;
};

class Locators : public PrescriptionTest, public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(Locators, AnAcceptedValueMovesTheHighlightAndKeepsTheListWhole) {
  const LocatorCase c = GetParam();
  // The two arrays are in different orders, so each tab has to sort by its own key. The numbers
  // sort to 10, 20, 30, 40, 50 and the doctors to 100, 200, 300, 400, 500, which belong to
  // prescriptions 50, 40, 30, 20 and 10.
  const long numbers[] = {30, 10, 50, 20, 40};
  const double doctors[] = {300, 500, 100, 400, 200};
  for (int i = 0; i < 5; ++i) StorePrescription(numbers[i], 1, doctors[i], 1);
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  EXPECT_EQ(browse.SelectedTab("?CURRENTTAB"), 1);
  if (c.tab != 1) browse.ChooseTab("?CURRENTTAB", c.tab);
  browse.Enter(c.entry, c.typed);
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 5u);
  EXPECT_EQ(SelectedCell(browse, c.column), c.highlighted);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// A value that is not stored goes to the next higher one, 250 to 300.00 and 15 to 20; a stored one
// goes to itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Locators,
    ::testing::Values(LocatorCase{6, "?EXP:POR_MEDICO:EXP:MATRI", "250", kColumnDoctor, "300.00"},
                      LocatorCase{6, "?EXP:POR_MEDICO:EXP:MATRI", "500", kColumnDoctor, "500.00"},
                      LocatorCase{1, "?EXP:POR_NUMERO:EXP:N_RECETA", "15", kColumnNumber, "20"},
                      LocatorCase{1, "?EXP:POR_NUMERO:EXP:N_RECETA", "40", kColumnNumber, "40"}));

TEST_F(PrescriptionTest, OnlyTheFirstAndTheSixthTabsAreOffered) {
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  for (const char* tab : {"?TAB2", "?TAB3", "?TAB4", "?TAB5", "?TAB7"}) {
    EXPECT_TRUE(browse.Hidden(tab)) << tab;
    EXPECT_TRUE(browse.Disabled(tab)) << tab;
  }
  EXPECT_EQ(browse.Text("?TAB1"), "Por Nº de Recetario");
  EXPECT_EQ(browse.Text("?TAB6"), "Por Médicos");
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST_F(PrescriptionTest, TheMenuStartsTheBrowseOnANewThread) {
  AddPharmacy(1, "Uno");
  const int t = Start([] { entry::Principal(); });
  WindowDriver frame = ui_.WaitProcedure("Principal");
  ui_.WaitProcedure("Bienvenido").CloseBox();
  EXPECT_FALSE(frame.Disabled("?EXPFARMACIA"));
  frame.Press("?EXPFARMACIA");
  WindowDriver browse = Browse();
  // The browse has a thread apart from the frame's and does not hold it, so the frame stays usable
  // while the list is open.
  EXPECT_NE(browse.Snapshot().window.ownerThread, frame.Snapshot().window.ownerThread);
  EXPECT_FALSE(frame.IsHeld());
  browse.Press("?CLOSE");
  // t is the frame's thread, not the browse's, so the browse is waited for by its window before
  // the frame is ended.
  browse.WaitClosed();
  frame.Press("?ABORT");
  ui_.WaitThreadEnd(t);
}

// ---- Query by example ----------------------------------------------------------------------------

class Query : public PrescriptionTest {
 protected:
  void SetUp() override {
    long n = 0;
    // Stored as numbers 1 to 5, so the expected lists below are in this order. The fourth holds
    // quotes and a condition as plain text.
    for (const char* d : {"Gripe", "Angina", "gripe fuerte", "O'Brien' or 1=1", "Otro"}) {
      ++n;
      StorePrescription(n, 1, 100.0 * static_cast<double>(n), 1, d);
    }
  }
  // "Co&nsultas", one condition, and OK when `confirm`.
  WindowDriver Ask(WindowDriver& browse, int column, const char* op, const char* value) {
    // Hands the form back open and unconfirmed; the caller presses OK, saves or cancels.
    browse.Press("?QUERY:3");
    WindowDriver q = ui_.WaitProcedure("QueryForm");
    // The form counts columns from 1: the diagnosis is 7 here but cell 6 in kColumnDiagnosis, and
    // the number is 3 here but cell 2.
    const std::string k = std::to_string(column);
    q.Enter("?QBE:OP" + k, op).Enter("?QBE:VALUE" + k, value);
    return q;
  }
  std::vector<std::string> Diagnoses(const WindowDriver& browse) {
    std::vector<std::string> out;
    for (const auto& r : browse.Rows("?BROWSE:6")) out.push_back(r.cells.at(kColumnDiagnosis));
    return out;
  }
};

struct QueryCase {
  const char* op;
  const char* value;
  std::vector<std::string> listed;
};

class QueryCases : public Query, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryCases, TheQueryNarrowsTheListInCapitalsAndValuesOnlyMatchThemselves) {
  const QueryCase c = GetParam();
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  Ask(browse, 7, c.op, c.value).Press("?QBE:OK");
  EXPECT_EQ(Diagnoses(browse), c.listed);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// Case is ignored throughout. A blank operator wants the whole value, so "gripe" finds "Gripe" but
// not "gripe fuerte". Quotes in a value stay part of the text: "x' or 'a'='a" lists nothing rather
// than everything.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryCases,
    ::testing::Values(QueryCase{"Contains", "GRIPE", {"Gripe", "gripe fuerte"}},
                      QueryCase{"begins", "gri", {"Gripe", "gripe fuerte"}},
                      QueryCase{"", "gripe", {"Gripe"}},
                      QueryCase{"=", "O'Brien' or 1=1", {"O'Brien' or 1=1"}},
                      QueryCase{"=", "x' or 'a'='a", {}},
                      QueryCase{"<>", "Otro", {"Gripe", "Angina", "gripe fuerte", "O'Brien' or 1=1"}}));

TEST_F(Query, AQuerySurvivesATabChange) {
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  Ask(browse, 7, "Contains", "gripe").Press("?QBE:OK");
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 2u);
  browse.ChooseTab("?CURRENTTAB", 6);
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 2u);
  browse.ChooseTab("?CURRENTTAB", 1);
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 2u);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST_F(Query, ABadOperatorOrValueIsToldAndTheFormStays) {
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  WindowDriver q = Ask(browse, 7, "like", "x");
  q.Press("?QBE:OK");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Query by Example");
  m.Press(rt::Button::Ok);
  EXPECT_TRUE(q.IsOpen());
  EXPECT_EQ(q.Focused(), "?QBE:OP7");
  // Column 7 is blanked first, which leaves it without a condition, so the second message can only
  // come from the text typed into the numeric column 3.
  q.Enter("?QBE:OP7", "").Enter("?QBE:VALUE7", "").Enter("?QBE:VALUE3", "abc").Press("?QBE:OK");
  ui_.WaitMessage().Press(rt::Button::Ok);  // "Nº Receta" takes a number
  EXPECT_EQ(q.Focused(), "?QBE:VALUE3");
  q.Press("?QBE:CANCEL");
  q.WaitClosed();
  // Neither refused attempt touched the list: all five rows are still there after the cancel.
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 5u);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST_F(Query, ANamedQueryIsKeptForTheNextRun) {
  int t = StartBrowse();
  WindowDriver browse = Browse();
  WindowDriver q = Ask(browse, 7, "Contains", "gripe");
  // Saving needs no OK. The form is cancelled afterwards, so the name is kept without the query
  // being applied to this browse.
  q.Enter("?QBE:NAME", "las gripes").Press("?QBE:SAVE").Press("?QBE:CANCEL");
  q.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);

  t = StartBrowse();
  browse = Browse();
  browse.Press("?QUERY:3");
  q = ui_.WaitProcedure("QueryForm");
  // Only the name is typed in this second run; the operator and the value must come back from what
  // was saved.
  q.Enter("?QBE:NAME", "las gripes").Press("?QBE:LOAD");
  EXPECT_EQ(q.Text("?QBE:OP7"), "Contains");
  EXPECT_EQ(q.Text("?QBE:VALUE7"), "gripe");
  q.Press("?QBE:OK");
  EXPECT_EQ(Diagnoses(browse), (std::vector<std::string>{"Gripe", "gripe fuerte"}));
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

}  // namespace
