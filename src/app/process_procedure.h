// The process procedure frame: what every batch step of the program does the same way, written
// once. A batch step reads one data file in the order of one of its keys, optionally through a
// filter, and does one piece of work per record from a small progress window with a bar, a
// percentage and a Cancel button.
//
// A member is a class derived from ProcessProcedure that gives its ProcessSettings (name, user
// string, file read and key, value field and step kind, the files it opens, streaming, filter)
// and overrides TakeRecord, its work on the record in the read file's buffer. RunProcess<P>() is
// its entry: it builds P, runs it (set-up, event loop, kill), leaves the window's response in
// the thread's GLO::RESPONSE (completed after a run that read to the end, cancelled after a
// Cancel, a read error, or no record at all) and releases everything.
//
// The set-up, in order: the procedure's name becomes the thread's error context; REQUEST takes
// GLO::REQUEST; the library's Init; FIRSTFIELD 1, the navigation request and the error manager;
// the month names bound ("glo:mes", "glo:ano": the run's month, see RunMonth); GLO::REQUEST and
// GLO::RESPONSE cleared; the member's files opened in its order (ForceOpen where asked), then
// FILESOPENED; streaming on where the member streams; the window opened and put at its saved
// place (INI section: the procedure's name); the timer (the first tick after 1 hundredth, then
// every 10 hundredths); the step manager (long
// numbers ascending, or texts over capitals and digits); the reader with the progress text, the
// value field and the percentage byte (text members compare without case); the key order and
// the filter; the caption "Processing Records" (unless the member keeps its own) and
// "0% Completed"; the reader attached (one record per batch at first, a time slice of 100);
// the user string; Cancel answering cancelled; "QUICKSCAN=on" to the file read; the library's
// alerted keys; the focus navigator, last.
//
// The kill, in order: the reader killed (quick scan off, view closed) and the library's kill;
// the streaming files flushed, whatever that kill answered; then, unless the window had been
// killed already, the files closed in their opening order, the window's place saved, the error
// context given back to the caller.
//
// The run's month. A run works on the month it was started for: RunMonth takes a copy of
// GLO::MES and GLO::ANO when the procedure is built (or is handed one by the caller), and the
// filter names and the members' month tests read that copy, never the shared values, which any
// window of another thread may change meanwhile.
//
// Streaming. A streaming member's writes for one record commit together; between records, and
// always before the thread goes back to its event loop (a timer wait, a message box), the frame
// commits the open batch (driver::File::StreamBoundary), so that no other station waits on it.
//
// Everything here is local to one call, on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/focus_navigator.h"
#include "app/globals.h"
#include "dictionary/files.h"
#include "platform/abc/processmanager.h"
#include "platform/abc/processwindowmanager.h"
#include "platform/abc/stepmanager.h"
#include "platform/driver/view.h"
#include "platform/rt/bind.h"
#include "platform/rt/types.h"
#include "platform/rt/window.h"

namespace abc {
class RelationManager;
}

namespace app {

// A billing month and year as the records carry them: decimal digits without leading zeros,
// compared as text in which trailing blanks do not count ("3" matches "3 ", not "03").
struct RunMonth {
  std::string mes;  // Windows-1252 bytes without trailing blanks
  std::string ano;

