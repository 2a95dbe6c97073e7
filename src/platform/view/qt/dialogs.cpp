/*
 * Shows message boxes, date and file choosers and printer dialogs without blocking, and prints SVG
 * pages. A dialog function builds a non-modal dialog that deletes itself on closing, returns it at
 * once and passes the answer to `done` later. The answer is connected to both `finished` and
 * `destroyed` through Once, so a dialog torn down with its parent still answers and a finished one
 * does not answer twice. PrintJob draws one page per turn of the event loop and belongs to an
 * owner object, while RenderPages draws its pages in a single call. Both turn the caller's printer
 * for wide pages and give its orientation back at the end.
 */
#include "platform/view/qt/dialogs.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QLocale>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <unistd.h>

#include "platform/rt/daynum.h"

namespace view::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Ties a button of the program to its text and its Qt role. Several rows share a role, so the
// button clicked is recognised by its pointer, never by its role.
struct ButtonText {
  rt::Button button;
  QMessageBox::ButtonRole role;
  const char* text;
};

// The program speaks Spanish, so do its message boxes.
constexpr ButtonText kButtons[] = {
    {rt::Button::Ok, QMessageBox::AcceptRole, "Aceptar"},
    {rt::Button::Yes, QMessageBox::YesRole, "&S\u00ed"},
    {rt::Button::No, QMessageBox::NoRole, "&No"},
    {rt::Button::Abort, QMessageBox::RejectRole, "&Anular"},
    {rt::Button::Retry, QMessageBox::AcceptRole, "&Reintentar"},
    {rt::Button::Ignore, QMessageBox::AcceptRole, "&Omitir"},
    {rt::Button::Cancel, QMessageBox::RejectRole, "Cancelar"},
};

