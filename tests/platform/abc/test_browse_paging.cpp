// The browse's list keys and scroll bar on a file with more records than a page: which records
// the page shows and which one is highlighted after each move.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browse_test_support.h"

namespace browse_test {
namespace {

using Scroll = rt::Input::Scroll;

// Numbers are padded to two digits, as in "Farmacia 02", so the names sort in the same order as
// the numbers.
std::string F(int n) { return "Farmacia " + Two(n); }
// P(6, 10, 8) stands for a page running from record 6 to record 10 with record 8, its third row,
// highlighted.
Page P(int first, int last, int highlighted) { return Page{F(first), F(last), F(highlighted)}; }

// One move and the page it must leave behind. The expected page assumes that the steps before it
// have run, so adding, dropping or reordering a step can change what the later ones should expect.
struct Step {
  std::string what;
  std::function<void(WindowDriver&)> act;
  Page expected;
};

class BrowsePaging : public BrowseTest {};

// Thirty pharmacies, five rows a page: every move from the state the step before left.
TEST_F(BrowsePaging, KeysAndScrollBarMoveThePageAndTheHighlight) {
  BrowseConfig c = PharmacyConfig(30);
  c.step = StepKind::Long;
  WindowDriver w = Start(c);
  // The returned lambda copies how because it runs after this call has ended, when a reference to
  // the parameter would dangle.
  auto scroll = [](Scroll how) { return [how](WindowDriver& d) { d.Scroll("?List", how); }; };
  // Rows count from 1 within the page, not within the file: row(3) on records 6 to 10 highlights
  // record 8.
  auto row = [](int r) { return [r](WindowDriver& d) { d.SelectRow("?List", r); }; };
  // Down has two outcomes. With record 5 highlighted at the foot of 1 to 5, the next record comes
  // in and takes the highlight; with record 1 highlighted, the page still shifts to 2 to 6 and the
  // highlight stays on the first row, now record 2. A drag to 50 aims halfway between 1 and 30, at
  // 15.5, and the page starts at 15.
  const std::vector<Step> steps = {
      {"opened", [](WindowDriver&) {}, P(1, 5, 1)},
      {"PgDn keeps the highlight's place", scroll(Scroll::PageDown), P(6, 10, 6)},
      {"a row highlighted", row(3), P(6, 10, 8)},
      {"PgDn again", scroll(Scroll::PageDown), P(11, 15, 13)},
      {"highlight the last row", row(5), P(11, 15, 15)},
      {"Down at the last row brings the next record", scroll(Scroll::Down), P(12, 16, 16)},
      {"highlight the first row", row(1), P(12, 16, 12)},
      {"Up at the first row brings the previous record", scroll(Scroll::Up), P(11, 15, 11)},
      {"End", scroll(Scroll::Bottom), P(26, 30, 30)},
      {"PgDn on the last page", scroll(Scroll::PageDown), P(26, 30, 30)},
      {"Down on the last record", scroll(Scroll::Down), P(26, 30, 30)},
      {"PgUp keeps the highlight's place", scroll(Scroll::PageUp), P(21, 25, 25)},
      {"Home", scroll(Scroll::Top), P(1, 5, 1)},
      {"PgUp on the first page", scroll(Scroll::PageUp), P(1, 5, 1)},
      {"Up on the first record", scroll(Scroll::Up), P(1, 5, 1)},
      {"the scroll bar's arrow moves the page under the highlight", scroll(Scroll::Down), P(2, 6, 2)},
      {"Up on the first row highlights the record brought in", scroll(Scroll::Up), P(1, 5, 1)},
      {"highlight the last row", row(5), P(1, 5, 5)},
      {"Down", scroll(Scroll::Down), P(2, 6, 6)},
      {"PgDn", scroll(Scroll::PageDown), P(7, 11, 11)},
      {"PgDn", scroll(Scroll::PageDown), P(12, 16, 16)},
      {"PgDn", scroll(Scroll::PageDown), P(17, 21, 21)},
      {"PgDn", scroll(Scroll::PageDown), P(22, 26, 26)},
      {"PgDn with less than a page left ends on the last record", scroll(Scroll::PageDown), P(26, 30, 30)},
      {"PgUp", scroll(Scroll::PageUp), P(21, 25, 25)},
      {"thumb dragged to the middle", [](WindowDriver& d) { d.Scroll("?List", Scroll::Drag, 50); }, P(15, 19, 15)},
      {"thumb dragged to the bottom", [](WindowDriver& d) { d.Scroll("?List", Scroll::Drag, 100); }, P(26, 30, 30)},
      {"thumb dragged to the top", [](WindowDriver& d) { d.Scroll("?List", Scroll::Drag, 0); }, P(1, 5, 1)},
  };
  for (const Step& s : steps) {
    s.act(w);
    EXPECT_EQ(PageOf(w), s.expected) << s.what;
    // Page compares just the first, last and highlighted records, so the row count catches a row
    // dropped or doubled between them.
    EXPECT_EQ(w.Rows("?List").size(), 5u) << s.what;
  }
}

TEST_F(BrowsePaging, TheThumbFollowsTheHighlightedRecord) {
  BrowseConfig c = PharmacyConfig(30);
  c.step = StepKind::Long;
  WindowDriver w = Start(c);
  EXPECT_EQ(w.Control("?List").scrollThumb, 0);
  w.Scroll("?List", Scroll::Bottom);
  EXPECT_EQ(w.Control("?List").scrollThumb, 100);
  w.Scroll("?List", Scroll::Drag, 50);
  // The thumb need not return to exactly 50, because the page lands on a whole record: record 15
  // of 1 to 30 lies 14/29 of the way, about 48.
  const int thumb = w.Control("?List").scrollThumb;
  EXPECT_GE(thumb, 45);
  EXPECT_LE(thumb, 55);
}

TEST_F(BrowsePaging, AFileShorterThanAPageShowsAllItsRecordsWhateverTheMove) {
  WindowDriver w = Start(PharmacyConfig(3));
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{F(1), F(2), F(3)}));
  // Only the rows are compared here, since the highlight may move even when the page has nowhere
  // to go.
  for (Scroll how : {Scroll::PageDown, Scroll::Bottom, Scroll::Down, Scroll::PageUp, Scroll::Top, Scroll::Up}) {
    w.Scroll("?List", how);
    EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{F(1), F(2), F(3)}));
  }
  w.Scroll("?List", Scroll::Bottom);
  EXPECT_EQ(PageOf(w), P(1, 3, 3));
}

