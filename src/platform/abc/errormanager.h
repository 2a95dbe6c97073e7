// The error manager: the program's table of messages and the one place that shows them.
//
// Every failure of the data layer (and the few notices of the window and process frames) is
// reported by number. A message has a title, a text and a severity:
//   Notify    shown with an OK button; Throw answers kLevelRefused (5);
//   Question  shown with its buttons (Yes and No, or Yes, No and Cancel); Throw answers
//             kLevelDone (0) for Yes and kLevelCancelled (4) otherwise, Ask answers the button;
//   Fatal     shown with "  Press OK to end this application" behind the text, then the fatal
//             handler runs (see SetFatalHandler); Throw answers kLevelNotUsable (3) when the
//             handler returns.
// A "|" in a text starts a new line. Texts may carry tokens, replaced when the message is shown
// by the values the calling thread set last: "%File", "%Field", "%Key", "%Message",
// "%ErrorText", "%ErrorCode", "%Error", "%FileErrorCode", "%FileError" and "%Procedure" (the
// innermost procedure noted on the thread). Replacement is one pass: a value that itself contains
// a token is shown as it is.
//
// Threads. The token values, the number last set and the stack of procedure names are per thread
// (each thread has its own error status, created when it first reports and released when it
// ends), so reports of two threads never mix. The message table and the fatal handler are shared
// and guarded by the manager's own lock. Every member may be called on any thread; the message
// boxes block only the calling thread (rt/messagebox.h).
//
// The program has one error manager, GlobalErrorManager(); tests may build their own.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/abc/levels.h"
#include "platform/driver/errors.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/values.h"

namespace abc {

enum class Severity { Notify, Question, Fatal };

struct ErrorEntry {
  int number = 0;
  Severity severity = Severity::Notify;
  std::string title;
  std::string text;
  // Questions only: the buttons and the one pressed by Enter or by closing the box without a
  // button (when there is no Cancel). Notify and Fatal messages always have OK alone.
  rt::Buttons buttons = rt::Button::Ok;
  rt::Button defaultButton = rt::Button::Ok;
};

// Message numbers of the table. The numbers are the callers' contract.
enum ErrorNumber : int {
  kMsgRetrievalError = 1,       // "Record Retrieval Error"
  kMsgAccessDenied = 2,         // "Access Denied"
  kMsgInsertError = 4,          // "Record Insert Error"
  kMsgRecordChanged = 7,        // "Record Was Not Updated"
  kMsgRecordChangedRecall = 8,  // "Record Was Not Updated" (form with a recall key)
  kMsgConfirmDelete = 11,       // "Confirm Delete"
  kMsgCreateError = 12,         // "File Creation Error"
  kMsgDeleteError = 13,         // "Record was not deleted"
  kMsgDuplicateKey = 15,        // "Duplicate Key Error"
  kMsgRangeError = 20,          // "Range Error"
  kMsgInvalidFile = 26,         // "Invalid File"
  kMsgTransactionCancelled = 27,// "Transaction cancelled"
  kMsgNoRecords = 28,           // "No Records"
  kMsgOpenError = 29,           // "File Access Error"
  kMsgUpdateError = 31,         // "Record was not updated"
  kMsgRebuildError = 32,        // "Key was not built"
  kMsgInvalidKey = 33,          // "Invalid Key"
  kMsgRecordHeld = 34,          // "Record not read"
  kMsgAutoIncrementError = 38,  // "Auto Increment Error"
  kMsgDeleteRetry = 39,         // "Record Delete Error"
  kMsgSaveAgain = 40,           // "Record Update Error"
  kMsgSaveRecord = 41,          // "Save Record"
  kMsgViewOpenError = 46,       // "View Open Error"
};

// What the calling thread set for its last report.
struct ErrorStatus {
  std::string file;        // "%File"
  std::string field;       // "%Field"
  std::string key;         // "%Key"
  std::string message;     // "%Message"
  int errorCode = 0;       // "%ErrorCode": the driver's code
  std::string error;       // "%Error": the driver's text for that code
  int fileErrorCode = 0;   // "%FileErrorCode": the database engine's own code
  std::string fileError;   // "%FileError": the engine's or driver's detail sentence
  int lastNumber = 0;      // the message number last set (shown or not)
  std::vector<std::string> procedures;  // innermost last

