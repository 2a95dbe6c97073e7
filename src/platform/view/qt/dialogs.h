// The platform's answering dialogs on the Qt screen. Internal to the Qt presenter.
//
// Each function shows its dialog without any modality (the model holds the caller's windows)
// and returns the dialog's widget; `done` is called exactly once, on the GUI thread, with the
// answer: when the user answers, or with the cancelled answer when the dialog is destroyed first.
// GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/rt/presenter.h"

class QObject;
class QPrinter;
class QWidget;

namespace view::qt {

QWidget* ShowMessageBox(QWidget* parent, const rt::MessageRequest& request, std::function<void(rt::Button)> done);

// Closing the picker with its close box takes the highlighted date, as the program's calendar
// buttons want; Cancel and Escape cancel.
QWidget* ShowDatePicker(QWidget* parent, const rt::DateRequest& request,
                        std::function<void(std::optional<long>)> done);

// A folder chooser (Qt's own dialog, not the desktop's); the process's current folder is the
// same after it as before it.
QWidget* ShowFolderChooser(QWidget* parent, const rt::FolderRequest& request,
                           std::function<void(std::optional<std::string>)> done);

// A save-file dialog (Qt's own): asks before replacing an existing file; the process's current
// folder is the same after it as before it.
QWidget* ShowSaveFileChooser(QWidget* parent, const rt::SaveFileRequest& request,
                             std::function<void(std::optional<std::string>)> done);

QWidget* ShowPrinterSetup(QWidget* parent, QPrinter& printer, std::function<void(bool)> done);

// Prints the pages (after the printer dialog when the request asks); nullptr when no dialog was
// needed. The pages are rendered one per turn of the GUI thread's event loop, so the screen
// stays alive through a long job; `done` comes after the last page. A job waits for the one
// printing before it on the same printer. The job belongs to `owner`: CancelPrintJobs(owner)
// ends what is still printing (done(false)) before the printer goes.
QWidget* ShowPrintJob(QWidget* parent, QPrinter& printer, const rt::PrintRequest& request,
                      std::function<void(bool)> done, QObject* owner);
void CancelPrintJobs(QObject* owner);
// Prints pages `first`..`last` (0-based, inclusive) as such a job of `owner`, without a dialog;
// `done` gets what RenderPages would answer. Deleting `owner` cancels it (done(false)).
void StartPrintJob(QObject* owner, QPrinter& printer, const std::vector<std::string>& pageFiles,
                   const QString& jobName, int first, int last, std::function<void(bool)> done);

// Moves a shown dialog so that it stands centred over `over` (the window that asked), inside
// the screen.
void CenterOver(QWidget* dialog, const QWidget* over);

// Renders report pages (SVG files) `first`..`last` (0-based, inclusive) on the printer, one
// paper sheet each, the page scaled to the sheet. False when printing could not start or a page
// could not be read (the other pages are printed).
bool RenderPages(QPrinter& printer, const std::vector<std::string>& pageFiles, const QString& jobName,
                 int first, int last);

// Wraps `done` so that only its first call counts.
template <class T>
std::function<void(T)> Once(std::function<void(T)> done) {
  auto fn = std::make_shared<std::function<void(T)>>(std::move(done));
  return [fn](T value) {
    if (!*fn) return;
    auto call = std::move(*fn);
    *fn = nullptr;
    call(std::move(value));
  };
}

}  // namespace view::qt
