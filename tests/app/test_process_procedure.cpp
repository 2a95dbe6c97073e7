// The process frame, proved by a test-only member: it reads Cabecera by prescription number
// through a month filter and copies each record into HISTORICO_CABECERA with the driver's add.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame_test_support.h"
#include "app/process_procedure.h"
#include "dictionary/managers.h"
#include "platform/rt/window.h"

namespace {

using dictionary::FileId;
using view::scripted::WindowDriver;

// The tests fill Cabecera, start CopyMember on a thread of its own and drive its window as a user
// would, with the timers paused so that the handling of records waits for the test's Tick. The
// member leaves two traces to check: the numbers in the list below, and the records it adds to
// HISTORICO_CABECERA. This mutex guards the list, which the member's thread writes and the test's
// thread reads. The answer, request and error context are copied into the fixture at the end of
// the run, so a test reads them after WaitThreadEnd.
std::mutex seenMutex;
std::vector<int> seen;  // N_RECETA of every record the member handled

class CopyMember final : public app::ProcessProcedure {
 public:
  explicit CopyMember(std::string filter) : app::ProcessProcedure(Settings(std::move(filter))) {}

 protected:
  // Works on the record already in the EXP buffer. The inner block frees the lock before the file
  // is touched, and the number is noted before the add, so Seen() tells that the hook ran and
  // HistoryCount() tells what was stored.
  void TakeRecord() override {
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      seen.push_back(static_cast<int>(dictionary::EXP.N_RECETA));
    }
    dictionary::HC = dictionary::EXP;
    dictionary::HISTORICO_CABECERA().Add();
  }

 private:
  // Static because its result is an argument for the base constructor, when no member of this
  // object exists yet.
  static app::ProcessSettings Settings(std::string filter) {
    app::ProcessSettings s;
    s.name = "CopyMember";
    s.userString = "Copiando";
    s.read = FileId::Cabecera;
    s.key = "POR_NUMERO";
    s.valueField = "N_RECETA";
    s.step = app::StepKind::Long;
    s.filter = std::move(filter);
    // Goes with kMonthFilter, whose expression names glo:mes and glo:ano.
    s.bindMonth = true;
    s.files = {{FileId::Cabecera, true}, {FileId::HISTORICO_CABECERA, false}};
    return s;
  }
};

constexpr const char* kMonthFilter = "exp:mes = glo:mes and exp:ano = glo:ano";

class ProcessFrame : public frame_test::FrameTest {
 protected:
  ProcessFrame() {
    rt::PauseTimers(true);
    // The list is at namespace scope and outlives each test, so numbers from an earlier run must
    // go. No member is running yet.
    seen.clear();
    GLO::MES.Set(rt::String<20>("3"));
    GLO::ANO.Set(rt::String<20>("2024"));
  }
  ~ProcessFrame() override { rt::PauseTimers(false); }

  struct Rx {
    int number;
    const char* mes;
  };
  // Each record is cleared first, so nothing carries over from the previous row. The year is fixed
  // at the one the fixture selects, which leaves the month alone to decide whether a row matches.
  void AddPrescriptions(const std::vector<Rx>& rows) {
    Run([&] {
      auto& fm = dictionary::Access_Cabecera();
      fm.Open();
      fm.Use(abc::kUseOperate);
      for (const Rx& r : rows) {
        dictionary::EXP.clear();
        dictionary::EXP.CONTROL = r.number;
        dictionary::EXP.N_RECETA = r.number;
        dictionary::EXP.REGIO = 1;
        dictionary::EXP.MES = r.mes;
        dictionary::EXP.ANO = "2024";
        ASSERT_TRUE(dictionary::Cabecera().Add());
      }
      fm.Close();
    });
  }
  // Counts through a file object and buffer of its own, which leaves the HC record alone. A file
  // that cannot be opened counts as 0, so a run that never created the history file reads the same
  // as an empty one.
  std::int64_t HistoryCount() {
    dictionary::PrescriptionRecord buffer;
    driver::File f(dictionary::HISTORICO_CABECERADecl(), &buffer);
    if (!f.Open(driver::Access::ReadOnly)) return 0;
    const std::int64_t n = f.RecordCount();
    f.Close();
    return n;
  }
  // Starts the member; its answer lands in response_, the caller's error context in context_.
  int StartMember(std::string filter = kMonthFilter) {
    // The filter is captured by copy because StartMember returns while the thread is still
    // running.
    return Start([this, filter] {
      abc::GlobalErrorManager().NoteProcedure("Caller");
      GLO::REQUEST.Set(REQUEST_CHANGE);
      app::RunProcess<CopyMember>(filter);
      // Read on the member's thread, since request and response are kept per thread, and before
      // LeaveProcedure drops the "Caller" context.
      response_ = GLO::RESPONSE.Get();
      request_ = GLO::REQUEST.Get();
      context_ = abc::GlobalErrorManager().CurrentProcedure();
      abc::GlobalErrorManager().LeaveProcedure();
    });
  }
  std::vector<int> Seen() {
    std::lock_guard<std::mutex> lock(seenMutex);
    return seen;
  }

  // No run answers -1, so a value that was never filled in cannot pass for a result.
  std::atomic<int> response_{-1};
  std::atomic<int> request_{-1};
  std::string context_;
};

