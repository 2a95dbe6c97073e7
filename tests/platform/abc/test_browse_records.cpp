// The browse's record actions through the window's update hook: the refill around the written
// record, the buttons by the list's rows, the navigation requests a form leaves, and the list of
// one prescription's lines on Detalle's link range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_test_support.h"

namespace browse_test {
namespace {

using Scroll = rt::Input::Scroll;

// Must match the names the hooks below write, such as "Farmacia 31", because pages are compared by
// name.
std::string F(int n) { return "Farmacia " + Two(n); }
Page P(int first, int last, int highlighted) { return Page{F(first), F(last), F(highlighted)}; }

// Turns the outcome of a file operation into the hook's answer. A write that fails is reported as
// cancelled, so it surfaces in the page expectations that follow.
int Completed(bool ok) { return ok ? abc::kResponseCompleted : abc::kResponseCancelled; }

class BrowseRecords : public BrowseTest {};

TEST_F(BrowseRecords, AChangeWrittenByTheFormIsShownWithTheRecordHighlighted) {
  BrowseConfig c = PharmacyConfig(30);
  // The hook takes the place of an update form: it receives the request, works on the record
  // buffer in dictionary::DAT and answers with a response code. Requests it does not expect are
  // cancelled.
  c.hook = [](abc::WindowManager&, int request) -> int {
    if (request != abc::kRequestChange) return abc::kResponseCancelled;
    dictionary::DAT.NOMBRE = "Cambiada";
    return Completed(dictionary::Relate_datafarm().ChangeRecord() == abc::kLevelDone);
  };
  WindowDriver w = Start(c);
  // PageDown brings records 6 to 10, so row 3 is record 8.
  w.Scroll("?List", Scroll::PageDown).SelectRow("?List", 3).Press("?Change");
  // "Cambiada" would sort before each "Farmacia" name, so finding it still between 7 and 9 shows
  // that this list is not ordered by name.
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{F(6), F(7), "Cambiada", F(9), F(10)}));
  EXPECT_EQ(w.SelectedRow("?List"), 3);
  EXPECT_EQ(w.Focused(), "?List");
  ASSERT_EQ(harness_->Calls().size(), 1u);
  EXPECT_EQ(harness_->Calls()[0].request, abc::kRequestChange);
  // The call log holds the name from before the hook's edit, which proves that the form started on
  // the highlighted record.
  EXPECT_EQ(harness_->Calls()[0].record, F(8));
}

TEST_F(BrowseRecords, ACancelledFormLeavesThePageAsItWas) {
  WindowDriver w = Start(PharmacyConfig(30));  // the hook answers cancelled
  // Row 4 of records 6 to 10 is record 9. The double click acts as a change request, and after the
  // cancel both the page and the highlight must be the same.
  w.Scroll("?List", Scroll::PageDown).SelectRow("?List", 4).DoubleClickRow("?List", 4);
  EXPECT_EQ(PageOf(w), P(6, 10, 9));
  ASSERT_EQ(harness_->Calls().size(), 1u);
  EXPECT_EQ(harness_->Calls()[0].request, abc::kRequestChange);
  EXPECT_EQ(harness_->Calls()[0].record, F(9));
}

TEST_F(BrowseRecords, AnInsertShowsTheNewRecordAndADeleteItsNeighbour) {
  BrowseConfig c = PharmacyConfig(30);
  // One hook serves both actions, since the delete below runs in the same window after the insert.
  c.hook = [](abc::WindowManager&, int request) -> int {
    if (request == abc::kRequestInsert) {
      // The browse primed a clear record.
      if (dictionary::DAT.NUMERO != 0 || !dictionary::DAT.NOMBRE.empty()) return abc::kResponseCancelled;
      dictionary::DAT.NUMERO = 31;
      dictionary::DAT.NOMBRE = "Farmacia 31";
      return Completed(dictionary::Relate_datafarm().AddRecord() == abc::kLevelDone);
    }
    if (request == abc::kRequestDelete)
      return Completed(dictionary::Relate_datafarm().RemoveRecord(false) == abc::kLevelDone);
    return abc::kResponseCancelled;
  };
  WindowDriver w = Start(c);
  w.Press("?Insert");
  // The new record has the highest number, so the page is refilled to end on it: 27 to 31 out of
  // 31 records.
  EXPECT_EQ(PageOf(w), P(27, 31, 31));
  w.Scroll("?List", Scroll::Top).SelectRow("?List", 3).Press("?Delete");
  // Record 3 is gone, record 4 moves up into row 3 and keeps the highlight there, and record 6
  // fills the freed last row.
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{F(1), F(2), F(4), F(5), F(6)}));
  EXPECT_EQ(w.SelectedRow("?List"), 3);
  EXPECT_EQ(harness_->Calls().size(), 2u);
}

