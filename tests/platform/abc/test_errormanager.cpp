// The error manager: its table as the user reads it, tokens, severities, per-thread status.

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <vector>

#include "platform/abc/errormanager.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"

namespace {

using abc::ErrorManager;
using abc::Severity;
using rt::Button;

// What one message must look like. The texts are spelled out in full instead of being built from
// the tokens, so a wrong token or a changed wording fails the comparison.
struct Shown {
  int number;
  Severity severity;
  const char* title;
  const char* text;  // with the tokens of SetSample() replaced
};

// Gives every value its own recognisable text, so a message that picks up the wrong one cannot
// pass. The two codes and two error texts differ for the same reason: message 26 shows all four,
// as 90, "File System Error", 10 and "disk I/O error".
void SetSample(ErrorManager& em) {
  em.SetFile("expfarmacia2.tps");
  em.SetField("exp:REGIO");
  em.SetKey("exp:Por_Control");
  em.SetMessage("1 .. 99");
  em.SetErrors(90, "File System Error", 10, "disk I/O error");
}

TEST(ErrorManagerTable, EveryMessageReadsAsTheUserSeesIt) {
  // The numbers have gaps, because not every number has a message; number 3 is used below as an
  // example of one that has none.
  const Shown table[] = {
      {1, Severity::Notify, "Record Retrieval Error",
       "Error: (File System Error - disk I/O error) attempting to access a record from the "
       "expfarmacia2.tps file.  Returning to previous window."},
      {2, Severity::Notify, "Access Denied",
       "Could not get write access to expfarmacia2.tps so trying read-only."},
      {4, Severity::Notify, "Record Insert Error",
       "An error was experienced during the creation of a record.|File: expfarmacia2.tps|"
       "Error: File System Error - disk I/O error."},
      {7, Severity::Notify, "Record Was Not Updated",
       "This record was changed by another station."},
      {8, Severity::Notify, "Record Was Not Updated",
       "This record was changed by another station. Those changes will now be displayed. Use the "
       "Ditto Button or Ctrl+H to recall your changes."},
      {11, Severity::Question, "Confirm Delete",
       "Are you sure you want to delete the highlighted record?"},
      {12, Severity::Fatal, "File Creation Error",
       "Error: (File System Error - disk I/O error) creating expfarmacia2.tps."},
      {13, Severity::Notify, "Record was not deleted",
       "An error (File System Error - disk I/O error) was experienced when deleting a record "
       "from the expfarmacia2.tps file."},
      {15, Severity::Notify, "Duplicate Key Error",
       "Adding this record creates a duplicate entry for the key: 1 .. 99"},
      {20, Severity::Notify, "Range Error", "The value of exp:REGIO must be in range 1 .. 99."},
      {26, Severity::Fatal, "Invalid File",
       "expfarmacia2.tps has an invalid File structure.|Error: 90 - File System Error|"
       "FileError: 10 - disk I/O error|"},
      {27, Severity::Notify, "Transaction cancelled",
       "Error: (File System Error - disk I/O error) attempting to frame the transaction on "
       "expfarmacia2.tps."},
      {28, Severity::Notify, "No Records", "There are no records available to process."},
      {29, Severity::Fatal, "File Access Error",
       "File expfarmacia2.tps could not be opened.  Error: File System Error - disk I/O error."},
      {31, Severity::Notify, "Record was not updated",
       "An error (File System Error - disk I/O error) was experienced when making changes to the "
       "expfarmacia2.tps file."},
      {32, Severity::Fatal, "Key was not built",
       "Error: (File System Error - disk I/O error) repairing key for expfarmacia2.tps."},
      {33, Severity::Notify, "Invalid Key",
       "expfarmacia2.tps key file is invalid. Key must be rebuilt."},
      {34, Severity::Notify, "Record not read",
       "A record held by another station was encountered reading from the expfarmacia2.tps "
       "file."},
      {38, Severity::Question, "Auto Increment Error",
       "Attempts to automatically number this record have failed.|File: expfarmacia2.tps|"
       "Key: exp:Por_Control|Error: File System Error - disk I/O error.|Try Again?"},
      {39, Severity::Question, "Record Delete Error",
       "An error was experienced deleting this record. Do you want to try to delete it again?"},
      {40, Severity::Question, "Record Update Error",
       "An error was experienced changing this record. Do you want to try to save again?"},
      {41, Severity::Question, "Save Record", "Do you want to save the changes to this record?"},
      {46, Severity::Notify, "View Open Error",
       "Error: (File System Error - disk I/O error) attempting to open the current VIEW. Filter "
       "and Range Limits ignored."},
  };
  // No presenter is needed here: Entry() and Text() look up and fill in a message without showing
  // it.
  ErrorManager em;
  SetSample(em);
  for (const Shown& s : table) {
    // Adds the message number to any failure inside the loop, since the comparisons alone would
    // not tell which row failed.
    SCOPED_TRACE(s.number);
    const auto entry = em.Entry(s.number);
    // Entry() returns an optional, so a missing number has to end the test before it is
    // dereferenced.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->title, s.title);
    EXPECT_EQ(entry->severity, s.severity);
    EXPECT_EQ(em.Text(s.number), s.text);
  }
  // The questions' buttons: the two that ask about unsaved work offer Cancel, the default.
  EXPECT_EQ(em.Entry(40)->buttons, Button::Yes | Button::No | Button::Cancel);
  EXPECT_EQ(em.Entry(41)->defaultButton, Button::Cancel);
  EXPECT_EQ(em.Entry(38)->buttons, Button::Yes | Button::No);
  // An unknown number is an empty result when looked up but an exception when thrown.
  EXPECT_FALSE(em.Entry(3).has_value());
  EXPECT_THROW(em.Throw(3), std::out_of_range);
}

TEST(ErrorManagerTokens, ReplacedOnceLongestNameFirst) {
  ErrorManager em;
  // The file name itself contains a token, to show that replaced text is not scanned again: the
  // result must keep "%Field.tps" and not become "F.tps".
  em.SetFile("%Field.tps");
  em.SetField("F");
  em.SetErrors(47, "Invalid File Structure", 0, "");
  // If %File were tried first, "%FileErrorCode" would come out as "%Field.tpsErrorCode" instead of
  // 0. The empty file error leaves nothing between its bars, while the unknown %Bogus and the lone
  // percent sign stay as written.
  EXPECT_EQ(em.Substitute("%File|%FileErrorCode|%FileError|%ErrorCode|%ErrorText|%Error|%Bogus %"),
            "%Field.tps|0||47|Invalid File Structure|Invalid File Structure|%Bogus %");
  // With no procedure noted, the token is replaced by nothing instead of being left in the text.
  EXPECT_EQ(em.Substitute("[%Procedure]"), "[]");
  // Procedure names nest like a stack: the latest one noted is current, and leaving it brings back
  // the one before.
  em.NoteProcedure("expfarmacia");
  em.NoteProcedure("expfarmacia:Ficha1");
  EXPECT_EQ(em.Substitute("[%Procedure]"), "[expfarmacia:Ficha1]");
  em.LeaveProcedure();
  EXPECT_EQ(em.CurrentProcedure(), "expfarmacia");
  em.LeaveProcedure();
  em.LeaveProcedure();  // one too many does no harm
  EXPECT_EQ(em.CurrentProcedure(), "");
}

TEST(ErrorManagerTokens, EachThreadHasItsOwnStatus) {
  ErrorManager em;
  // Without the barrier one thread could set and read its values before the other had started, and
  // a status shared by both would go unnoticed.
  std::barrier both(2);
  // Each thread writes only its own element and the test reads them after both joins, so no lock
  // is needed.
  std::string seen[2];
  auto worker = [&](int i, const char* file, const char* procedure) {
    em.SetFile(file);
    em.NoteProcedure(procedure);
    both.arrive_and_wait();  // both have set theirs before either reads
    seen[i] = em.Substitute("%Procedure:%File");
  };
  const int a = rt::Start([&] { worker(0, "a.tps", "listXmes"); });
  const int b = rt::Start([&] { worker(1, "b.tps", "historico"); });
  // The wait is bounded, so a stuck thread fails the test instead of hanging it.
  ASSERT_TRUE(rt::Join(a, std::chrono::seconds(5)));
  ASSERT_TRUE(rt::Join(b, std::chrono::seconds(5)));
  EXPECT_EQ(seen[0], "listXmes:a.tps");
  EXPECT_EQ(seen[1], "historico:b.tps");
  // The calling thread sees neither worker's values, only the colon between two empty tokens.
  EXPECT_EQ(em.Substitute("%Procedure:%File"), ":");  // this thread set nothing
}

// For tests where messages are really shown: the scripted presenter lets the test's own thread
// wait for each box and press its buttons.
class ErrorManagerShown : public ::testing::Test {
 protected:
  view::scripted::ScriptedPresenter ui_;
  ErrorManager em_;
};

TEST_F(ErrorManagerShown, SeveritiesAnswerTheirLevels) {
  std::vector<int> levels;
  Button asked = Button::None;
  int fatalSeen = 0;
  std::string fatalText;
  // Records the fatal report and returns, so Throw() also returns and its level can be checked
  // along with the others.
  em_.SetFatalHandler([&](const abc::FatalReport& r) {
    ++fatalSeen;
    fatalText = r.text;
  });
  // A message blocks its caller until it is answered, so the throwing code runs on a thread of its
  // own while the test answers below. The answers must come in the same order as these calls.
  const int t = ui_.Start([&] {
    em_.SetFile("Aidfarma.TPS");
    levels.push_back(em_.Throw(abc::kMsgNoRecords));
    levels.push_back(em_.Throw(abc::kMsgConfirmDelete));
    levels.push_back(em_.Throw(abc::kMsgConfirmDelete));
    levels.push_back(em_.Throw(abc::kMsgInvalidKey));
    levels.push_back(em_.Throw(abc::kMsgOpenError));
    // Ask() hands back the button itself, while Throw() translates the answer into a level.
    asked = em_.Ask(abc::kMsgSaveRecord);
    levels.push_back(em_.LastNumber());
  });
  auto m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "No Records");
  EXPECT_EQ(m.Buttons(), Button::Ok);
  m.Press(Button::Ok);
  m = ui_.WaitMessage();
  EXPECT_EQ(m.Buttons(), Button::Yes | Button::No);
  EXPECT_EQ(m.Default(), Button::No);  // closing the box deletes nothing
  // The same question is thrown twice, answered Yes here and No next, to obtain kLevelDone and
  // then kLevelCancelled.
  m.Press(Button::Yes);
  ui_.WaitMessage().Press(Button::No);
  m = ui_.WaitMessage();
  EXPECT_EQ(m.Text(), "Aidfarma.TPS key file is invalid. Key must be rebuilt.");
  m.Press(Button::Ok);
  m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "File Access Error");
  EXPECT_EQ(m.Icon(), rt::Icon::Hand);
  m.Press(Button::Ok);
  m = ui_.WaitMessage();
  EXPECT_EQ(m.Default(), Button::Cancel);
  // No is neither the default nor a Yes, so finding it in asked proves that the pressed button is
  // what came back.
  m.Press(Button::No);
  // The results are written by the other thread, so they may be read only once it has ended.
  ui_.WaitThreadEnd(t);
  // One entry for each Throw(), in call order, and then the number of the last message, which
  // shows that Ask() updates it too.
  EXPECT_EQ(levels, (std::vector<int>{abc::kLevelRefused, abc::kLevelDone, abc::kLevelCancelled,
                                      abc::kLevelRefused, abc::kLevelNotUsable,
                                      abc::kMsgSaveRecord}));
  EXPECT_EQ(asked, Button::No);
  EXPECT_EQ(fatalSeen, 1);
  EXPECT_EQ(em_.FatalCount(), 1);
  // Nothing after "Error: " because this thread set a file but no errors. The closing sentence
  // about ending the application is not part of the table's text for this message; it is added for
  // the fatal report.
  EXPECT_EQ(fatalText,
            "File Aidfarma.TPS could not be opened.  Error: .  Press OK to end this application");
}

// With no presenter there is nobody to answer, so the default button counts as the answer. For
// these questions that means nothing is deleted or tried again.
TEST(ErrorManagerUnanswered, WithoutAScreenAQuestionTakesItsDefault) {
  ErrorManager em;
  EXPECT_EQ(em.Throw(abc::kMsgConfirmDelete), abc::kLevelCancelled);
  EXPECT_EQ(em.Throw(abc::kMsgDeleteRetry), abc::kLevelCancelled);
  EXPECT_EQ(em.Throw(abc::kMsgAutoIncrementError), abc::kLevelCancelled);
  // Ask() shows the default as it is, Cancel, where Throw() would turn it into a level.
  EXPECT_EQ(em.Ask(abc::kMsgSaveAgain), Button::Cancel);
}

}  // namespace
