// The answering dialogs: each blocks only the calling procedure thread and hands the user's
// answer back to it.
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/rt/daynum.h"
#include "platform/rt/messagebox.h"
#include "platform/view/qt/preview.h"
#include "qt_support.h"
#include "support/temp_folder.h"

namespace {

using namespace qt_support;
using rt::EventKind;
namespace fs = std::filesystem;

// A window whose button runs `ask` on the window's thread and notes its answer.
ProcSpec Asker(std::function<std::string()> ask) {
  // The window declares one control, so the button is number 1. The handler below, Answer and the
  // tests' clicks all rely on that number; another control declared ahead of the button would
  // break them.
  ProcSpec spec;
  spec.procedure = "preguntas";
  spec.declare = [](rt::Window& w) { w.Button("?ASK", "&Preguntar").At({10, 10, 60, 14}); };
  spec.handle = [ask](rt::Window&, const rt::Event& e) -> std::string {
    // The dialog call runs inside the handler, and its result is the handler's return value, which
    // the log keeps as the event's note. The note for this Accepted therefore exists only once the
    // dialog has been answered. Other events return an empty note.
    return e.kind == EventKind::Accepted && e.control == 1 ? ask() : std::string();
  };
  return spec;
}

// Reads back what Asker's handler returned, by waiting for the button's Accepted. If none arrives
// the fixed text is returned, so a test fails with a readable mismatch instead of reading an empty
// optional.
std::string Answer(EventLog& log) {
  const auto e = log.WaitFor(EventKind::Accepted, 1);
  return e ? e->note : "(no answer)";
}

using TempFolder = testsupport::TempFolder;

// Writes pagina1.svg to paginaN.svg and returns their paths in page order; with n = 0 the list is
// empty. The 8500 by 11000 view box over 8.5 by 11 inches makes 1000 units an inch, so the frame
// at 1000,1000 sized 6500 by 9000 leaves a one-inch margin on all four sides. The files belong to
// the caller's folder, which must outlive their use.
std::vector<std::string> WritePages(const fs::path& folder, int n) {
  std::vector<std::string> files;
  for (int i = 1; i <= n; ++i) {
    const fs::path file = folder / ("pagina" + std::to_string(i) + ".svg");
    // The stream lives for one turn of the loop, so each page is flushed and closed before the
    // next begins and before the paths are handed out.
    std::ofstream out(file);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8.5in\" height=\"11in\" viewBox=\"0 0 8500 11000\">"
        << "<rect x=\"1000\" y=\"1000\" width=\"6500\" height=\"9000\" fill=\"none\" stroke=\"black\" stroke-width=\"10\"/>"
        << "<text x=\"1000\" y=\"1400\" font-family=\"Arial\" font-size=\"220\">Listado de Facturaci\u00f3n, p\u00e1gina "
        << i << "</text></svg>";
    files.push_back(file.string());
  }
  return files;
}

TEST_F(QtScreen, MessageBoxAnswerReturnsToTheCallingThread) {
  Proc proc(log_, Asker([] {
    return std::string(rt::ButtonName(rt::Message("Primera l\u00ednea|Segunda", "Aviso", rt::Icon::Question,
                                                  rt::Button::Yes | rt::Button::No, rt::Button::No)));
  }));
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  QTest::mouseClick(Widget<QPushButton>(id, 1), Qt::LeftButton);

  auto* box = WaitDialog<QMessageBox>("brulvekMessage");
  ASSERT_NE(box, nullptr);
  // The bar in the message text stands for a line break.
  EXPECT_EQ(box->text(), QString::fromUtf8("Primera l\u00ednea\nSegunda"));
  EXPECT_EQ(box->windowTitle(), "Aviso");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  // Qt's own modality is not what holds the caller: the box is non-modal, and the calling window
  // is held by disabling its client area, checked below.
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  ASSERT_NE(box->defaultButton(), nullptr);
  // Buttons are recognised by the rt::Button value stored in a property, not by their caption, so
  // the check does not depend on the wording or language of the button.
  EXPECT_EQ(box->defaultButton()->property("brulvekButton").toUInt(), static_cast<unsigned>(rt::Button::No));
  EXPECT_TRUE(WaitUntil([&] { return !v->client()->isEnabled(); }));  // the caller's window is held

  // Yes is clicked although No is the default, so the answer cannot have come from the default
  // button by accident.
  for (QAbstractButton* b : box->buttons())
    if (b->property("brulvekButton").toUInt() == static_cast<unsigned>(rt::Button::Yes)) b->click();
  EXPECT_EQ(Answer(log_), "Yes");
  // The hold on the window must end with the answer, or the user could not go on working in it.
  EXPECT_TRUE(WaitUntil([&] { return v->client()->isEnabled(); }));
}

TEST_F(QtScreen, MessageBoxClosedWithoutAButtonAnswersCancelOrTheDefault) {
  struct Case {
    rt::Buttons buttons;
    rt::Button def;
    const char* answer;
  };
  // Escape gives no explicit choice. In the first case Cancel is on offer and wins over the
  // default Yes; in the second there is no Cancel, so the default Ok is the answer.
  const Case cases[] = {
      {rt::Button::Yes | rt::Button::No | rt::Button::Cancel, rt::Button::Yes, "Cancel"},
      {rt::Button::Ok, rt::Button::Ok, "Ok"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case keeps an earlier round's Accepted from being taken for this
    // round's answer. It is declared before proc, so it is destroyed after it.
    EventLog log;
    Proc proc(log, Asker([c] { return std::string(rt::ButtonName(rt::Message("Texto", "", rt::Icon::None, c.buttons, c.def))); }));
    QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
    auto* box = WaitDialog<QMessageBox>("brulvekMessage");
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(Answer(log), c.answer);
    // The window is asked to close and the procedure given time to end before the next case opens
    // its own.
    rt::PostTo(proc.id(), rt::Event::Window(EventKind::CloseWindow));
    WaitUntil([&] { return proc.Ended(); });
  }
}

TEST_F(QtScreen, DatePickerAnswersTheDayNumber) {
  // DayNumber takes day, month, year, while QDate takes year, month, day: both spell 12 March 2024
  // here.
  const long start = rt::DayNumber(12, 3, 2024);
  enum class How { Accept, CloseBox, Cancel };
  // Closing the dialog by its box counts as accepting the selected day, so the first two cases
  // expect 15 March. Only Cancel gives no day, which the handler turns into "0".
  const struct {
    How how;
    long expected;
  } cases[] = {{How::Accept, rt::DayNumber(15, 3, 2024)}, {How::CloseBox, rt::DayNumber(15, 3, 2024)}, {How::Cancel, 0}};
  for (const auto& c : cases) {
    EventLog log;
    Proc proc(log, Asker([start] {
      const auto day = rt::PickDate("Select a Date", start);
      return day ? std::to_string(*day) : std::string("0");
    }));
    QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
    auto* dialog = WaitDialog<QDialog>("brulvekDatePicker");
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 12));
    // The selection moves three days off the start, so an answer that merely echoed the starting
    // date would fail.
    calendar->setSelectedDate(QDate(2024, 3, 15));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    switch (c.how) {
      case How::Accept: buttons->button(QDialogButtonBox::Ok)->click(); break;
      case How::CloseBox: dialog->close(); break;
      case How::Cancel: buttons->button(QDialogButtonBox::Cancel)->click(); break;
    }
    EXPECT_EQ(Answer(log), std::to_string(c.expected));
    rt::PostTo(proc.id(), rt::Event::Window(EventKind::CloseWindow));
    WaitUntil([&] { return proc.Ended(); });
  }
}

