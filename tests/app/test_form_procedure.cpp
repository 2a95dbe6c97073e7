// The form variant of the frame on test forms over the pharmacy and prescription files: each
// request, the change check, the "Save Record" and "Record Update Error" questions, the
// completion pass, recall, and the record an insert reserved.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/form_procedure.h"
#include "dictionary/binding.h"
#include "frame_test_support.h"
#include "platform/rt/keys.h"

namespace {

using frame_test::FrameTest;
using view::scripted::WindowDriver;

// Settings() hands out this copy's address, so values outlive one form and reach the next form run
// on the same thread. It is thread_local, so forms started by separate StartForm calls do not see
// each other's values.
thread_local dictionary::PharmacyRecord pharmacyRecall;

// Counts the resets the window asks of its components.
struct ResetCounter final : abc::WindowComponent {
  // Atomic because the form's thread increments it while the test's thread reads it. The pointer
  // leads to the fixture's counter, which must outlive the form.
  std::atomic<int>* resets;
  explicit ResetCounter(std::atomic<int>& r) : resets(&r) {}
  // Ignores its argument, so forced and plain resets count alike.
  void Reset(bool) override { ++*resets; }
};

// A pharmacy form: the name (recall field 2) must not be blank; the number is a spin (recall
// field 1, where the recall key still arrives); accepting an entry resets the window.
class PharmacyForm final : public app::FormProcedure {
 public:
  // The base is built before counter_, so Declare() and Settings() run while this class has no
  // members yet. Both are static for that reason and must not come to depend on counter_.
  explicit PharmacyForm(std::atomic<int>& resets)
      : app::FormProcedure("farm_test", Declare(), Settings()), counter_(resets) {
    UseFile(dictionary::Relate_datafarm());
    UseResizer();
  }

  // Joined to the end of the caption for the request: an insert shows "Agregando un Registro" plus
  // this text. The leading blank is the separator. The view test expects plain "Ver registro",
  // without the suffix.
  std::string CaptionSuffix() const override { return " de prueba"; }

  // The base handles the event first and its level is returned whatever the name check finds. A
  // blank name therefore shows itself through the red colour and the selected field, not through
  // the return value. The completion pass comes through here too, which is how pressing OK on an
  // untouched blank name gets refused.
  abc::Level OnAccepted() override {
    const abc::Level level = app::FormProcedure::OnAccepted();
    if (Field() == 1) {
      if (dictionary::DAT.NOMBRE.empty()) {
        window().SetColor(1, rt::kRed);
        window().Select(1);
      } else {
        Reset(true);
      }
    }
    return level;
  }

 protected:
  // Makes the counter a component of the window, so that the Reset(true) in OnAccepted reaches it.
  void SetUpLists() override { AddItem(counter_); }

 private:
  // Controls are named by number, in the order Declare() creates them: 1 name, 2 number, 3 OK, 4
  // Cancel. A control inserted among them shifts the numbers here and the Field() test in
  // OnAccepted.
  static app::FormSettings Settings() {
    app::FormSettings s;
    s.primary = &dictionary::Relate_datafarm();
    s.restored = &dictionary::Access_datafarm();
    s.recallCopy = &pharmacyRecall;
    // Each pair is the control first, then the field of the record: control 1 (the name) recalls
    // field 2, control 2 (the number) recalls field 1.
    s.recallFields = {{1, 2}, {2, 1}};
    s.okControl = 3;
    s.cancelControl = 4;
    return s;
  }
  // The controls are bound to the dictionary's own record, so the form shows what StartForm loaded
  // into DAT before running it, and typing changes that record directly.
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "farm_test", "Datos");
    w->SetWindowRect({0, 0, 180, 80});
    w->Entry("?DAT:NOMBRE", "@s30", rt::Bind(dictionary::DAT.NOMBRE)).At({10, 10, 120, 12});
    w->Spin("?DAT:NUMERO", "@n4", dictionary::BindField(dictionary::FileId::datafarm, "NUMERO"), 1, 9999).At({10, 26, 40, 12});
    w->Button("?OK", "Aceptar").At({10, 50, 50, 14});
    w->Button("?CANCEL", "Cancelar").At({70, 50, 50, 14});
    return w;
  }
  ResetCounter counter_;
};