  // "%ErrorText": the driver's text, followed by the detail when there is one.
  std::string ErrorText() const;
};

// What the fatal handler is told.
struct FatalReport {
  int number = 0;
  std::string title;
  std::string text;       // as shown, tokens replaced, "  Press OK ..." included
  std::string procedure;  // the thread's innermost procedure, "" when none
  int thread = 0;         // rt::ThreadNumber() of the failing thread
};

class ErrorManager {
 public:
  // Called on the thread that met a fatal error, after its message was acknowledged.
  using FatalHandler = std::function<void(const FatalReport&)>;

  ErrorManager();  // the program's table
  ErrorManager(const ErrorManager&) = delete;
  ErrorManager& operator=(const ErrorManager&) = delete;

  // Set-up by the program's main routine: clears the calling thread's error status.
  void Init();

  // ---- The table.
  std::optional<ErrorEntry> Entry(int number) const;
  // Adds a message or replaces the one with the same number.
  void SetEntry(ErrorEntry entry);

  // ---- The calling thread's token values.
  void SetFile(std::string file);
  void SetField(std::string field);
  void SetKey(std::string key);
  void SetMessage(std::string message);
  void SetErrors(int code, std::string error, int fileCode, std::string fileError);
  void SetErrors(const driver::Status& status);  // code, text, engine code, detail
  // Records `number` as the thread's last message without showing anything (a silent failure).
  void SetLast(int number);
  int LastNumber() const;
  ErrorStatus Status() const;  // a copy of the calling thread's status

  // ---- The calling thread's procedure context ("%Procedure").
  void NoteProcedure(std::string_view name);  // a procedure starts: its name is the context
  void LeaveProcedure();                      // it ends: the caller's name is the context again
  std::string CurrentProcedure() const;       // "" when no procedure is noted

  // ---- Showing messages (calling thread; blocks it until answered).
  // The message's text with the calling thread's token values (no "Press OK" suffix).
  std::string Text(int number) const;
  std::string Substitute(std::string_view text) const;
  // Shows message `number` and answers a level (see the header comment). An unknown number is a
  // programming error (std::out_of_range).
  Level Throw(int number);
  // As Throw, with "%Message" / "%File" set first.
  Level ThrowMessage(int number, std::string message);
  Level ThrowFile(int number, std::string file);
  // Shows message `number` and answers the button pressed (Ok for notices; fatal messages run
  // the fatal handler before answering Ok).
  rt::Button Ask(int number);

  // ---- Fatal errors.
  // The handler the program installs to end itself in order (close its windows, let its threads
  // finish, close its data files). It may return; the failing operation then answers
  // kLevelNotUsable and its callers stop. Without a handler the process ends at once with exit
  // code 3 after the message: the data files stay as the driver last committed them (every
  // write commits whole or not at all). Tests install a handler that records the report.
  // Returns the handler it replaces. Any thread.
  FatalHandler SetFatalHandler(FatalHandler handler);
  // How many fatal messages this manager has shown.
  int FatalCount() const;

  // The suffix of every fatal message's text.
  static constexpr std::string_view kFatalSuffix = "  Press OK to end this application";

 private:
  ErrorStatus& Mine() const;
  rt::Button Show(const ErrorEntry& entry);

  mutable std::mutex mutex_;  // guards table_, fatalHandler_, fatalCount_
  std::map<int, ErrorEntry> table_;
  FatalHandler fatalHandler_;
  int fatalCount_ = 0;
  rt::PerThread<ErrorStatus> status_;
};

// The program's error manager (the one ERRORMANAGER). Built on first use; never destroyed, so
// threads still finishing at process exit may report through it.
ErrorManager& GlobalErrorManager();

}  // namespace abc
