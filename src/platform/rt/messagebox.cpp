/*
 * Each dialog call packs its arguments into a request struct, hands it to the current presenter
 * and returns the presenter's answer, or a fixed fallback when no presenter is installed. The
 * dialogs that wait for the user hold a DialogScope around the presenter call; OpenDocument does
 * not. The two path choosers also run inside AskKeepingFolder, which restores the process's
 * current folder afterwards. Message is the one call that checks the answer before returning it.
 */
#include "platform/rt/messagebox.h"

#include <filesystem>

#include "platform/rt/presenter.h"
#include "platform/rt/window_core.h"

namespace rt {

namespace {

// This order also decides the fallback default in Message, which takes the first listed button:
// Yes for a Yes, No, Cancel set. Cancel stands last so that it becomes that default only when
// nothing else listed is in the set.
constexpr Button kOrder[] = {Button::Ok,    Button::Yes,    Button::No,    Button::Abort,
                             Button::Retry, Button::Ignore, Button::Cancel};

// Holds the calling thread's window while a dialog is up, and lets it go however the dialog ends.
class DialogScope {
 public:
  // Enter and leave must stay paired. The destructor also runs when the presenter throws, and
  // copying is deleted because a copy would leave twice.
  DialogScope() { detail::EnterDialog(); }
  ~DialogScope() { detail::LeaveDialog(); }
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;
};

// Runs the file dialog `ask` (it builds its request inside the dialog scope) and puts the
// process's current folder back if the dialog changed it: the data files live there.
template <class Ask>
std::optional<std::string> AskKeepingFolder(const Ask& ask) {
  std::error_code ec;
  const std::filesystem::path before = std::filesystem::current_path(ec);
  std::optional<std::string> answer;
  {
    DialogScope scope;
    answer = ask();
  }
  // When the folder could not be read, `before` is empty and there is nothing to go back to.
  if (!ec) {
    std::error_code ignored;
    // If this second read fails it yields an empty path, which differs from `before`, so the
    // restore is still tried. A failed restore does not affect the answer.
    if (std::filesystem::current_path(ignored) != before) std::filesystem::current_path(before, ignored);
  }
  return answer;
}

}  // namespace

std::vector<Button> Buttons::list() const {
  std::vector<Button> out;
  for (Button b : kOrder)
    if (has(b)) out.push_back(b);
  return out;
}

std::string_view ButtonName(Button b) {
  switch (b) {
    case Button::None: return "None";
    case Button::Ok: return "Ok";
    case Button::Yes: return "Yes";
    case Button::No: return "No";
    case Button::Cancel: return "Cancel";
    case Button::Retry: return "Retry";
    case Button::Ignore: return "Ignore";
    case Button::Abort: return "Abort";
  }
  return "?";
}

std::string_view IconName(Icon i) {
  switch (i) {
    case Icon::None: return "none";
    case Icon::Information: return "information";
    case Icon::Exclamation: return "exclamation";
    case Icon::Question: return "question";
    case Icon::Hand: return "hand";
  }
  return "?";
}

Button Message(std::string_view text, std::string_view caption, Icon icon, Buttons buttons,
               Button defaultButton) {
  MessageRequest request;
  request.caption = std::string(caption);
  request.text.reserve(text.size());
  // Replacing single bytes cannot damage UTF-8 text, because an ASCII '|' never occurs inside a
  // multi-byte sequence.
  for (char c : text) request.text.push_back(c == '|' ? '\n' : c);
  request.icon = icon;
  request.buttons = buttons.empty() ? Buttons(Button::Ok) : buttons;
  // Button::None has no bit, so it is never in a set, and leaving the parameter out selects the
  // first button. This is settled before the presenter lookup because the answer without a
  // presenter needs it.
  request.defaultButton =
      request.buttons.has(defaultButton) ? defaultButton : request.buttons.list().front();
  Presenter* p = CurrentPresenter();
  if (!p) return request.defaultButton;
  DialogScope scope;
  request.origin = detail::CurrentOrigin();
  const Button answer = p->ShowMessage(request);
  // A presenter that reports a button the box did not have (a closed box) gets the documented
  // answer instead, so callers only ever see buttons they offered.
  if (request.buttons.has(answer)) return answer;
  // A closed Ok/Cancel box thus answers Cancel, while a closed Yes/No box answers its default.
  return request.buttons.has(Button::Cancel) ? Button::Cancel : request.defaultButton;
}

std::optional<long> PickDate(std::string_view title, long startDay) {
  Presenter* p = CurrentPresenter();
  if (!p) return std::nullopt;
  DialogScope scope;
  DateRequest request{detail::CurrentOrigin(), std::string(title), startDay};
  return p->PickDate(request);
}

std::optional<std::string> ChooseFolder(std::string_view title, std::string_view startFolder,
                                        const std::vector<FileFilter>& filters) {
  Presenter* p = CurrentPresenter();
  if (!p) return std::nullopt;
  return AskKeepingFolder([&] {
    FolderRequest request{detail::CurrentOrigin(), std::string(title), std::string(startFolder), filters};
    return p->ChooseFolder(request);
  });
}

std::optional<std::string> ChooseSaveFile(std::string_view title, std::string_view startPath,
                                          const std::vector<FileFilter>& filters, std::string_view suffix) {
  Presenter* p = CurrentPresenter();
  if (!p) return std::nullopt;
  return AskKeepingFolder([&] {
    SaveFileRequest request{detail::CurrentOrigin(), std::string(title), std::string(startPath), filters,
                            std::string(suffix)};
    return p->ChooseSaveFile(request);
  });
}

bool OpenDocument(std::string_view path) {
  Presenter* p = CurrentPresenter();
  if (!p) return false;
  // There is no DialogScope here because the call does not wait for the user, so the window stays
  // usable.
  return p->OpenDocument(OpenDocumentRequest{detail::CurrentOrigin(), std::string(path)});
}

bool PrinterSetup() {
  Presenter* p = CurrentPresenter();
  if (!p) return false;
  DialogScope scope;
  return p->PrinterSetup(PrinterSetupRequest{detail::CurrentOrigin()});
}

PreviewResult Preview(std::string_view title, const std::vector<std::string>& pageFiles, bool allowZoom) {
  Presenter* p = CurrentPresenter();
  if (!p) return {};
  DialogScope scope;
  return p->Preview(PreviewRequest{detail::CurrentOrigin(), std::string(title), pageFiles, allowZoom});
}

bool PrintPages(std::string_view jobName, const std::vector<std::string>& pageFiles, bool ask) {
  Presenter* p = CurrentPresenter();
  if (!p) return false;
  // The window is held even when `ask` is false, for as long as the presenter takes to print.
  DialogScope scope;
  return p->Print(PrintRequest{detail::CurrentOrigin(), std::string(jobName), pageFiles, ask});
}

}  // namespace rt