TEST_F(ProcessFrame, OneMatchingRecordShowsFiftyAndIsHandledAtTheFirstTick) {
  AddPrescriptions({{7, "3"}, {8, "4"}});
  const int t = StartMember();
  WindowDriver w = ui_.WaitProcedure("CopyMember");
  // With 8 filtered out, 7 is both the lowest and the highest value, so there is no range to
  // measure a percentage in and the window shows the middle.
  w.WaitText("?PROGRESS:PCTTEXT", "50% Complete");
  EXPECT_EQ(w.Caption(), "Processing Records");
  EXPECT_EQ(w.Text("?PROGRESS:USERSTRING"), "Copiando");
  EXPECT_EQ(w.Control("?PROGRESS:THERMOMETER").progress, 50);
  EXPECT_TRUE(Seen().empty());
  w.Tick();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(Seen(), std::vector<int>{7});
  EXPECT_EQ(response_.load(), RESPONSE_COMPLETED);
  EXPECT_EQ(HistoryCount(), 1);
}

TEST_F(ProcessFrame, PercentagesRiseFromOneToAHundredInKeyOrder) {
  // Added out of order on purpose: 10, 20, 30 can then only come from the key. One Tick is enough
  // for all three.
  AddPrescriptions({{30, "3"}, {10, "3"}, {20, "3"}});
  const int t = StartMember();
  WindowDriver w = ui_.WaitProcedure("CopyMember");
  w.WaitText("?PROGRESS:PCTTEXT", "1% Complete");  // the lowest value never shows 0
  w.Tick();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(Seen(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(response_.load(), RESPONSE_COMPLETED);
}

TEST_F(ProcessFrame, CancelBeforeTheFirstTickWritesNothing) {
  AddPrescriptions({{1, "3"}, {2, "3"}});
  const int t = StartMember();
  WindowDriver w = ui_.WaitProcedure("CopyMember");
  w.WaitText("?PROGRESS:PCTTEXT", "1% Complete");
  w.Press("?PROGRESS:CANCEL");
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
  EXPECT_EQ(HistoryCount(), 0);
}

struct NoRecordsCase {
  const char* name;
  std::vector<const char*> months;  // MES of the prescriptions in the file
};

class ProcessFrameNoRecords : public ProcessFrame, public ::testing::WithParamInterface<NoRecordsCase> {};

TEST_P(ProcessFrameNoRecords, ShowTheNoticeAndNeverRunTheHook) {
  std::vector<Rx> rows;
  int n = 1;
  for (const char* m : GetParam().months) rows.push_back({n++, m});
  AddPrescriptions(rows);
  const int t = StartMember();
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "No Records");
  EXPECT_EQ(m.Text(), "There are no records available to process.");
  // Nothing was read: the percentage text is still the set-up's.
  EXPECT_EQ(ui_.WaitProcedure("CopyMember").Text("?PROGRESS:PCTTEXT"), "0% Completed");
  m.Press(rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Seen().empty());
  // A run with nothing to do answers cancelled, so a caller cannot take it for a completed one.
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessFrameNoRecords,
                         ::testing::Values(NoRecordsCase{"EmptyFile", {}},
                                           // "03" is not "3": text compared, not numbers
                                           NoRecordsCase{"NoneOfTheMonth", {"4", "03", "13"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessFrame, AViewThatCannotOpenIsReportedAndTheRunEndsCancelled) {
  AddPrescriptions({{1, "3"}});
  const int t = StartMember("exp:nosuchfield = 1");
  // The three messages come one after another on the member's thread, each holding it until
  // answered, so this order matters.
  Answer("View Open Error", rt::Button::Ok);
  Answer("Record Retrieval Error", rt::Button::Ok);
  Answer("No Records", rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(response_.load(), RESPONSE_CANCELLED);
}

TEST_F(ProcessFrame, ARunKeepsItsMonthWhenAnotherWindowChangesTheSharedOne) {
  AddPrescriptions({{1, "3"}, {2, "3"}, {3, "0"}});
  const int t = StartMember();
  WindowDriver w = ui_.WaitProcedure("CopyMember");
  // This wait puts the change after the set-up. If the run looked at the shared values again, 1
  // and 2 would drop out, as their month is "3" and not "0".
  w.WaitText("?PROGRESS:PCTTEXT", "1% Complete");
  // What the prescription browse does when it opens on another thread.
  GLO::MES.Set(rt::String<20>("0"));
  GLO::ANO.Set(rt::String<20>("0"));
  w.Tick();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(Seen(), (std::vector<int>{1, 2}));
}

TEST_F(ProcessFrame, AfterARunTheCallersContextIsBackAndThePlaceIsSaved) {
  AddPrescriptions({{1, "3"}});
  const int t = StartMember();
  ui_.WaitProcedure("CopyMember").Tick();
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(context_, "Caller");
  // StartMember set REQUEST_CHANGE; 0 shows that the run took the request and left none for the
  // next call.
  EXPECT_EQ(request_.load(), 0);
  EXPECT_TRUE(abc::GlobalIniManager().Fetch("CopyMember", "Width").has_value());
}

}  // namespace