TEST_F(QtScreen, FolderChooserAnswersTheFolderAndKeepsTheCurrentFolder) {
  TempFolder here;
  const fs::path target = here.path() / "destino";
  // Creates both destino and dentro, so the chooser has a folder to open in and one to go down
  // into.
  fs::create_directories(target / "dentro");
  std::ofstream(target / "Aexpfarm2.tps") << "x";
  Proc proc(log_, Asker([target] {
    const auto folder = rt::ChooseFolder("Select A File", target.string(), {{"All Files", "A*.TPS"}});
    return folder ? *folder : std::string("none");
  }));
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  auto* dialog = WaitDialog<QFileDialog>("brulvekFolderChooser");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Select A File");
  // Qt's own dialog is required because the test drives it as a widget, through setDirectory and
  // accept.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), target);

  // Whatever the dialog does to the current folder is undone.
  fs::current_path(target / "dentro");
  dialog->setDirectory(QString::fromStdString((target / "dentro").string()));  // the user went in
  // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
  QMetaObject::invokeMethod(dialog, "accept");  // what its Choose button does
  EXPECT_EQ(Answer(log_), (target / "dentro").string());
  // The current folder belongs to the whole process, so it is compared only after the answer has
  // come, when the chooser has finished with it.
  EXPECT_EQ(fs::current_path(), here.path());
}

