/*
 * Runs one batch step over a data file behind a progress window. Init opens the files and the
 * window, then attaches the reader; from there timer events drive the run, and the reader hands
 * each record to TakeRecord. Kill undoes the set-up and, when repeated, does not close the files
 * twice. The settings and the month stay as constructed, while the percentage byte is shared: the
 * reader is given it in Init and the bar is bound to it.
 */
#include "app/process_procedure.h"

#include <algorithm>

#include "dictionary/managers.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/messagebox.h"

namespace app {

namespace {

// The timer of every progress window, in hundredths of a second. The first tick comes after
// kFirstTick already: a run of a few hundred milliseconds would otherwise spend a good part of
// it waiting for its first tick, and a Cancel is not pressed in that time anyway.
constexpr int kProgressTimer = 10;
constexpr int kFirstTick = 1;

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

RunMonth RunMonth::Current() {
  return RunMonth{std::string(GLO::MES.Get().view()), std::string(GLO::ANO.Get().view())};
}

bool RunMonth::Matches(std::string_view recordMes, std::string_view recordAno) const {
  return TrimRight(recordMes) == TrimRight(mes) && TrimRight(recordAno) == TrimRight(ano);
}

detail::ProcessParts::ProcessParts(const ProcessSettings& settings) {
  auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, settings.name, settings.declaredCaption);
  w->SetWindowRect({0, 0, 142, 59});
  // The four controls are added in the order of kThermometer (1) to kCancel (4); keep both orders
  // in step.
  w->Progress("?PROGRESS:THERMOMETER", 0, 100).Bind(rt::Bind(percent)).At({15, 15, 111, 12});
  w->StringControl("?PROGRESS:USERSTRING", "").Align(rt::Align::Center).At({0, 3, 141, 10});
  w->StringControl("?PROGRESS:PCTTEXT", "").Align(rt::Align::Center).At({0, 30, 141, 10});
  w->Button("?PROGRESS:CANCEL", settings.cancelText).At({45, 42, 50, 15});
  owned = std::move(w);
}

// The ProcessParts base reads the settings before they are moved into settings_, and view_ can use
// settings_.read because settings_ is declared earlier.
ProcessProcedure::ProcessProcedure(ProcessSettings settings, RunMonth month)
    : detail::ProcessParts(settings),
      abc::ProcessWindowManager(*owned),
      settings_(std::move(settings)),
      month_(std::move(month)),
      navigator_(*owned),
      reader_(*this),
      view_(dictionary::File(settings_.read)) {}

// view_ is declared after reader_ and so is destroyed before it; ending the reader here lets it
// finish while its view still exists.
ProcessProcedure::~ProcessProcedure() {
  reader_.Destruct();
  ProcessRunStats& stats = ThreadProcessRunStats();
  // Two runs with longest ticks of 40 and 25 ms and 10 and 5 ticks leave 40 ms, 15 ticks and 2
  // runs.
  stats.longestTick = std::max(stats.longestTick, longestTick());
  stats.ticks += ticks();
  ++stats.runs;
}

ProcessRunStats& ThreadProcessRunStats() {
  thread_local ProcessRunStats stats;
  return stats;
}

abc::Level ProcessProcedure::Reader::OnRecord() {
  const abc::Level level = abc::ProcessManager::OnRecord();
  // TakeRecord returns nothing, so the level passed back is the library's own, whatever the
  // member's work did.
  owner_.TakeRecord();
  return level;
}

abc::Level ProcessProcedure::Reader::Open() {
  owner_.BeforeViewOpen();
  return abc::ProcessManager::Open();
}

void ProcessProcedure::Reader::Close() {
  // The test keeps the member's closing step from running for a view that is not open.
  if (isOpen()) owner_.BeforeViewClose();
  abc::ProcessManager::Close();
}

abc::Level ProcessProcedure::Init() {
  abc::GlobalErrorManager().NoteProcedure(settings_.name);
  // Set before the library's Init can fail, so that Kill knows there is a context to give back,
  // and gives it back once.
  contextNoted_ = true;
  // Must be read here, because GLO::REQUEST is cleared further down.
  REQUEST = GLO::REQUEST.Get();
  if (const abc::Level level = abc::WindowManager::Init(); level != abc::kLevelDone) return level;
  FIRSTFIELD = kThermometer;
  VCRREQUEST = &GLO::VCRREQUEST.Get();
  ERRORS = &abc::GlobalErrorManager();
  if (settings_.bindMonth) {
    binds_ = std::make_unique<rt::BindScope>();
    // The lambda reads month_ through this, so the binding must not outlive the procedure; Kill
    // drops it.
    binds_->Bind("glo:mes", [this] { return rt::Value::Text(month_.mes); });
    binds_->Bind("glo:ano", [this] { return rt::Value::Text(month_.ano); });
  }
  GLO::REQUEST.Set(0);
  GLO::RESPONSE.Set(0);
  for (const ProcessSettings::Use& use : settings_.files) {
    abc::RelationManager& rm = *dictionary::RelateOf(use.file);
    if (use.forced) rm.ForceOpen();
    rm.Open();
    opened_.push_back(&rm);
  }
  FILESOPENED = true;
  for (dictionary::FileId id : settings_.streaming) dictionary::File(id).Stream();
  Open();
  abc::GlobalIniManager().RestoreWindow(settings_.name, window());
  window().SetTimer(kFirstTick);
  // The reader is given one of two members, so the step manager lives as long as the procedure.
  abc::StepManager* step = &longStep_;
  if (settings_.step == StepKind::Text) {
    textStep_.Init(5, abc::kStepUpperCase);
    step = &textStep_;
  } else {
    longStep_.Init(4);
  }
  const driver::FileDecl& decl = dictionary::Decl(settings_.read);
  abc::RelationManager& readFile = *dictionary::RelateOf(settings_.read);
  reader_.Init(view_, readFile, window(), kPctText, decl.fieldNumber(settings_.valueField), *step, percent);
  if (settings_.step == StepKind::Text) reader_.CASESENSITIVEVALUE = false;
  reader_.AddKeyOrder(decl.keyNumber(settings_.key));
  if (!settings_.filter.empty()) reader_.SetStandardFilter(settings_.filter);
  if (!settings_.keepCaption) window().SetCaption("Processing Records");
  window().SetText(kPctText, "0% Completed");
  AttachProcess(reader_);
  window().SetText(kUserString, settings_.userString);
  AddResponseButton(kCancel, abc::kResponseCancelled);
  readFile.me().Send("QUICKSCAN=on");
  SetAlertKeys();
  navigator_.Init(0);
  return abc::kLevelDone;
}

abc::Level ProcessProcedure::Kill() {
  const abc::Level level = abc::ProcessWindowManager::Kill();
  // Flushing comes before the level test, so it happens even when the library's kill returns
  // early, and before the files close.
  for (dictionary::FileId id : settings_.streaming) dictionary::File(id).Flush();
  if (level != abc::kLevelDone) {
    if (contextNoted_) {
      abc::GlobalErrorManager().LeaveProcedure();
      contextNoted_ = false;
    }
    return level;
  }
  if (FILESOPENED) {
    for (abc::RelationManager* rm : opened_) rm->Close();
    opened_.clear();
    FILESOPENED = false;
  }
  if (OPENED) abc::GlobalIniManager().SaveWindow(settings_.name, window());
  binds_.reset();
  if (contextNoted_) {
    abc::GlobalErrorManager().LeaveProcedure();
    contextNoted_ = false;
  }
  return abc::kLevelDone;
}

abc::Level ProcessProcedure::OnWindowEvent() {
  // The timer value itself marks the first tick: once it has gone from 1 to 10, this test fails
  // and the timer is not set again.
  if (Event().kind == rt::EventKind::Timer && running() && window().Props().timer == kFirstTick)
    window().SetTimer(kProgressTimer);
  return abc::ProcessWindowManager::OnWindowEvent();
}

abc::Level ProcessProcedure::OnEvent() {
  // An event the navigator takes stops here and does not reach the library's handling.
  if (navigator_.TakeEvent()) return abc::kLevelRefused;
  return abc::ProcessWindowManager::OnEvent();
}

void ProcessProcedure::OnNoRecords() {
  // Without the notice the library's handler is skipped too; with it, the open batch is committed
  // before the handler runs.
  if (!settings_.noRecordsNotice) return;
  BeforeWait();
  abc::ProcessWindowManager::OnNoRecords();
}

void ProcessProcedure::BeforeWait() {
  // The test also guards front(), which is undefined on an empty list.
  if (!settings_.streaming.empty()) dictionary::File(settings_.streaming.front()).StreamBoundary();
}

rt::Button ProcessProcedure::Notify(std::string_view text, std::string_view caption) {
  BeforeWait();
  EndTick();
  return rt::Message(text, caption);
}

}  // namespace app