TEST_F(BrowsePaging, RowsAreFormattedThroughTheColumnPictures) {
  BrowseConfig c = PrescriptionConfig(3, "POR_MEDICO");
  WindowDriver w = Start(c);
  // Stops the test before the indexing below if rows are missing.
  ASSERT_EQ(w.Rows("?List").size(), 3u);
  EXPECT_EQ(w.Rows("?List")[0].cells, (std::vector<std::string>{"101", "1.50"}));
  EXPECT_EQ(w.Rows("?List")[2].cells, (std::vector<std::string>{"103", "4.50"}));
}

}  // namespace
}  // namespace browse_test

namespace browse_test {
namespace {

// A list that fits one page takes the scroll thumb's limits from the page itself: its first and
// last records, as they would be read apart.
TEST_F(BrowsePaging, ThumbLimitsOfAListShorterThanAPageAreItsFirstAndLastRecords) {
  BrowseConfig c = PharmacyConfig(3);
  c.step = StepKind::Long;
  WindowDriver w = Start(c);
  // With limits 1 and 3, the middle record gives (2 - 1) / (3 - 1), which is 50 percent.
  const std::vector<std::pair<int, int>> rowAndThumb = {{1, 0}, {2, 50}, {3, 100}};
  for (const auto& [row, thumb] : rowAndThumb) {
    w.SelectRow("?List", row);
    EXPECT_EQ(w.Control("?List").scrollThumb, thumb) << "row " << row;
  }
  // The rows cannot scroll, yet Bottom and Top still move the highlight, and the thumb has to
  // follow it.
  w.Scroll("?List", Scroll::Bottom);
  EXPECT_EQ(w.Control("?List").scrollThumb, 100);
  w.Scroll("?List", Scroll::Top);
  EXPECT_EQ(w.Control("?List").scrollThumb, 0);
}

}  // namespace
}  // namespace browse_test