  // A copy of GLO::MES and GLO::ANO as they are now.
  static RunMonth Current();
  bool Matches(std::string_view recordMes, std::string_view recordAno) const;
  template <std::size_t M, std::size_t A>
  bool Matches(const rt::String<M>& recordMes, const rt::String<A>& recordAno) const {
    return Matches(recordMes.view(), recordAno.view());
  }
};

enum class StepKind { Long, Text };

struct ProcessSettings {
  std::string name;            // "EXPORTAR_DETALLE": error context, INI section, window procedure
  std::string declaredCaption = "Progress...";
  std::string userString;      // text of ?PROGRESS:USERSTRING
  std::string cancelText = "Cancel";
  bool keepCaption = false;    // the declared caption stays (the listing)
  dictionary::FileId read = dictionary::FileId::Cabecera;
  std::string key;             // key of the file read, by name ("por_mesfac")
  std::string valueField;      // field of the file read whose value gives the percentage
  StepKind step = StepKind::Long;
  std::string filter;          // "" none
  bool bindMonth = false;      // "glo:mes" and "glo:ano" name the run's month in the filter
  struct Use {
    dictionary::FileId file;
    bool forced = false;
  };
  std::vector<Use> files;                    // opened in this order, closed in this order
  std::vector<dictionary::FileId> streaming; // switched to streaming after opening
  bool noRecordsNotice = true;               // "No Records" when nothing was read
};

namespace detail {
// The percentage byte and the window, built before the managers that refer to them.
struct ProcessParts {
  explicit ProcessParts(const ProcessSettings& settings);
  rt::BYTE percent = 0;
  std::unique_ptr<rt::Window> owned;
};
}  // namespace detail

class ProcessProcedure : private detail::ProcessParts, public abc::ProcessWindowManager {
 public:
  // Control numbers of every progress window.
  static constexpr int kThermometer = 1;
  static constexpr int kUserString = 2;
  static constexpr int kPctText = 3;
  static constexpr int kCancel = 4;

  explicit ProcessProcedure(ProcessSettings settings, RunMonth month = RunMonth::Current());
  ~ProcessProcedure() override;

  const ProcessSettings& settings() const { return settings_; }
  const RunMonth& month() const { return month_; }
  FocusNavigator& navigator() { return navigator_; }
  abc::ProcessManager& reader() { return reader_; }

  abc::Level Init() override;
  abc::Level Kill() override;
  abc::Level OnEvent() override;
  abc::Level OnWindowEvent() override;
  void OnNoRecords() override;
  void BeforeWait() override;

 protected:
  // The member's work on the record just read (in the read file's record buffer). The run goes
  // on whatever it does; a failure it cannot write is its own to count or report.
  virtual void TakeRecord() {}
  // Around the reader's view: just before it opens (at the start) and just before it closes (in
  // the kill). Members that stream their own way switch streaming on and flush here.
  virtual void BeforeViewOpen() {}
  virtual void BeforeViewClose() {}
  // A message box from inside the run: the open batch is committed first and the tick ends
  // after this record.
  rt::Button Notify(std::string_view text, std::string_view caption = {});

 private:
  class Reader final : public abc::ProcessManager {
   public:
    explicit Reader(ProcessProcedure& owner) : owner_(owner) {}
    abc::Level OnRecord() override;
    abc::Level Open() override;
    void Close() override;

   private:
    ProcessProcedure& owner_;
  };

  static std::unique_ptr<rt::Window> Declare(const ProcessSettings& settings, rt::BYTE& percent);

  ProcessSettings settings_;
  RunMonth month_;
  FocusNavigator navigator_;
  Reader reader_;
  abc::LongStepManager longStep_;
  abc::TextStepManager textStep_;
  driver::View view_;
  std::unique_ptr<rt::BindScope> binds_;
  std::vector<abc::RelationManager*> opened_;
  bool contextNoted_ = false;
};

// What the process runs of the calling thread took (the longest tick of any, ticks and runs in
// all), for benchmarks; zero it by assigning {}.
struct ProcessRunStats {
  std::chrono::steady_clock::duration longestTick{};
  std::int64_t ticks = 0;
  int runs = 0;
};
ProcessRunStats& ThreadProcessRunStats();

// The entry of a process procedure: builds P with `args`, runs it, leaves its answer in the
// thread's GLO::RESPONSE, releases it (which closes its window).
template <class P, class... Args>
void RunProcess(Args&&... args) {
  auto procedure = std::make_unique<P>(std::forward<Args>(args)...);
  const int response = procedure->Run();
  GLO::RESPONSE.Set(static_cast<rt::BYTE>(response));
  procedure.reset();
}

}  // namespace app
