// The process manager: the reader of a batch step. It reads one view record by record, counts
// the records it read and turns the value of one field of the record just read into the run's
// percentage, which it shows in the progress window.
//
// Start opens the view and takes the percentage's limits from the view's last and first records
// (reads that are not counted); NextWithProgress reads on and shows the new percentage when the
// whole number changed. The percentage is 1..100 and rises with the view's order: linear for a
// number field (LongStepManager), by place between the two limit texts for a text field
// (TextStepManager); 50 when the lowest and the highest value are the same. OnRecord is the
// member's work on the current record; the library's version answers 0.
//
// Kill switches quick scan off again, closes the view and kills the manager once. A process
// manager belongs to the thread of its view and window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/abc/levels.h"
#include "platform/abc/stepmanager.h"
#include "platform/abc/viewmanager.h"
#include "platform/rt/types.h"
#include "platform/rt/value.h"

namespace rt {
class Window;
}

namespace abc {

class ProcessManager : public ViewManager {
 public:
  // `pctText`: the control that shows "N% Complete"; `valueField`: the primary's field number
  // whose value gives the percentage; `percentile` is the progress bar's variable (set to 0).
  void Init(driver::View& view, RelationManager& primary, rt::Window& window, int pctText,
            int valueField, StepManager& step, rt::BYTE& percentile);

  // RECORDSPROCESSED 0, the view opened (a failure is reported and the run goes on: its reads
  // then fail), the limits read, the view back at its start. Answers the open's level.
  virtual Level Start();
  // Reads the next record of the view; a record read counts and moves the percentage. A read
  // that fails otherwise than at the end shows "Record Retrieval Error".
  ViewRead NextWithProgress();
  // The percentage text, and every bound control (the progress bar) redisplayed.
  void ShowProgress();
  // The member's work on the current record; 0 goes on, 3 stops the run.
  virtual Level OnRecord() { return kLevelDone; }
  // The percentage of `value` between the limits, 1..100.
  int PercentOf(const rt::Value& value) const;

  void Kill() override;

  std::int64_t RECORDSPROCESSED = 0;
  bool CASESENSITIVEVALUE = true;
  int PTEXT = 0;
  int VALUEFIELD = 0;
  StepManager* STEPMGR = nullptr;
  rt::BYTE* PERCENTILE = nullptr;

 private:
  rt::Value FieldValue() const;
  void SetLimits();

  rt::Window* window_ = nullptr;
  bool sameLimits_ = false;
  bool hasLast_ = false;
  rt::Value lastValue_;
  int lastPercent_ = 0;
};

}  // namespace abc
