/*
 * Reads a view record by record and turns one field of each record into a percentage on the
 * progress window. Init must come before Start, which measures the lowest and highest value and
 * rewinds; NextWithProgress then reads, counts and redraws. The view, window, step manager and
 * percentage variable are held by address, so they must outlive the run.
 */
#include "platform/abc/processmanager.h"

#include <algorithm>

#include "platform/abc/errormanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/driver/declaration.h"
#include "platform/rt/window.h"

namespace abc {

void ProcessManager::Init(driver::View& view, RelationManager& primary, rt::Window& window,
                          int pctText, int valueField, StepManager& step, rt::BYTE& percentile) {
  ViewManager::Init(view, primary);
  window_ = &window;
  PTEXT = pctText;
  VALUEFIELD = valueField;
  STEPMGR = &step;
  PERCENTILE = &percentile;
  *PERCENTILE = 0;
  RECORDSPROCESSED = 0;
  CASESENSITIVEVALUE = true;
}

// Reads the primary's record buffer, so the value is that of the latest read. Limits and records
// both pass through here and are folded alike.
rt::Value ProcessManager::FieldValue() const {
  const driver::File& f = view().primary();
  rt::Value v = driver::ReadField(f.decl(), f.buffer(), VALUEFIELD);
  if (v.isText() && !CASESENSITIVEVALUE) v.text = FoldCp1252(v.text);
  return v;
}

void ProcessManager::SetLimits() {
  // The limit reads go into the record buffer like any read; the view is set back to its start
  // afterwards and the first counted read fills the buffer again.
  const bool hasLast = view().Last();
  const rt::Value high = hasLast ? FieldValue() : rt::Value{};
  // If the view is empty, both limits are default values and compare equal, so PercentOf answers
  // 50.
  const rt::Value low = hasLast && view().First() ? FieldValue() : high;
  sameLimits_ = (low == high);
  hasLast_ = false;
  STEPMGR->SetLimit(low, high);
}

Level ProcessManager::Start() {
  RECORDSPROCESSED = 0;
  const Level opened = Open();
  if (opened == kLevelDone) {
    SetLimits();
    // Reading the limits moved the view, so without this the run would not begin at the first
    // record.
    Reset();
  }
  return opened;
}

int ProcessManager::PercentOf(const rt::Value& value) const {
  if (sameLimits_ || STEPMGR == nullptr) return 50;
  return std::clamp(STEPMGR->GetPercentile(value), 1, 100);
}

ViewRead ProcessManager::NextWithProgress() {
  const ViewRead r = Next();
  if (r == ViewRead::Record) {
    ++RECORDSPROCESSED;
    // Records of one key value follow each other: their percentage is the one just worked out.
    rt::Value value = FieldValue();
    // hasLast_ guards the first record of a run, when lastValue_ is still left over from earlier.
    if (!(hasLast_ && value == lastValue_)) {
      lastPercent_ = PercentOf(value);
      lastValue_ = std::move(value);
      hasLast_ = true;
    }
    const int pct = lastPercent_;
    // Redraws only on a change: 10,000 evenly spread records cost about 100 redraws. Init's 0 lies
    // below the range, so the first record after it always shows.
    if (pct != *PERCENTILE) {
      *PERCENTILE = static_cast<rt::BYTE>(pct);
      ShowProgress();
    }
  } else if (r == ViewRead::Error) {
    ErrorManager& errors = GlobalErrorManager();
    errors.SetFile(primary().me().fileName());
    errors.SetErrors(view().status());
    errors.Throw(kMsgRetrievalError);
  }
  return r;
}

void ProcessManager::ShowProgress() {
  if (window_ == nullptr) return;
  window_->SetText(PTEXT, std::to_string(*PERCENTILE) + "% Complete");
  window_->Display();
}

void ProcessManager::Kill() {
  if (killed()) return;
  primary().SendQuickScan(false, QuickScanScope::OwnFile);
  ViewManager::Kill();
}

}  // namespace abc
