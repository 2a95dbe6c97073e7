/*
 * Turns a message number into a box on screen and an answer for the caller. Code that fails first
 * stores details such as the file or error texts in its thread's status, then calls Throw or Ask
 * with a number. These copy the entry out of the locked table and pass it to Show, which fills in
 * the tokens, blocks on the box and, for a fatal entry, runs the handler or ends the process.
 * Token values must therefore be set before the call, on the same thread. The mutex covers the
 * table, handler and fatal count, while the status needs no lock.
 */
#include "platform/abc/errormanager.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/rt/thread.h"

namespace abc {
namespace {

using rt::Button;

// Notices and fatal messages offer OK alone, so the helpers fix both button fields and table rows
// can't set them.
ErrorEntry Notify(int number, std::string title, std::string text) {
  return ErrorEntry{number, Severity::Notify, std::move(title), std::move(text), Button::Ok,
                    Button::Ok};
}

ErrorEntry Fatal(int number, std::string title, std::string text) {
  return ErrorEntry{number, Severity::Fatal, std::move(title), std::move(text), Button::Ok,
                    Button::Ok};
}

ErrorEntry Question(int number, std::string title, std::string text, rt::Buttons buttons,
                    Button defaultButton) {
  return ErrorEntry{number, Severity::Question, std::move(title), std::move(text), buttons,
                    defaultButton};
}

std::vector<ErrorEntry> ProgramTable() {
  const rt::Buttons yesNo = Button::Yes | Button::No;
  // Throw maps both No and Cancel to kLevelCancelled, so a caller that must tell "discard" from
  // "stay" has to use Ask for these questions.
  const rt::Buttons yesNoCancel = Button::Yes | Button::No | Button::Cancel;
  return {
      Notify(kMsgRetrievalError, "Record Retrieval Error",
             "Error: (%ErrorText) attempting to access a record from the %File file.  "
             "Returning to previous window."),
      Notify(kMsgAccessDenied, "Access Denied",
             "Could not get write access to %File so trying read-only."),
      Notify(kMsgInsertError, "Record Insert Error",
             "An error was experienced during the creation of a record.|File: %File|"
             "Error: %ErrorText."),
      Notify(kMsgRecordChanged, "Record Was Not Updated",
             "This record was changed by another station."),
      Notify(kMsgRecordChangedRecall, "Record Was Not Updated",
             "This record was changed by another station. Those changes will now be displayed. "
             "Use the Ditto Button or Ctrl+H to recall your changes."),
      // A box closed without an answer must neither delete nor try again for ever: the Yes/No
      // questions default to No.
      Question(kMsgConfirmDelete, "Confirm Delete",
               "Are you sure you want to delete the highlighted record?", yesNo, Button::No),
      Fatal(kMsgCreateError, "File Creation Error", "Error: (%ErrorText) creating %File."),
      Notify(kMsgDeleteError, "Record was not deleted",
             "An error (%ErrorText) was experienced when deleting a record from the %File file."),
      Notify(kMsgDuplicateKey, "Duplicate Key Error",
             "Adding this record creates a duplicate entry for the key: %Message"),
      Notify(kMsgRangeError, "Range Error", "The value of %Field must be in range %Message."),
      Fatal(kMsgInvalidFile, "Invalid File",
            "%File has an invalid File structure.|Error: %ErrorCode - %Error|"
            "FileError: %FileErrorCode - %FileError|"),
      Notify(kMsgTransactionCancelled, "Transaction cancelled",
             "Error: (%ErrorText) attempting to frame the transaction on %File."),
      Notify(kMsgNoRecords, "No Records", "There are no records available to process."),
      Fatal(kMsgOpenError, "File Access Error",
            "File %File could not be opened.  Error: %ErrorText."),
      Notify(kMsgUpdateError, "Record was not updated",
             "An error (%ErrorText) was experienced when making changes to the %File file."),
      Fatal(kMsgRebuildError, "Key was not built", "Error: (%ErrorText) repairing key for %File."),
      Notify(kMsgInvalidKey, "Invalid Key", "%File key file is invalid. Key must be rebuilt."),
      Notify(kMsgRecordHeld, "Record not read",
             "A record held by another station was encountered reading from the %File file."),
      Question(kMsgAutoIncrementError, "Auto Increment Error",
               "Attempts to automatically number this record have failed.|File: %File|"
               "Key: %Key|Error: %ErrorText.|Try Again?",
               yesNo, Button::No),
      Question(kMsgDeleteRetry, "Record Delete Error",
               "An error was experienced deleting this record. Do you want to try to delete it "
               "again?",
               yesNo, Button::No),
      Question(kMsgSaveAgain, "Record Update Error",
               "An error was experienced changing this record. Do you want to try to save again?",
               yesNoCancel, Button::Cancel),
      Question(kMsgSaveRecord, "Save Record", "Do you want to save the changes to this record?",
               yesNoCancel, Button::Cancel),
      Notify(kMsgViewOpenError, "View Open Error",
             "Error: (%ErrorText) attempting to open the current VIEW. Filter and Range Limits "
             "ignored."),
  };
}

rt::Icon IconOf(Severity severity) {
  switch (severity) {
    case Severity::Notify: return rt::Icon::Exclamation;
    case Severity::Question: return rt::Icon::Question;
    case Severity::Fatal: return rt::Icon::Hand;
  }
  // Reached only when the value is none of the three enumerators, for instance after a cast from
  // an integer.
  return rt::Icon::None;
}

}  // namespace

// Joins the two texts only when both are present, so no stray separator appears: "A" and "B" give
// "A - B", "A" and "" give "A", and two empty texts give "".
std::string ErrorStatus::ErrorText() const {
  if (fileError.empty()) return error;
  if (error.empty()) return fileError;
  return error + " - " + fileError;
}

ErrorManager::ErrorManager() {
  // The entries are moved out of the temporary vector, which lives until the loop ends. emplace
  // keeps the first entry if a number occurs twice, unlike SetEntry, where the later one wins.
  for (ErrorEntry& e : ProgramTable()) table_.emplace(e.number, std::move(e));
}

// Also drops the thread's noted procedures and last number, so calling it inside a noted procedure
// loses that context.
void ErrorManager::Init() { Mine() = ErrorStatus{}; }

// Returns a copy, so the caller can keep using the entry after the lock is released, even while
// another thread replaces it. An unknown number gives nullopt.
std::optional<ErrorEntry> ErrorManager::Entry(int number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = table_.find(number);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

void ErrorManager::SetEntry(ErrorEntry entry) {
  // Keeps the rule that only questions have a choice of buttons, whatever the caller filled in.
  if (entry.severity != Severity::Question) {
    entry.buttons = rt::Button::Ok;
    entry.defaultButton = rt::Button::Ok;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is taken before the entry is moved from, so it doesn't depend on the moved object.
  const int number = entry.number;
  table_.insert_or_assign(number, std::move(entry));
}

ErrorStatus& ErrorManager::Mine() const { return status_.Get(); }

void ErrorManager::SetFile(std::string file) { Mine().file = std::move(file); }
void ErrorManager::SetField(std::string field) { Mine().field = std::move(field); }
void ErrorManager::SetKey(std::string key) { Mine().key = std::move(key); }
void ErrorManager::SetMessage(std::string message) { Mine().message = std::move(message); }

// Sets all four values together, so a report doesn't mix a new code with the text of an earlier
// error. The file, field, key and message stay as they were.
void ErrorManager::SetErrors(int code, std::string error, int fileCode, std::string fileError) {
  ErrorStatus& s = Mine();
  s.errorCode = code;
  s.error = std::move(error);
  s.fileErrorCode = fileCode;
  s.fileError = std::move(fileError);
}

void ErrorManager::SetErrors(const driver::Status& status) {
  SetErrors(status.code, status.text(), status.fileCode, status.fileText);
}

void ErrorManager::SetLast(int number) { Mine().lastNumber = number; }
int ErrorManager::LastNumber() const { return Mine().lastNumber; }
ErrorStatus ErrorManager::Status() const { return Mine(); }

// Each call needs a matching LeaveProcedure on the same thread, on early exits too, or later
// reports name the wrong procedure.
void ErrorManager::NoteProcedure(std::string_view name) {
  Mine().procedures.emplace_back(name);
}

void ErrorManager::LeaveProcedure() {
  ErrorStatus& s = Mine();
  // A surplus call is ignored, since pop_back on an empty vector is undefined.
  if (!s.procedures.empty()) s.procedures.pop_back();
}

std::string ErrorManager::CurrentProcedure() const {
  const ErrorStatus& s = Mine();
  return s.procedures.empty() ? std::string() : s.procedures.back();
}

std::string ErrorManager::Substitute(std::string_view text) const {
  // Values persist between reports: a token the caller didn't set again shows what the thread
  // stored earlier, or "" or 0 if nothing was.
  const ErrorStatus& s = Mine();
  // Longest names first, so "%FileErrorCode" is not read as "%File" followed by "ErrorCode".
  const std::array<std::pair<std::string_view, std::string>, 10> tokens = {{
      {"%FileErrorCode", std::to_string(s.fileErrorCode)},
      {"%FileError", s.fileError},
      {"%ErrorCode", std::to_string(s.errorCode)},
      {"%ErrorText", s.ErrorText()},
      {"%Procedure", s.procedures.empty() ? std::string() : s.procedures.back()},
      {"%Message", s.message},
      {"%Error", s.error},
      {"%Field", s.field},
      {"%File", s.file},
      {"%Key", s.key},
  }};
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%') {
      bool replaced = false;
      for (const auto& [name, value] : tokens) {
        // Compares by prefix without looking for a word end: with file "orders", "%Files" becomes
        // "orderss". Near the end of the text substr returns a shorter piece, which simply doesn't
        // match.
        if (text.substr(i, name.size()) == name) {
          out += value;
          // Skips the token in the input only; the value went to the output, which is not scanned
          // again.
          i += name.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    // Copies ordinary characters and also a "%" that starts no known token, so "100%" comes out
    // unchanged.
    out += text[i++];
  }
  return out;
}

// Shows nothing and leaves the last number as it was.
std::string ErrorManager::Text(int number) const {
  std::optional<ErrorEntry> entry = Entry(number);
  if (!entry) throw std::out_of_range("no message " + std::to_string(number));
  return Substitute(entry->text);
}

rt::Button ErrorManager::Show(const ErrorEntry& entry) {
  // Stored before the box opens, so LastNumber already gives this number while the box waits and
  // inside the fatal handler.
  Mine().lastNumber = entry.number;
  std::string text = Substitute(entry.text);
  // Added after substitution, so the box and the fatal report carry the same text.
  if (entry.severity == Severity::Fatal) text += kFatalSuffix;
  const rt::Button pressed =
      rt::Message(text, entry.title, IconOf(entry.severity), entry.buttons, entry.defaultButton);
  if (entry.severity != Severity::Fatal) return pressed;

  FatalReport report{entry.number, entry.title, text, CurrentProcedure(), rt::ThreadNumber()};
  FatalHandler handler;
  {
    // The handler is copied under the lock but called after it is released. The mutex is not
    // recursive, so a handler that called FatalCount or Throw would otherwise deadlock. The count
    // is raised first and already includes this error when the handler runs.
    std::lock_guard<std::mutex> lock(mutex_);
    ++fatalCount_;
    handler = fatalHandler_;
  }
  if (handler) {
    handler(report);
    return rt::Button::Ok;
  }
  std::fprintf(stderr, "brulvek: fatal error %d (%s): %s\n", report.number, report.title.c_str(),
               report.text.c_str());
  // _Exit need not flush stdio buffers, so open output streams are flushed here first.
  std::fflush(nullptr);
  // No handler to end the program in order: leave at once rather than run static destructors
  // under threads that are still working. Committed data are safe on disk; an unfinished
  // transaction is rolled back by the next open.
  std::_Exit(3);
}

rt::Button ErrorManager::Ask(int number) {
  std::optional<ErrorEntry> entry = Entry(number);
  if (!entry) throw std::out_of_range("no message " + std::to_string(number));
  return Show(*entry);
}

// Works on its own copy of the entry, so the level follows the severity that was shown even if
// SetEntry replaces the entry while the box is open. An unknown number throws before anything is
// shown or recorded.
Level ErrorManager::Throw(int number) {
  std::optional<ErrorEntry> entry = Entry(number);
  if (!entry) throw std::out_of_range("no message " + std::to_string(number));
  const rt::Button pressed = Show(*entry);
  switch (entry->severity) {
    case Severity::Notify: return kLevelRefused;
    case Severity::Question: return pressed == rt::Button::Yes ? kLevelDone : kLevelCancelled;
    case Severity::Fatal: return kLevelNotUsable;
  }
  return kLevelRefused;
}

// The message stays set after the call and also fills "%Message" in the thread's later reports
// until it is replaced.
Level ErrorManager::ThrowMessage(int number, std::string message) {
  SetMessage(std::move(message));
  return Throw(number);
}

Level ErrorManager::ThrowFile(int number, std::string file) {
  SetFile(std::move(file));
  return Throw(number);
}

ErrorManager::FatalHandler ErrorManager::SetFatalHandler(FatalHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After the swap the parameter holds the previous handler, which is empty if none was installed;
  // passing an empty one removes the handler. A thread that has already copied the old handler in
  // Show still runs it.
  std::swap(fatalHandler_, handler);
  return handler;
}

int ErrorManager::FatalCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatalCount_;
}

ErrorManager& GlobalErrorManager() {
  // The language makes concurrent first calls wait for one construction. Only the pointer is
  // static, so no destructor runs at exit.
  static ErrorManager* manager = new ErrorManager;
  return *manager;
}

}  // namespace abc