// The results cross from the form's thread to the test's, hence the atomics. They start at -1,
// which is neither a response code nor the cleared request, so a form that never answered cannot
// pass for one that did.
class FormTest : public FrameTest {
 protected:
  // Runs the form on a new thread for `request` on pharmacy `number` (read from the file, or a
  // new record with that number for an insert). The answer lands in response_.
  int StartForm(int request, int number) {
    // The request and number are copied because StartForm returns while the thread may still be
    // starting. The fixture is reached through this, so a test has to wait for the thread's end
    // before it finishes.
    return Start([this, request, number] {
      auto& fm = dictionary::Access_datafarm();
      fm.Open();
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      // The number is already in the record at this point. An insert keeps it, as an insert for 5
      // is later found under 5; the other requests use it as the key to read by.
      if (request == REQUEST_INSERT)
        fm.NewRecord(true);
      else
        fm.TryFetch(1);
      // Request and response belong to the thread, so they are set and read here and copied to the
      // fixture before the thread ends.
      GLO::REQUEST.Set(static_cast<rt::BYTE>(request));
      app::RunProcedure<PharmacyForm>(resets_);
      response_ = GLO::RESPONSE.Get();
      requestAfter_ = GLO::REQUEST.Get();
      fm.Close();
    });
  }
  // Searches the messages shown so far, answered ones included, so it can prove that a question
  // was not asked once the thread has ended.
  bool SawMessage(const std::string& caption) const {
    for (const auto& m : ui_.MessagesShown())
      if (m.caption == caption) return true;
    return false;
  }

  std::atomic<int> resets_{0};
  std::atomic<int> response_{-1};
  std::atomic<int> requestAfter_{-1};
};

TEST_F(FormTest, AnInsertWritesTheNewRecord) {
  const int t = StartForm(REQUEST_INSERT, 5);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  EXPECT_EQ(w.Caption(), "Agregando un Registro de prueba");
  w.Enter("?DAT:NOMBRE", "Nueva").Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), RESPONSE_COMPLETED);
  // The frame clears the request on its way out, so a procedure run next on the thread does not
  // inherit it.
  EXPECT_EQ(requestAfter_.load(), 0);
  EXPECT_EQ(PharmacyName(5), "Nueva");
}

TEST_F(FormTest, ARefusedInsertKeepsTheFormOnItsFirstField) {
  AddPharmacy(1, "Primera");
  const int t = StartForm(REQUEST_INSERT, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  // The focus is moved to the button first, so finding it on the name afterwards shows that the
  // refusal put it back.
  w.Enter("?DAT:NOMBRE", "Otra").Focus("?OK");
  w.Press("?OK");
  Answer("Duplicate Key Error", rt::Button::Ok);
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Focused(), "?DAT:NOMBRE");
  w.Press("?CANCEL");
  // The refused insert left the typed name unsaved, so cancelling still asks.
  Answer("Save Record", rt::Button::No);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
  EXPECT_EQ(PharmacyName(1), "Primera");
}

TEST_F(FormTest, AChangeWritesWhatTheClerkTyped) {
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_CHANGE, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  EXPECT_EQ(w.Caption(), "Cambiando un Registro de prueba");
  EXPECT_EQ(w.Text("?DAT:NOMBRE"), "Vieja");
  w.Enter("?DAT:NOMBRE", "Nueva").Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), RESPONSE_COMPLETED);
  EXPECT_EQ(PharmacyName(1), "Nueva");
}

TEST_F(FormTest, AChangeWithoutAnEditAnswersCompletedAndWritesNothing) {
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_CHANGE, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  // Another station changes the record meanwhile: a write of the unchanged form would now be
  // refused as "Record Was Not Updated", so a quiet close proves nothing was written.
  RenamePharmacy(1, "Ajena");
  w.Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), RESPONSE_COMPLETED);
  EXPECT_TRUE(ui_.MessagesShown().empty());
  EXPECT_EQ(PharmacyName(1), "Ajena");
}

TEST_F(FormTest, AViewWritesNothingAsksNothingAndAnswersCancelled) {
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_VIEW, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  EXPECT_EQ(w.Caption(), "Ver registro");
  // The form is edited and closed with OK on purpose: even then a view must drop the edit and
  // answer cancelled.
  w.Enter("?DAT:NOMBRE", "Cambiada").Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
  EXPECT_TRUE(ui_.MessagesShown().empty());
  EXPECT_EQ(PharmacyName(1), "Vieja");
}

struct DeleteCase {
  rt::Button answer;
  int response;
  bool remains;
};

class FormDelete : public FormTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(FormDelete, ADeleteAsksAndNeverShowsTheForm) {
  const DeleteCase c = GetParam();
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_DELETE, 1);
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Confirm Delete");
  // Checked while the question is still waiting; after the answer an empty window list would prove
  // little.
  EXPECT_TRUE(ui_.OpenWindows().empty()) << ui_.DescribeWindows();
  m.Press(c.answer);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), c.response);
  EXPECT_EQ(PharmacyName(1).has_value(), c.remains);
  EXPECT_EQ(requestAfter_.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, FormDelete,
                         ::testing::Values(DeleteCase{rt::Button::Yes, RESPONSE_COMPLETED, false},
                                           DeleteCase{rt::Button::No, RESPONSE_CANCELLED, true}),
                         [](const auto& i) { return std::string(frame_test::ButtonName(i.param.answer)); });

