// What the screen tells the browse: the page is as long as the list shows rows, and the list's
// popup menu offers the record actions, enabled by the rows there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_test_support.h"

namespace browse_test {
namespace {

using Scroll = rt::Input::Scroll;

std::string F(int n) { return "Farmacia " + Two(n); }
Page P(int first, int last, int highlighted) { return Page{F(first), F(last), F(highlighted)}; }

class BrowseScreen : public BrowseTest {};

TEST_F(BrowseScreen, ThePageIsAsLongAsTheListShowsRows) {
  WindowDriver w = Start(PharmacyConfig(30));  // 5 rows until the screen says otherwise
  w.Scroll("?List", Scroll::PageDown).SelectRow("?List", 2);
  EXPECT_EQ(PageOf(w), P(6, 10, 7));
  // Taller: the page grows below the highlighted record, which keeps its place.
  w.ListRows("?List", 8);
  EXPECT_EQ(PageOf(w), P(6, 13, 7));
  EXPECT_EQ(w.SelectedRow("?List"), 2);
  w.Scroll("?List", Scroll::PageDown);
  EXPECT_EQ(Column(w, "?List").size(), 8u);
  EXPECT_EQ(PageOf(w).first, F(14));
  // Shorter again, down to one row.
  w.ListRows("?List", 1);
  EXPECT_EQ(Column(w, "?List").size(), 1u);
  w.Press("?Close");
  w.WaitClosed();
}

TEST_F(BrowseScreen, ThePopupMenuRunsTheRecordActionOnTheHighlightedRow) {
  WindowDriver w = Start(PharmacyConfig(3));
  std::vector<std::string> items;
  for (const rt::PopupItem& i : w.Control("?List").popup) items.push_back(i.text);
  EXPECT_EQ(items, (std::vector<std::string>{"&Insert", "&Change", "&Delete"}));
  w.SelectRow("?List", 2).ChoosePopup("?List", "&Change");
  ASSERT_EQ(harness_->Calls().size(), 1u);
  EXPECT_EQ(harness_->Calls()[0].request, abc::kRequestChange);
  EXPECT_EQ(harness_->Calls()[0].record, F(2));
  w.Press("?Close");
  w.WaitClosed();
}

TEST_F(BrowseScreen, OnAnEmptyListOnlyInsertIsOffered) {
  BrowseConfig c = PharmacyConfig(0);
  WindowDriver w = Start(c);
  const std::vector<rt::PopupItem> popup = w.Control("?List").popup;
  ASSERT_EQ(popup.size(), 3u);
  EXPECT_TRUE(popup[0].enabled);
  EXPECT_FALSE(popup[1].enabled);
  EXPECT_FALSE(popup[2].enabled);
  EXPECT_THROW(w.ChoosePopup("?List", "&Delete"), view::scripted::ScriptError);
  w.ChoosePopup("?List", "&Insert");
  ASSERT_EQ(harness_->Calls().size(), 1u);
  EXPECT_EQ(harness_->Calls()[0].request, abc::kRequestInsert);
  w.Press("?Close");
  w.WaitClosed();
}

}  // namespace
}  // namespace browse_test