QMessageBox::Icon IconOf(rt::Icon icon) {
  switch (icon) {
    case rt::Icon::Information: return QMessageBox::Information;
    case rt::Icon::Exclamation: return QMessageBox::Warning;
    case rt::Icon::Question: return QMessageBox::Question;
    case rt::Icon::Hand: return QMessageBox::Critical;
    case rt::Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  // Fails when the path does not fit or the folder is gone. The empty answer tells ShowPathDialog
  // not to change folder afterwards.
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  // Cuts the buffer at the terminator getcwd wrote, so the string is as long as the path and not
  // 4096.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// A file dialog of our own (never the native one) that hands `done` the chosen path, once: on
// finishing, or nothing when it is closed or destroyed without a choice. The dialog may move the
// working folder while it browses; it is put back before the answer, so the program keeps its
// own. `configure` sets the mode before the filters go in.
QWidget* ShowPathDialog(QWidget* parent, const std::string& title, const std::string& start,
                        const QString& objectName, const std::vector<rt::FileFilter>& filters,
                        std::function<void(std::optional<std::string>)> done,
                        const std::function<void(QFileDialog&)>& configure) {
  auto answer = Once(std::move(done));
  // Read before the dialog is made, as browsing may already have moved the folder by the time an
  // answer comes. The working folder belongs to the whole process.
  const std::string before = CurrentFolder();
  auto restore = [before] {
    if (!before.empty() && CurrentFolder() != before) (void)::chdir(before.c_str());
  };
  auto* dialog = new QFileDialog(parent, Q(title), start.empty() ? QDir::currentPath() : Q(start));
  dialog->setObjectName(objectName);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  // Called before this function returns and not kept, which is why callers may capture their
  // request by reference in it.
  configure(*dialog);
  if (!filters.empty()) {
    QStringList names;
    // Qt reads the patterns from the parentheses: "Text" with "*.txt" becomes "Text (*.txt)".
    for (const rt::FileFilter& f : filters) names << QStringLiteral("%1 (%2)").arg(Q(f.description), Q(f.pattern));
    dialog->setNameFilters(names);
  }
  // The selection is read here while the dialog still exists; deletion on close comes later. The
  // folder is put back first, so `done` already runs in the program's own.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer, restore](int result) {
    restore();
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return answer(std::nullopt);
    answer(QDir::toNativeSeparators(chosen.first()).toStdString());
  });
  // By now the dialog is being destroyed, so this handler captures only the answer and the folder,
  // not the dialog.
  QObject::connect(dialog, &QObject::destroyed, [answer, restore] {
    restore();
    answer(std::nullopt);
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

// A date picker whose close box takes the highlighted date.
class DatePicker final : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  // QDialog would treat the close box as a rejection. Here it ends as accepted, and ShowDatePicker
  // answers with the selected date; Escape and Cancel still reject.
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    accept();
  }
};

// Pages drawn wider than tall (a wide printed list) go on landscape paper for their job only:
// turns the printer to landscape when the job's first page is wide and answers the orientation
// to give back to the printer when the job ends.
QPageLayout::Orientation TurnForPages(QPrinter& printer, const std::vector<std::string>& files, int first) {
  const QPageLayout::Orientation chosen = printer.pageLayout().orientation();
  // With no such page the printer is left alone, and its present orientation is still the right
  // one to give back.
  if (first < 0 || first >= static_cast<int>(files.size())) return chosen;
  QSvgRenderer page(QString::fromStdString(files[static_cast<std::size_t>(first)]));
  const QSizeF drawn = page.isValid() ? page.viewBoxF().size() : QSizeF();
  // Only the job's first page decides, and only towards landscape: 297 by 210 turns the paper,
  // while a square, tall or unreadable page keeps what the user chose.
  if (drawn.width() > drawn.height()) printer.setPageOrientation(QPageLayout::Landscape);
  return chosen;
}

// A print job rendering one page per turn of the event loop.
class PrintJob final : public QObject {
 public:
  // `first` and `last` are zero-based, inclusive and cut to the files there are: -1 to 9 with 3
  // files becomes 0 to 2. With no files `last_` is -1, and Start answers false.
  PrintJob(QObject* owner, QPrinter& printer, std::vector<std::string> files, QString name, int first, int last,
           std::function<void(bool)> done)
      : QObject(owner), printer_(printer), files_(std::move(files)), name_(std::move(name)),
        next_(std::max(first, 0)), last_(std::min(last, static_cast<int>(files_.size()) - 1)), done_(std::move(done)) {
    // CancelPrintJobs finds jobs by this name, so the two strings must stay the same.
    setObjectName(QStringLiteral("brulvekPrintJob"));
  }
  // Runs for a finished job and for one deleted halfway. The painter is active only in the second
  // case, and then the document is closed before the orientation goes back. `done_` is still set
  // only if no answer was given, so a cancelled job answers false.
  ~PrintJob() override {
    if (painter_.isActive()) {
      painter_.end();
      printer_.setPageOrientation(chosen_);
    }
    if (done_) done_(false);
  }

  void Start() {
    if (next_ > last_) return Finish(false);
    // Another job on this printer: wait for its end.
    if (printer_.paintingActive()) {
      // Tries again every 50 ms. Deleting the job while it waits also drops the timer.
      QTimer::singleShot(50, this, [this] { Start(); });
      return;
    }
    printer_.setDocName(name_);
    printer_.setFullPage(true);  // the pages place their bands from the paper's edge
    // The paper is turned before the painter begins, so the first sheet already has the right
    // orientation, and before `sheet_` is measured below.
    chosen_ = TurnForPages(printer_, files_, next_);
    if (!painter_.begin(&printer_)) {
      printer_.setPageOrientation(chosen_);
      return Finish(false);
    }
    // The whole sheet in device pixels, margins included, as turned: A4 landscape at 300 dpi is
    // about 3508 by 2480.
    sheet_ = printer_.pageLayout().fullRectPixels(printer_.resolution());
    first_ = next_;
    // Even the first page waits for the event loop, so the caller gets control back before any
    // drawing starts.
    QTimer::singleShot(0, this, [this] { Page(); });
  }

 private:
  void Page() {
    // Beginning the painter already opened the first sheet; a new page here would put a blank one
    // in front.
    if (next_ > first_) printer_.newPage();
    QSvgRenderer page(QString::fromStdString(files_[static_cast<std::size_t>(next_)]));
    if (page.isValid()) {
      QSizeF size = page.viewBoxF().size();
      if (size.isEmpty()) size = page.defaultSize();
      // The page grows or shrinks to fit the sheet with its proportions kept, from the top left
      // corner: 200 by 100 on a sheet of 1000 by 1000 becomes 1000 by 500.
      size.scale(sheet_.size(), Qt::KeepAspectRatio);
      page.render(&painter_, QRectF(QPointF(0, 0), size));
    } else {
      // An unreadable page leaves its sheet blank and the job goes on, but the final answer is
      // false.
      ok_ = false;
    }
    if (++next_ > last_) {
      // The document is closed and the orientation given back before Finish answers, so a job
      // started from `done` finds the printer free and as the user set it.
      painter_.end();
      printer_.setPageOrientation(chosen_);
      return Finish(ok_);
    }
    QTimer::singleShot(0, this, [this] { Page(); });
  }

  void Finish(bool ok) {
    // Emptied before the call, so the destructor has nothing left to answer.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(ok);
    // Finish runs inside Start or Page of this same object, so it cannot be deleted on the spot.
    deleteLater();
  }

  // Not owned: the printer must outlive the job, including any time spent waiting in Start.
  QPrinter& printer_;
  const std::vector<std::string> files_;
  const QString name_;
  int next_ = 0;
  int first_ = 0;
  const int last_;
  bool ok_ = true;
  QPageLayout::Orientation chosen_ = QPageLayout::Portrait;  // the printer's own, given back at the end
  QRectF sheet_;
  QPainter painter_;
  std::function<void(bool)> done_;
};

}  // namespace

