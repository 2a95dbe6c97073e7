#include "platform/abc/processwindowmanager.h"

#include <algorithm>

#include "platform/abc/errormanager.h"
#include "platform/rt/window.h"

namespace abc {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kMaxBatch = 1 << 20;
constexpr auto kPastInterval = std::chrono::milliseconds(2);
}  // namespace

void ProcessWindowManager::AttachProcess(ProcessManager& process) {
  process_ = &process;
  RECORDSPERCYCLE = 1;
  TIMESLICE = 100;
}

void ProcessWindowManager::AfterOpen() { StartProcess(); }

void ProcessWindowManager::StartProcess() {
  if (process_ == nullptr) return;
  process_->Start();
  running_ = true;
  if (ReadNext() != kLevelDone) {
    OPENFAILED = true;
    OnNoRecords();
  }
  BeforeWait();
}

void ProcessWindowManager::Finish(int response) {
  running_ = false;
  window().SetTimer(0);
  SetResponse(response);
}

Level ProcessWindowManager::ReadNext() {
  switch (process_->NextWithProgress()) {
    case ViewRead::Record:
      return kLevelDone;
    case ViewRead::End:
      Finish(process_->RECORDSPROCESSED != 0 ? kResponseCompleted : kResponseCancelled);
      break;
    case ViewRead::Error:
      Finish(kResponseCancelled);
      break;
  }
  return kLevelNotUsable;
}

Level ProcessWindowManager::ProcessOneRecord() {
  if (process_->OnRecord() == kLevelNotUsable) {
    running_ = false;
    window().SetTimer(0);
    window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return kLevelNotUsable;
  }
  return ReadNext();
}

void ProcessWindowManager::OnNoRecords() { GlobalErrorManager().Throw(kMsgNoRecords); }

void ProcessWindowManager::HandleTick() {
  const auto start = Clock::now();
  const int interval = std::max(window().Props().timer, 1);  // hundredths
  const auto budget = std::chrono::milliseconds(10 * std::max(TIMESLICE, 1));
  // Just past the interval: the next tick is then due when this one ends.
  const auto share =
      std::min<Clock::duration>(std::chrono::milliseconds(10 * interval) + kPastInterval, budget);
  endTick_ = false;
  // The clock is looked at after every record: records of one run differ a lot in cost (one
  // that is only read and one that is moved), so a count fitted to the cheap ones would overrun
  // the tick as soon as the dear ones come.
  int handled = 0;
  for (;;) {
    ++handled;
    if (ProcessOneRecord() != kLevelDone || endTick_) break;
    if (Clock::now() - start >= share) break;
  }
  RECORDSPERCYCLE = endTick_ ? 1 : std::clamp(handled, 1, kMaxBatch);
  ++ticks_;
  longestTick_ = std::max(longestTick_, Clock::now() - start);
}

Level ProcessWindowManager::OnWindowEvent() {
  if (Event().kind == rt::EventKind::Timer && running_ && RESPONSE == kResponseNone) {
    const auto start = Clock::now();
    HandleTick();
    // A tick that used up the timer's interval finds the next one due at once: the thread does
    // not wait, and the driver's own batch boundaries keep the batch short meanwhile.
    const auto interval = std::chrono::milliseconds(10 * window().Props().timer);
    if (!running_ || Clock::now() - start < interval) BeforeWait();
    return kLevelDone;
  }
  return WindowManager::OnWindowEvent();
}

Level ProcessWindowManager::Kill() {
  if (process_ != nullptr) process_->Kill();
  running_ = false;
  return WindowManager::Kill();
}

}  // namespace abc