TEST_F(BrowseRecords, AnInsertIntoANumberedFileGetsTheNextNumberBeforeTheFormRuns) {
  BrowseConfig c = PrescriptionConfig(6, "Por_Control");
  c.hook = [](abc::WindowManager&, int request) -> int {
    // Six prescriptions are seeded, so the number given before the hook runs must be 7. The hook
    // never sets CONTROL itself; any other number is answered with a cancel, and the page check
    // then fails.
    if (request != abc::kRequestInsert || dictionary::EXP.CONTROL != 7) return abc::kResponseCancelled;
    dictionary::EXP.N_RECETA = 70;
    dictionary::EXP.REGIO = 1;
    dictionary::EXP.CANTIDAD_REMEDIOS = 1;
    dictionary::EXP.AFILIADO = "999";
    return Completed(dictionary::Relate_Cabecera().AddRecord() == abc::kLevelDone);
  };
  WindowDriver w = Start(c);
  w.Press("?Insert");
  // Seven records in pages of five: the last page holds prescriptions 3 to 7, from "103" to the
  // new "999".
  EXPECT_EQ(PageOf(w), (Page{"103", "999", "999"}));
}

TEST_F(BrowseRecords, ChangeAndDeleteAreEnabledOnlyWhileTheListHasRows) {
  BrowseConfig c = PharmacyConfig(0);
  c.hook = [](abc::WindowManager&, int request) -> int {
    if (request == abc::kRequestInsert) {
      dictionary::DAT.NUMERO = 1;
      dictionary::DAT.NOMBRE = "Farmacia 01";
      return Completed(dictionary::Relate_datafarm().AddRecord() == abc::kLevelDone);
    }
    if (request == abc::kRequestDelete)
      return Completed(dictionary::Relate_datafarm().RemoveRecord(false) == abc::kLevelDone);
    return abc::kResponseCancelled;
  };
  WindowDriver w = Start(c);
  struct State {
    // Each flag is true when its button is enabled, the reverse of what Disabled() answers.
    bool change, remove, insert;
    bool operator==(const State&) const = default;
  };
  // Reads the buttons afresh at each call, so the same lambda can be compared after every action.
  auto state = [&] { return State{!w.Disabled("?Change"), !w.Disabled("?Delete"), !w.Disabled("?Insert")}; };
  EXPECT_TRUE(w.Rows("?List").empty());
  EXPECT_EQ(state(), (State{false, false, true}));
  w.Press("?Insert");
  EXPECT_EQ(Column(w, "?List"), (std::vector<std::string>{F(1)}));
  EXPECT_EQ(state(), (State{true, true, true}));
  w.Press("?Delete");
  EXPECT_TRUE(w.Rows("?List").empty());
  EXPECT_EQ(state(), (State{false, false, true}));
  // A double click on the empty list asks nothing.
  w.Focus("?List").Key(rt::key::kMouseLeftDouble);
  // The insert and the delete account for both calls; a third would mean that the double click had
  // reached the hook.
  EXPECT_EQ(harness_->Calls().size(), 2u);
}