// The job deletes itself when it ends, or goes with `owner`, answering false. With an empty range
// or a printer that cannot begin, `done` is called before this returns.
void StartPrintJob(QObject* owner, QPrinter& printer, const std::vector<std::string>& files, const QString& name,
                   int first, int last, std::function<void(bool)> done) {
  auto* job = new PrintJob(owner, printer, files, name, first, last, std::move(done));
  job->Start();
}

void CenterOver(QWidget* dialog, const QWidget* over) {
  if (!dialog || !over) return;
  // A window counts with its frame. A child widget's own geometry is relative to its parent, so
  // its corner is mapped to the screen first.
  const QRect area = over->isWindow() ? over->frameGeometry() : QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
  const QSize size = dialog->frameGeometry().size().expandedTo(dialog->size());
  // Over a window of 1000 by 800 at the origin, whose centre is (499, 399), a dialog of 400 by 200
  // goes to (299, 299).
  QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
  if (const QScreen* screen = over->screen()) {
    const QRect room = screen->availableGeometry();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. A dialog wider than the screen starts at the left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
  }
  dialog->move(at);
}

void CancelPrintJobs(QObject* owner) {
  if (!owner) return;
  // Jobs are deleted at once, not later, so each has closed its document and answered false when
  // this returns. findChildren gives a list of its own, which the deletions do not disturb.
  for (QObject* job : owner->findChildren<QObject*>(QStringLiteral("brulvekPrintJob"), Qt::FindDirectChildrenOnly))
    delete job;
}

QWidget* ShowMessageBox(QWidget* parent, const rt::MessageRequest& request, std::function<void(rt::Button)> done) {
  auto answer = Once(std::move(done));
  // The answer when the box goes away without a known button: Cancel if it was offered, otherwise
  // the default button.
  const rt::Button fallback = request.buttons.has(rt::Button::Cancel) ? rt::Button::Cancel : request.defaultButton;
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("brulvekMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->setWindowTitle(Q(request.caption));
  // Without this Qt could take a text containing tags for rich text and show it differently.
  box->setTextFormat(Qt::PlainText);
  box->setText(Q(request.text));
  box->setIcon(IconOf(request.icon));
  // Shared with the finished handler, which runs long after this function has returned.
  auto buttons = std::make_shared<std::map<QAbstractButton*, rt::Button>>();
  QAbstractButton* escape = nullptr;
  int count = 0;
  for (const ButtonText& b : kButtons) {
    if (!request.buttons.has(b.button)) continue;
    QPushButton* push = box->addButton(QString::fromUtf8(b.text), b.role);
    push->setProperty("brulvekButton", static_cast<unsigned>(b.button));
    (*buttons)[push] = b.button;
    if (b.button == request.defaultButton) box->setDefaultButton(push);
    if (b.button == rt::Button::Cancel) escape = push;
    ++count;
  }
  // A box with a single button lets Escape and the close box press it. With Yes and No alone,
  // nothing is set here and Qt's own rule for the escape button applies.
  if (!escape && count == 1) escape = buttons->begin()->first;
  if (escape) box->setEscapeButton(escape);
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer, fallback](int) {
    const auto it = buttons->find(box->clickedButton());
    answer(it != buttons->end() ? it->second : fallback);
  });
  QObject::connect(box, &QObject::destroyed, [answer, fallback] { answer(fallback); });
  box->show();
  // Centred after showing, when the box has been laid out and its size is known. Without a parent
  // it stays where it was put.
  CenterOver(box, parent);
  box->raise();
  box->activateWindow();
  return box;
}

