// Locators on a file with more records than a page: an entry locator's jump, a plain locator's
// keystroke, a filter locator's keystrokes (begins with, contains anywhere, refused when nothing
// would be left), and a filter locator on its entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_test_support.h"
#include "dictionary/binding.h"

namespace browse_test {
namespace {

using Scroll = rt::Input::Scroll;

// Prescription i shows AFILIADO 100 + i and MATRI 1.5 i.
std::string A(int i) { return std::to_string(100 + i); }
Page PA(int first, int last, int highlighted) { return Page{A(first), A(last), A(highlighted)}; }

class BrowseLocators : public BrowseTest {};

TEST_F(BrowseLocators, AnEntryLocatorJumpsToTheFirstRecordAtOrAfterTheValue) {
  BrowseConfig c = PrescriptionConfig(40, "POR_MEDICO");
  c.locator = LocatorKind::Text;
  c.locatorPicture = "@n10.2";
  c.locatorEntry = [] { return dictionary::BindField(dictionary::FileId::Cabecera, "MATRI"); };
  WindowDriver w = Start(c);
  EXPECT_EQ(PageOf(w), PA(1, 5, 1));
  struct Case {
    const char* typed;
    Page expected;
  } cases[] = {
      {"30", PA(20, 24, 20)},     // exactly 30.00
      {"31", PA(21, 25, 21)},     // between 30.00 and 31.50: the next one
      {"0", PA(1, 5, 1)},         // before the first
      {"58.5", PA(36, 40, 39)},   // near the end the page ends on the last record
      {"999", PA(36, 40, 40)},    // after the last: the last page, the last record
  };
  for (const Case& k : cases) {
    w.Enter("?Locator", k.typed);
    EXPECT_EQ(PageOf(w), k.expected) << k.typed;
  }
  // The list stays complete: every record can still be reached.
  w.Scroll("?List", Scroll::Top);
  EXPECT_EQ(PageOf(w), PA(1, 5, 1));
}

TEST_F(BrowseLocators, APlainLocatorJumpsOnAKeyTypedInTheList) {
  BrowseConfig c = PharmacyConfig(30);
  c.locator = LocatorKind::Plain;
  WindowDriver w = Start(c);
  w.Focus("?List");
  w.Key('2');
  EXPECT_EQ(PageOf(w), (Page{"Farmacia 02", "Farmacia 06", "Farmacia 02"}));
  w.Key('9');
  EXPECT_EQ(PageOf(w), (Page{"Farmacia 09", "Farmacia 13", "Farmacia 09"}));
}

TEST_F(BrowseLocators, AFilterLocatorKeepsTheRecordsThatBeginWithTheTypedText) {
  BrowseConfig c = PrescriptionConfig(40, "POR_AFILIADO");
  c.locator = LocatorKind::Filter;
  c.step = StepKind::Text;
  WindowDriver w = Start(c);
  w.Focus("?List");
  w.Key('1').Key('2');
  EXPECT_EQ(PageOf(w), PA(20, 24, 20));  // 120 .. 129
  w.Scroll("?List", Scroll::Bottom);
  EXPECT_EQ(PageOf(w), PA(25, 29, 29));
  w.Scroll("?List", Scroll::PageDown);
  EXPECT_EQ(PageOf(w), PA(25, 29, 29));
  w.Scroll("?List", Scroll::Top);
  EXPECT_EQ(PageOf(w), PA(20, 24, 20));
  w.Scroll("?List", Scroll::PageDown);
  EXPECT_EQ(PageOf(w), PA(25, 29, 25));
  // The thumb spreads over the records that pass: its middle is in the middle of 120 .. 129.
  w.Scroll("?List", Scroll::Drag, 50);
  EXPECT_EQ(PageOf(w).highlighted.substr(0, 2), "12");
  EXPECT_NE(PageOf(w).highlighted, "120");
  w.Scroll("?List", Scroll::Top);
  // A key that would leave nothing is refused: the list keeps the rows of "12".
  w.Key('X');
  EXPECT_EQ(PageOf(w), PA(20, 24, 20));
  w.Key(rt::key::kBackspace);  // "1": everything again
  EXPECT_EQ(PageOf(w), PA(1, 5, 1));
  w.Key(rt::key::kBackspace).Key(rt::key::kBackspace);  // empty: no filter, and nothing to take back
  EXPECT_EQ(PageOf(w), PA(1, 5, 1));
  w.Scroll("?List", Scroll::Bottom);
  EXPECT_EQ(PageOf(w), PA(36, 40, 40));
}

TEST_F(BrowseLocators, AFloatingFilterKeepsTheRecordsThatContainTheText) {
  BrowseConfig c = PrescriptionConfig(40, "POR_AFILIADO");
  c.locator = LocatorKind::FilterFloatRight;
  WindowDriver w = Start(c);
  w.Focus("?List");
  w.Key('5');
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{"105", "115", "125", "135"}));
  w.Key('3');  // "53" is nowhere: refused
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{"105", "115", "125", "135"}));
  w.Key(rt::key::kBackspace).Key('4');  // "4"
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{"104", "114", "124", "134", "140"}));
}

TEST_F(BrowseLocators, AFilterLocatorOnItsEntryFiltersWhenTheEntryIsAccepted) {
  BrowseConfig c = PrescriptionConfig(40, "POR_AFILIADO");
  c.locator = LocatorKind::Filter;
  c.locatorEntry = [] { return rt::Bind(dictionary::EXP.AFILIADO); };
  WindowDriver w = Start(c);
  w.Enter("?Locator", "13");
  EXPECT_EQ(PageOf(w), PA(30, 34, 30));
  EXPECT_EQ(w.Text("?Locator"), "13");
  w.Enter("?Locator", "");
  EXPECT_EQ(PageOf(w), PA(1, 5, 1));
}

}  // namespace
}  // namespace browse_test