// When closes is false the answer leaves the form open, and the test then ends it with a second
// question answered No. The response and stored name of that row are those of the second answer.
struct SaveCase {
  rt::Button answer;
  bool closes;
  int response;
  const char* stored;
};

class FormSaveRecord : public FormTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(FormSaveRecord, CancellingAChangedFormAsksToSave) {
  const SaveCase c = GetParam();
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_CHANGE, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  w.Enter("?DAT:NOMBRE", "Nueva").Press("?CANCEL");
  Answer("Save Record", c.answer);
  if (!c.closes) {
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.Text("?DAT:NOMBRE"), "Nueva");
    // The close box takes the same route as the cancel button: the edit is still pending, so the
    // question comes again.
    w.CloseBox();
    Answer("Save Record", rt::Button::No);
  }
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(response_.load(), c.response);
  EXPECT_EQ(PharmacyName(1), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Answers, FormSaveRecord,
                         ::testing::Values(SaveCase{rt::Button::Yes, true, RESPONSE_COMPLETED, "Nueva"},
                                           SaveCase{rt::Button::No, true, RESPONSE_CANCELLED, "Vieja"},
                                           SaveCase{rt::Button::Cancel, false, RESPONSE_CANCELLED, "Vieja"}),
                         [](const auto& i) { return std::string(frame_test::ButtonName(i.param.answer)); });

struct UpdateErrorCase {
  rt::Button answer;
  const char* stored;
  int response;
};

class FormUpdateError : public FormTest, public ::testing::WithParamInterface<UpdateErrorCase> {};

// The order makes the conflict: the form reads "Vieja", the clerk types "Mia", another thread
// stores "Ajena", and only then is OK pressed. Yes writes "Mia" over it; No and Cancel leave
// "Ajena".
TEST_P(FormUpdateError, ARecordChangedElsewhereAsksToSaveAgain) {
  const UpdateErrorCase c = GetParam();
  AddPharmacy(1, "Vieja");
  const int t = StartForm(REQUEST_CHANGE, 1);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  w.Enter("?DAT:NOMBRE", "Mia");
  RenamePharmacy(1, "Ajena");
  w.Press("?OK");
  Answer("Record Was Not Updated", rt::Button::Ok);
  Answer("Record Update Error", c.answer);
  if (c.answer == rt::Button::Cancel) {
    // The form shows the record as the other station left it.
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.Text("?DAT:NOMBRE"), "Ajena");
    // The form now holds the record as reloaded, with no edit of its own, so closing it asks
    // nothing and the thread can end without an answer.
    w.CloseBox();
  }
  ui_.WaitThreadEnd(t);
  EXPECT_FALSE(SawMessage("Save Record"));
  EXPECT_EQ(PharmacyName(1), c.stored);
  EXPECT_EQ(response_.load(), c.response);
}

INSTANTIATE_TEST_SUITE_P(Answers, FormUpdateError,
                         ::testing::Values(UpdateErrorCase{rt::Button::Yes, "Mia", RESPONSE_COMPLETED},
                                           UpdateErrorCase{rt::Button::No, "Ajena", RESPONSE_CANCELLED},
                                           UpdateErrorCase{rt::Button::Cancel, "Ajena", RESPONSE_CANCELLED}),
                         [](const auto& i) { return std::string(frame_test::ButtonName(i.param.answer)); });

TEST_F(FormTest, TheCompletionPassStopsAtARefusedFieldAndSkipsResets) {
  const int t = StartForm(REQUEST_INSERT, 7);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  w.Focus("?DAT:NUMERO");
  // Taken after the window is open and the focus has moved, so resets from those steps do not
  // count.
  const int resetsBefore = resets_.load();
  w.Press("?OK");
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Focused(), "?DAT:NOMBRE");
  EXPECT_EQ(w.Color("?DAT:NOMBRE"), rt::kRed);
  EXPECT_EQ(PharmacyName(7), std::nullopt);

  // A field the clerk accepts resets the window; the pass that runs the same check does not.
  w.Enter("?DAT:NOMBRE", "Septima");
  EXPECT_EQ(resets_.load(), resetsBefore + 1);
  w.Press("?OK");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(resets_.load(), resetsBefore + 1);
  EXPECT_EQ(PharmacyName(7), "Septima");
}