QWidget* ShowDatePicker(QWidget* parent, const rt::DateRequest& request,
                        std::function<void(std::optional<long>)> done) {
  auto answer = Once(std::move(done));
  auto* dialog = new DatePicker(parent);
  dialog->setObjectName(QStringLiteral("brulvekDatePicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  dialog->setWindowTitle(Q(request.title));
  auto* calendar = new QCalendarWidget(dialog);
  // Month and day names as the clerk reads them.
  calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
  calendar->setGridVisible(true);
  calendar->setFirstDayOfWeek(Qt::Monday);
  // A start day of 0 or less opens the picker on today.
  const long start = request.startDay > 0 ? request.startDay : rt::Today();
  // If the number gives no date, the calendar keeps the day it selected itself.
  if (const auto d = rt::DateOf(static_cast<rt::LONG>(start))) calendar->setSelectedDate(QDate(d->year, d->month, d->day));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(calendar);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // A double click or Enter on a day counts as pressing Aceptar.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  QObject::connect(dialog, &QDialog::finished, dialog, [calendar, answer](int result) {
    if (result != QDialog::Accepted) return answer(std::nullopt);
    const QDate d = calendar->selectedDate();
    const long day = rt::DayNumber(d.day(), d.month(), d.year());
    // A day number of 0 or less is passed on as no choice.
    answer(day > 0 ? std::optional<long>(day) : std::nullopt);
  });
  QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
  dialog->show();
  CenterOver(dialog, parent);
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

QWidget* ShowFolderChooser(QWidget* parent, const rt::FolderRequest& request,
                           std::function<void(std::optional<std::string>)> done) {
  return ShowPathDialog(parent, request.title, request.startFolder, QStringLiteral("brulvekFolderChooser"),
                        request.filters, std::move(done), [&request](QFileDialog& dialog) {
                          dialog.setFileMode(QFileDialog::Directory);
                          dialog.setAcceptMode(QFileDialog::AcceptOpen);
                          // With filters, files are listed beside the folders; the choice is still
                          // a folder.
                          dialog.setOption(QFileDialog::ShowDirsOnly, request.filters.empty());
                        });
}

QWidget* ShowSaveFileChooser(QWidget* parent, const rt::SaveFileRequest& request,
                             std::function<void(std::optional<std::string>)> done) {
  return ShowPathDialog(parent, request.title, request.startPath, QStringLiteral("brulvekSaveFile"),
                        request.filters, std::move(done), [&request](QFileDialog& dialog) {
                          dialog.setFileMode(QFileDialog::AnyFile);
                          dialog.setAcceptMode(QFileDialog::AcceptSave);
                          // Added only to a name typed without an extension: "lista" with suffix
                          // "csv" is answered as "lista.csv".
                          if (!request.suffix.empty()) dialog.setDefaultSuffix(Q(request.suffix));
                        });
}

// The dialog works on the caller's printer directly, so `done` only says whether it was accepted.
// The printer must stay alive while the dialog is open.
QWidget* ShowPrinterSetup(QWidget* parent, QPrinter& printer, std::function<void(bool)> done) {
  auto answer = Once(std::move(done));
  auto* dialog = new QPrintDialog(&printer, parent);
  dialog->setObjectName(QStringLiteral("brulvekPrinterSetup"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) { answer(result == QDialog::Accepted); });
  QObject::connect(dialog, &QObject::destroyed, [answer] { answer(false); });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

QWidget* ShowPrintJob(QWidget* parent, QPrinter& printer, const rt::PrintRequest& request,
                      std::function<void(bool)> done, QObject* owner) {
  const int pages = static_cast<int>(request.pageFiles.size());
  const QString job = Q(request.jobName);
  // Without asking there is no dialog, so the answer is nullptr and the outcome reaches the caller
  // through `done` alone. With no pages `done(false)` is called before this returns.
  if (!request.ask) {
    if (pages == 0) done(false);
    else StartPrintJob(owner, printer, request.pageFiles, job, 0, pages - 1, std::move(done));
    return nullptr;
  }
  auto answer = Once(std::move(done));
  auto* dialog = new QPrintDialog(&printer, parent);
  dialog->setObjectName(QStringLiteral("brulvekPrintDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  if (pages > 0) dialog->setMinMax(1, pages);
  dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
  // Copied, since the request may be gone when the user answers.
  const auto files = request.pageFiles;
  // Shared by the two handlers below. The dialog is destroyed while its job may still be printing,
  // and an unconditional false there would use up the single answer before the job gives the real
  // one.
  auto accepted = std::make_shared<bool>(false);
  QObject::connect(dialog, &QDialog::finished, dialog, [&printer, files, job, pages, answer, owner, accepted](int result) {
    if (result != QDialog::Accepted || pages == 0) return answer(false);
    int first = 0, last = pages - 1;
    // The dialog counts pages from 1, the job from 0: pages 3 to 5 become 2 to 4, and an end of 99
    // in a job of 10 pages becomes 9. A range that ends before it starts makes the job answer
    // false.
    if (printer.printRange() == QPrinter::PageRange) {
      first = std::max(printer.fromPage(), 1) - 1;
      last = std::min(printer.toPage(), pages) - 1;
    }
    *accepted = true;
    StartPrintJob(owner, printer, files, job, first, last, answer);
  });
  // The dialog goes as soon as it is answered; a job it started answers on its own.
  QObject::connect(dialog, &QObject::destroyed, [answer, accepted] {
    if (!*accepted) answer(false);
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

// Prints `first` to `last`, zero-based and inclusive, before it returns, so the event loop stands
// still meanwhile. An empty range or a printer that cannot begin gives false with nothing drawn.
bool RenderPages(QPrinter& printer, const std::vector<std::string>& pageFiles, const QString& jobName,
                 int first, int last) {
  const int pages = static_cast<int>(pageFiles.size());
  first = std::max(first, 0);
  last = std::min(last, pages - 1);
  if (first > last) return false;
  printer.setDocName(jobName);
  printer.setFullPage(true);  // the pages place their bands from the paper's edge
  // The printer keeps the orientation the user chose for everything else.
  const QPageLayout::Orientation chosen = TurnForPages(printer, pageFiles, first);
  // Declared before the painter and so destroyed after it: on every way out the document is closed
  // before the orientation goes back.
  struct KeepOrientation {
    QPrinter& printer;
    QPageLayout::Orientation orientation;
    ~KeepOrientation() { printer.setPageOrientation(orientation); }
  } keep{printer, chosen};
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  bool ok = true;
  const QRectF sheet = printer.pageLayout().fullRectPixels(printer.resolution());
  for (int i = first; i <= last; ++i) {
    if (i > first) printer.newPage();
    QSvgRenderer page(Q(pageFiles[static_cast<std::size_t>(i)]));
    if (!page.isValid()) {
      // The unreadable page has already taken its sheet, which stays blank; the remaining pages
      // are still printed.
      ok = false;
      continue;
    }
    QSizeF size = page.viewBoxF().size();
    if (size.isEmpty()) size = page.defaultSize();
    size.scale(sheet.size(), Qt::KeepAspectRatio);
    page.render(&painter, QRectF(QPointF(0, 0), size));
  }
  painter.end();
  return ok;
}

}  // namespace view::qt
