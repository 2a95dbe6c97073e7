// The progress window's manager: drives a process manager from the window's timer.
//
// At the window's open event StartProcess starts the reader and reads the first record; when
// there is none (or the read fails) the run ends at once as cancelled, OPENFAILED is set and
// OnNoRecords runs ("No Records" in the library's version). Every timer event then handles
// records one after the other: the member's OnRecord on the current record, then the next read.
// The end of the view answers RESPONSE completed when a record was read, else cancelled; a read
// error answers cancelled (after "Record Retrieval Error"); an OnRecord answer of 3 stops the
// run. Each of them stops the timer and posts the close-window event.
//
// Timer batches. A tick handles records one after the other until it has used its share of
// time: a little more than the timer's interval, so that the next tick is already due when this
// one ends and no time is lost waiting, and never more than TIMESLICE (hundredths). The clock is
// read after every record, so a tick ends within one record of its share whatever the records
// cost; RECORDSPERCYCLE is what the last tick handled (1 at the start). Between ticks the window
// handles its other events: a Cancel ends the run before the next record. BeforeWait runs
// whenever the thread is about to wait in the event loop: after the start, and after a tick
// that ended before the next one was due (a tick that used up the interval finds the next one
// due at once). EndTick lets a record's work end the tick early (it waited for the user).
//
// On the window's thread only.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/abc/processmanager.h"
#include "platform/abc/windowmanager.h"

namespace abc {

class ProcessWindowManager : public WindowManager {
 public:
  explicit ProcessWindowManager(rt::Window& window) : WindowManager(window) {}

  // The reader of the run; RECORDSPERCYCLE 1 and TIMESLICE 100.
  void AttachProcess(ProcessManager& process);
  ProcessManager* process() const { return process_; }

  void AfterOpen() override;
  Level OnWindowEvent() override;
  // Kills the reader, then the library's window kill.
  Level Kill() override;

  virtual void StartProcess();
  // Reads the next record; kLevelDone when one was read, else the run is ending (see above).
  virtual Level ReadNext();
  // The member's work on the current record, then the next read.
  virtual Level ProcessOneRecord();
  virtual void OnNoRecords();
  // The thread goes back to the event loop (a timer wait, or a message box, follows).
  virtual void BeforeWait() {}
  // The current tick ends after the record being handled.
  void EndTick() { endTick_ = true; }

  bool running() const { return running_; }
  // Statistics of the run, for tests and benchmarks.
  std::chrono::steady_clock::duration longestTick() const { return longestTick_; }
  std::int64_t ticks() const { return ticks_; }

  int RECORDSPERCYCLE = 1;
  int TIMESLICE = 100;
  bool OPENFAILED = false;

 private:
  void HandleTick();
  void Finish(int response);

  ProcessManager* process_ = nullptr;
  bool running_ = false;
  bool endTick_ = false;
  std::chrono::steady_clock::duration longestTick_{};
  std::int64_t ticks_ = 0;
};

}  // namespace abc