TEST_F(FormTest, TextThatDoesNotFitItsControlKeepsTheFormFromWriting) {
  const int t = StartForm(REQUEST_INSERT, 8);
  WindowDriver w = ui_.WaitProcedure("farm_test");
  // The name is valid, so the number's text is the one thing holding back the write.
  w.Enter("?DAT:NOMBRE", "Octava").Type("?DAT:NUMERO", "abc");
  w.Press("?OK");
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Text("?DAT:NUMERO"), "abc");
  EXPECT_EQ(PharmacyName(8), std::nullopt);
  w.CloseBox();
  Answer("Save Record", rt::Button::No);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(PharmacyName(8), std::nullopt);
}

TEST_F(FormTest, TheRecallKeyBringsBackTheLastCompletedRecordsValue) {
  // Both forms on one thread: the recall copy is the thread's.
  const int t = Start([this] {
    auto& fm = dictionary::Access_datafarm();
    fm.Open();
    for (int number : {3, 4}) {
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      fm.NewRecord(true);
      // Set again for each form, because the finished one leaves the request at 0. RunProcedure
      // returns when its form is done, so the form for 4 opens after the one for 3 has completed
      // and filled the recall copy.
      GLO::REQUEST.Set(REQUEST_INSERT);
      app::RunProcedure<PharmacyForm>(resets_);
    }
    fm.Close();
  });
  WindowDriver first = ui_.WaitProcedure("farm_test");
  first.Enter("?DAT:NOMBRE", "Tercera").Press("?OK");
  // Both windows carry the same procedure name; without this wait the next WaitProcedure could
  // find the first one again.
  first.WaitClosed();
  WindowDriver second = ui_.WaitProcedure("farm_test");
  EXPECT_EQ(second.Text("?DAT:NUMERO"), "4");
  // On an entry the navigator's Up has taken the recall key's slot; a spin keeps it.
  second.Focus("?DAT:NUMERO").Key(rt::key::kRecall);
  EXPECT_EQ(second.Text("?DAT:NUMERO"), "3");
  second.Focus("?DAT:NOMBRE").Key(rt::key::kRecall);
  EXPECT_EQ(second.Text("?DAT:NOMBRE"), "");
  second.Press("?CANCEL");
  Answer("Save Record", rt::Button::No);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(PharmacyName(3), "Tercera");
  EXPECT_EQ(PharmacyName(4), std::nullopt);
}

// ---- The record an insert reserved, on the auto-numbered prescription file.

class PrescriptionForm final : public app::FormProcedure {
 public:
  PrescriptionForm() : app::FormProcedure("rec_test", Declare(), Settings()) { UseFile(dictionary::Relate_Cabecera(), true); }

 private:
  // Numbers again follow Declare(): the entry is 1, OK is 2, Cancel is 3. No recall fields are
  // listed.
  static app::FormSettings Settings() {
    app::FormSettings s;
    s.primary = &dictionary::Relate_Cabecera();
    s.restored = &dictionary::Access_Cabecera();
    s.recallCopy = &recall;
    s.okControl = 2;
    s.cancelControl = 3;
    return s;
  }
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "rec_test", "Receta");
    w->Entry("?EXP:N_RECETA", "@n-14", dictionary::BindField(dictionary::FileId::Cabecera, "N_RECETA"));
    w->Button("?OK", "Aceptar");
    w->Button("?CANCEL", "Cancelar");
    return w;
  }
  static thread_local dictionary::PrescriptionRecord recall;
};
thread_local dictionary::PrescriptionRecord PrescriptionForm::recall;

TEST_F(FormTest, ACancelledInsertGivesBackItsReservedRecord) {
  std::atomic<long long> reserved{0}, after{-1};
  const int t = Start([&] {
    auto& fm = dictionary::Access_Cabecera();
    fm.Open();
    // Without an argument NewRecord already puts a record in the file, as the count of 1 before
    // the form runs shows. Cancelling has to take it out again, bringing the count to 0.
    fm.NewRecord();
    reserved = fm.file().RecordCount();
    GLO::REQUEST.Set(REQUEST_INSERT);
    app::RunProcedure<PrescriptionForm>();
    response_ = GLO::RESPONSE.Get();
    after = fm.file().RecordCount();
    fm.Close();
  });
  ui_.WaitProcedure("rec_test").Press("?CANCEL");
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(reserved.load(), 1);
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
  // Nothing was typed, so the reserved record is given back without a "Save Record" question.
  EXPECT_TRUE(ui_.MessagesShown().empty());
}

}  // namespace