// After each completed run the browse looks at the request the form left, moves the highlight
// accordingly and runs the form again, until no request is left or there is no record to move to.
TEST_F(BrowseRecords, ANavigationRequestLeftByTheFormRunsItAgainOnTheAskedRecord) {
  struct Case {
    const char* what;
    int startRow;
    std::vector<int> requests;  // what the form leaves after each run (0 none)
    std::vector<int> seen;      // the pharmacies the form ran on
    // Starting on record 5, two forward requests shift the page one record at a time, to 2 to 6
    // and then 3 to 7. In the "previous" case the second backward request finds nothing before
    // record 1, so the form runs only twice and the final 0 stays unused.
    Page after;
  } cases[] = {
      {"next twice", 2, {abc::kVcrForward, abc::kVcrForward, 0}, {2, 3, 4}, P(1, 5, 4)},
      {"next over the page's edge", 5, {abc::kVcrForward, abc::kVcrForward, 0}, {5, 6, 7}, P(3, 7, 7)},
      {"previous", 2, {abc::kVcrBackward, abc::kVcrBackward, 0}, {2, 1}, P(1, 5, 1)},
      {"last, then none", 1, {abc::kVcrLast, 0}, {1, 30}, P(26, 30, 30)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The hook uses up its list as it runs, so it works on a copy and leaves the case intact.
    // Sharing it by pointer keeps a single queue even if the hook is copied.
    auto requests = std::make_shared<std::vector<int>>(k.requests);
    BrowseConfig c = PharmacyConfig(30);
    if (&k != &cases[0]) c.seed = nullptr;  // the file of the first case serves them all
    c.hook = [requests](abc::WindowManager& wm, int) {
      EXPECT_EQ(wm.VcrRequest(), abc::kVcrNone);  // cleared before each run
      // Guards front() against an empty list. An unexpected extra run then leaves no request and
      // shows up as one number too many in seen.
      if (!requests->empty()) {
        wm.VcrRequest() = requests->front();
        requests->erase(requests->begin());
      }
      return abc::kResponseCompleted;
    };
    WindowDriver w = Start(c);
    w.SelectRow("?List", k.startRow).Press("?Change");
    std::vector<int> seen;
    // Skips the nine characters of "Farmacia " and reads the rest as a number, so "Farmacia 07"
    // gives 7.
    for (const HookCall& call : harness_->Calls()) seen.push_back(std::stoi(call.record.substr(9)));
    EXPECT_EQ(seen, k.seen);
    EXPECT_EQ(PageOf(w), k.after);
    // Each case closes its window and waits for it to end before the next one opens on the same
    // file.
    w.Press("?Close");
    w.WaitClosed();
  }
}

TEST_F(BrowseRecords, TheRecordKeysAreAlertedOnTheListOnlyWhenEditingViaThePopup) {
  using B = abc::BrowseManager;
  struct Case {
    bool editViaPopup;
    // The key expected in each alert slot; 0 means that the slot is empty.
    int insert, change, remove;
  } cases[] = {
      {true, B::kInsertKey, B::kChangeKey, B::kDeleteKey},
      {false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.editViaPopup);
    BrowseConfig c = PharmacyConfig(3);
    // The second case reuses the first one's file. Its three records are still there because the
    // default hook cancels the delete and the change.
    if (!k.editViaPopup) c.seed = nullptr;
    c.editViaPopup = k.editViaPopup;
    WindowDriver w = Start(c);
    const rt::AlertSlots& a = w.Control("?List").alerts;
    EXPECT_EQ(a.Get(B::kSlotInsert), k.insert);
    EXPECT_EQ(a.Get(B::kSlotChange), k.change);
    EXPECT_EQ(a.Get(B::kSlotDelete), k.remove);
    EXPECT_EQ(a.Get(B::kSlotDoubleClick), rt::key::kMouseLeftDouble);  // a change either way
    w.Focus("?List").Key(B::kDeleteKey);
    // Without the popup the delete key is not alerted, so pressing it must not reach the hook.
    EXPECT_EQ(harness_->Calls().size(), k.editViaPopup ? 1u : 0u);
    if (k.editViaPopup) {
      EXPECT_EQ(harness_->Calls()[0].request, abc::kRequestDelete);
    }
    w.DoubleClickRow("?List", 2);
    ASSERT_FALSE(harness_->Calls().empty());
    // Looks at the latest call because the number of calls differs: two with the popup, where the
    // delete came first, and one without.
    EXPECT_EQ(harness_->Calls().back().request, abc::kRequestChange);
    EXPECT_EQ(harness_->Calls().back().record, F(2));
    w.Press("?Close");
    w.WaitClosed();
  }
}

TEST_F(BrowseRecords, TheLineListShowsTheLinesOfTheHighlightedPrescriptionOnly) {
  BrowseConfig c = PrescriptionConfig(6, "Por_Control");
  c.lineList = true;
  WindowDriver w = Start(c);
  // Prescription i has i % 3 lines, TROQUEL 100 i + j.
  EXPECT_EQ(Column(w, "?Lines"), (std::vector<std::string>{"101"}));
  w.SelectRow("?List", 2);
  EXPECT_EQ(Column(w, "?Lines"), (std::vector<std::string>{"201", "202"}));
  // Column 1 is the second one, counted from 0, and carries the number of the prescription that
  // owns the line.
  EXPECT_EQ(Column(w, "?Lines", 1), (std::vector<std::string>{"2", "2"}));
  w.SelectRow("?List", 3);
  // Prescription 3 has no lines, so the list must empty instead of keeping those of prescription
  // 2.
  EXPECT_TRUE(w.Rows("?Lines").empty());
  w.SelectRow("?List", 5);
  EXPECT_EQ(Column(w, "?Lines"), (std::vector<std::string>{"501", "502"}));
  // Keys typed in the line list narrow it by the lines' control number, contained anywhere.
  w.Focus("?Lines").Key('5');
  EXPECT_EQ(Column(w, "?Lines"), (std::vector<std::string>{"501", "502"}));
  w.Key('7');  // "57": no line: refused
  EXPECT_EQ(Column(w, "?Lines"), (std::vector<std::string>{"501", "502"}));
  // Paging the line list stays inside the prescription.
  w.Scroll("?Lines", Scroll::Bottom);
  // Both lines fit on one page, so Bottom only moves the highlight to the second, and PageDown
  // must not go on to the lines of another prescription.
  EXPECT_EQ(PageOf(w, "?Lines"), (Page{"501", "502", "502"}));
  w.Scroll("?Lines", Scroll::PageDown);
  EXPECT_EQ(PageOf(w, "?Lines"), (Page{"501", "502", "502"}));
}

}  // namespace
}  // namespace browse_test