TEST_F(QtScreen, PagesPrintToThePrinterOnePerSheet) {
  TempFolder here;
  const auto pages = WritePages(here.path(), 2);
  const fs::path pdf = here.path() / "listado.pdf";
  // Printing goes to a PDF file, so no printer is needed. This must be set before the click, since
  // the click starts the print.
  ui().SetPrintToFile(QString::fromStdString(pdf.string()));
  Proc proc(log_, Asker([pages] { return std::string(rt::PrintPages("Listado", pages, false) ? "1" : "0"); }));
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  // The answer is awaited first because the file is complete only when PrintPages has returned;
  // reading it earlier could find it missing or half written.
  ASSERT_EQ(Answer(log_), "1");

  QFile file(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The character after "/Type /Page" is part of each pattern so that the page tree's "/Type
  // /Pages" is not counted. Two SVG files must give two page objects.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2)
      << "pages in the PDF";
}

TEST_F(QtScreen, UnreadablePageFailsThePrint) {
  TempFolder here;
  auto pages = WritePages(here.path(), 1);
  // The bad page follows a good one, so the test shows that one unreadable file fails the job even
  // when an earlier page could be drawn.
  pages.push_back((here.path() / "missing.svg").string());
  ui().SetPrintToFile(QString::fromStdString((here.path() / "out.pdf").string()));
  Proc proc(log_, Asker([pages] { return std::string(rt::PrintPages("Listado", pages, false) ? "1" : "0"); }));
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  EXPECT_EQ(Answer(log_), "0");
}

TEST_F(QtScreen, PreviewShowsThePagesAndReportsWhatWasPrinted) {
  TempFolder here;
  const auto pages = WritePages(here.path(), 3);
  ui().SetPrintToFile(QString::fromStdString((here.path() / "out.pdf").string()));
  Proc proc(log_, Asker([pages] {
    // Preview returns only when its window is closed, so the totals cover everything printed while
    // it was open.
    const rt::PreviewResult r = rt::Preview("Listado", pages, true);
    return std::to_string(r.printed) + "/" + std::to_string(r.pagesPrinted);
  }));
  view::qt::WindowView* v = View(proc.id());
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  auto* preview = WaitDialog<view::qt::PreviewWindow>("brulvekPreview");
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !v->client()->isEnabled(); }));
  EXPECT_EQ(preview->pages(), 3);
  // Pages count from 1, both here and in PrintRange.
  EXPECT_EQ(preview->page(), 1);
  EXPECT_FALSE(preview->shownPage().isNull());

  // Actions are looked up by object name, so captions may change without touching the test; the
  // names may not.
  auto action = [&](const char* name) { return preview->findChild<QAction*>(name); };
  action("next")->trigger();
  EXPECT_EQ(preview->page(), 2);
  action("last")->trigger();
  EXPECT_EQ(preview->page(), 3);
  const double zoom = preview->zoom();
  action("zoomIn")->trigger();
  EXPECT_GT(preview->zoom(), zoom);
  EXPECT_GT(preview->shownPage().width(), 0);

  // The range includes both ends: 2 to 3 is two pages, which with the printed flag gives the "1/2"
  // expected below.
  EXPECT_TRUE(preview->PrintRange(2, 3));
  preview->close();
  EXPECT_EQ(Answer(log_), "1/2");
}

TEST_F(QtScreen, PreviewTurnsPagesByKeyAndFitsThePageToTheWidth) {
  TempFolder here;
  const auto pages = WritePages(here.path(), 3);
  Proc proc(log_, Asker([pages] {
    rt::Preview("Listado", pages, true);
    return std::string("closed");
  }));
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  auto* preview = WaitDialog<view::qt::PreviewWindow>("brulvekPreview");
  ASSERT_NE(preview, nullptr);
  // The keys below are sent to the window and go to whatever has the focus in it, so the window
  // must be active first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
  auto* scroll = preview->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);

  // A portrait page fitted to the width of a wider window scrolls up and down only.
  preview->resize(640, 420);
  // The scroll area must have its new width before the fit is triggered, or the page would be
  // fitted to the old one.
  ASSERT_TRUE(WaitUntil([&] { return scroll->width() == 640; }));
  preview->findChild<QAction*>("fitWidth")->trigger();
  // Fitted to about 640 pixels, an 8.5 by 11 page is about 828 high (640 * 11 / 8.5), well over
  // the 420 of the window, so it has to scroll vertically.
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

  // The page keys turn pages wherever the focus is in the window.
  QTest::keyClick(preview->windowHandle(), Qt::Key_PageDown);
  EXPECT_EQ(preview->page(), 2);
  QTest::keyClick(preview->windowHandle(), Qt::Key_End);
  EXPECT_EQ(preview->page(), 3);
  QTest::keyClick(preview->windowHandle(), Qt::Key_PageUp);
  EXPECT_EQ(preview->page(), 2);
  // A spin box has its own use for Page Down, stepping its value down. With the focus there, going
  // from page 2 to 3 shows that the window takes the key first.
  preview->findChild<QSpinBox*>("page")->setFocus();
  QTest::keyClick(preview->windowHandle(), Qt::Key_PageDown);
  EXPECT_EQ(preview->page(), 3);

  QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(Answer(log_), "closed");
}

}  // namespace
