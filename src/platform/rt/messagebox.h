// Message boxes and the platform's other answering dialogs: date picker, folder chooser, printer
// set-up, print and print preview of report pages.
//
// Each call goes to the current presenter (rt/presenter.h) and blocks only the calling thread
// until the user answers; other threads go on. While it is up, the calling thread's open window
// is held (shown disabled, no input), as a modal dialog holds it. May be called on any thread;
// without a presenter installed every dialog answers at once as cancelled (a message box with
// its default button).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class Icon { None, Information, Exclamation, Question, Hand };

enum class Button : unsigned {
  None = 0,
  Ok = 1u << 0,
  Yes = 1u << 1,
  No = 1u << 2,
  Cancel = 1u << 3,
  Retry = 1u << 4,
  Ignore = 1u << 5,
  Abort = 1u << 6,
};

// A set of buttons, shown in a fixed order: Ok, Yes, No, Abort, Retry, Ignore, Cancel.
class Buttons {
 public:
  constexpr Buttons() = default;
  constexpr Buttons(Button b) : bits_(static_cast<unsigned>(b)) {}  // NOLINT: one button is a set
  constexpr bool has(Button b) const { return (bits_ & static_cast<unsigned>(b)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr unsigned bits() const { return bits_; }
  std::vector<Button> list() const;
  constexpr Buttons operator|(Buttons other) const { return FromBits(bits_ | other.bits_); }
  constexpr bool operator==(const Buttons&) const = default;
  static constexpr Buttons FromBits(unsigned bits) {
    Buttons b;
    b.bits_ = bits;
    return b;
  }

 private:
  unsigned bits_ = 0;
};
constexpr Buttons operator|(Button a, Button b) { return Buttons(a) | Buttons(b); }

std::string_view ButtonName(Button b);  // "Ok", "Yes" ...
std::string_view IconName(Icon i);

// Shows a message box and answers the button pressed. `text` is UTF-8; a '|' in it starts a new
// line. An empty button set means Ok. A default button that is not in the set means the first
// button of the set. Closing the box without a button answers Cancel when the set has Cancel,
// else the default button.
Button Message(std::string_view text, std::string_view caption = {}, Icon icon = Icon::None,
               Buttons buttons = Button::Ok, Button defaultButton = Button::None);

// Date picker: answers the chosen day number (rt/daynum.h numbering), or nullopt when cancelled.
// `startDay` 0 starts at today.
std::optional<long> PickDate(std::string_view title, long startDay);

struct FileFilter {
  std::string description;  // "All Files"
  std::string pattern;      // "A*.TPS"
};

// Folder chooser: answers the chosen folder's path, or nullopt when cancelled. The calling
// process's current folder is the same after the call as before it, whatever the dialog did.
std::optional<std::string> ChooseFolder(std::string_view title, std::string_view startFolder,
                                        const std::vector<FileFilter>& filters = {});

// Save-file dialog: answers the path of the file the user names to write (existing or not; the
// dialog asks before an existing one is replaced), or nullopt when cancelled. `startPath` is a
// folder or a proposed file; `suffix` ("xlsx") is added to a name typed without one. The calling
// process's current folder is the same after the call as before it, whatever the dialog did.
std::optional<std::string> ChooseSaveFile(std::string_view title, std::string_view startPath,
                                          const std::vector<FileFilter>& filters = {},
                                          std::string_view suffix = {});

// Hands a written file to the desktop's own opener (the program registered for its kind) and
// returns at once; no command line is built from the path. False when there is no presenter or
// it has no opener.
bool OpenDocument(std::string_view path);

// The printer set-up dialog; false when cancelled. The chosen printer is the presenter's to keep.
bool PrinterSetup();

// Report pages are SVG files, one per page, in page order.
struct PreviewResult {
  bool printed = false;      // the user printed from the preview
  int pagesPrinted = 0;
};
// Shows the pages in the print preview until the user leaves it. The pages are the caller's:
// the preview only reads them.
PreviewResult Preview(std::string_view title, const std::vector<std::string>& pageFiles,
                      bool allowZoom = true);
// Prints the pages at once on the chosen printer (with the printer dialog first when `ask`);
// false when cancelled or failed.
bool PrintPages(std::string_view jobName, const std::vector<std::string>& pageFiles, bool ask);

}  // namespace rt
