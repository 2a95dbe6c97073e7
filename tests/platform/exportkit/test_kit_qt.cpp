// The kit's window on the real Qt screen (offscreen): its widgets, the save dialog it asks for,
// and the written file handed to the desktop's opener; a picture of the window is kept in
// screenshots/export_kit_window.png of the build folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/exportkit/kit_test_support.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/thread.h"
#include "platform/view/qt/dialogs.h"
#include "platform/view/qt/qt_support.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Takes the URLs the desktop would have opened.
class Opener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // Qt calls this by the name given to setUrlHandler, so renaming it breaks only at run time.
  void open(const QUrl& url) { urls.push_back(url); }
};

// Runs the kit on a thread of its own while the test's thread works the widgets. The kit uses the
// fixture's members from that thread, so the fixture must outlive the call, and done_ tells when
// it has returned.
class KitOnQt : public qt_support::QtScreen {
 protected:
  void SetUp() override {
    QtScreen::SetUp();
    QDesktopServices::setUrlHandler("file", &opener_, "open");
  }
  // The handler is registered for the whole process, so it is taken off before the fixture and its
  // opener_ go.
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("file");
    QtScreen::TearDown();
  }

  // The kit started on an rt thread, as a browse's thread calls it; its window's id.
  rt::WindowId Start() {
    rt::Start([this] {
      exportkit::Exportar(columns_, rows_, parameters_, 0, "Recetarios B.R.U.L.Ve.K.", group_);
      done_ = true;
    });
    rt::WindowId id = 0;
    // An id alone is not enough: the widget must exist too. If the wait gives up, the id found so
    // far comes back, 0 if none, which is why the caller checks both the id and the widget.
    qt_support::WaitUntil([&] {
      for (rt::WindowId w : ui().Windows())
        if (auto s = rt::Snapshot(w); s && s->window.procedure == "Exportar") id = w;
      return id != 0 && ui().WindowWidget(id) != nullptr;
    });
    return id;
  }
  // Finds a control's number by its label, 0 when no control has it. The window must still have a
  // snapshot.
  int Control(rt::WindowId id, const char* label) {
    auto s = rt::Snapshot(id);
    for (const auto& c : s->controls)
      if (c.label == label) return c.number;
    return 0;
  }

  testsupport::TempFolder tmp_;
  Opener opener_;
  std::vector<exportkit::ColumnRow> columns_ = kittest::PrescriptionColumns();
  std::vector<abc::BrowseRow> rows_ = kittest::SampleRows();
  // The kit takes these by position: row 1 holds the column ids, row 5 ticks the box that opens
  // the file afterwards, row 8 names the outputs.
  std::vector<exportkit::ParameterRow> parameters_ = {{"1,2,3,4,5,6,7,8,9,10,11,12,"}, {";"}, {"Spanish"}, {""}, {"1"},
                                                      {""}, {"1"}, {"1EXCEL|WORD|PRT|"}, {"All"}};
  exportkit::ExportGroup group_;
  // Written on the kit's thread and polled on the test's, hence atomic.
  std::atomic<bool> done_{false};
};

TEST_F(KitOnQt, ShowsTheColumnsAsCheckBoxesAndWritesThroughTheSaveDialog) {
  const rt::WindowId id = Start();
  ASSERT_NE(id, 0u);
  QWidget* window = ui().WindowWidget(id);
  ASSERT_NE(window, nullptr);
  auto* first = Widget<QCheckBox>(id, Control(id, "?KIT:COL2"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->text().contains("Año Fac."));
  EXPECT_TRUE(first->isChecked());
  qt_support::Settle(300ms);
  const QString shots = QStringLiteral(BRULVEK_BINARY_DIR "/screenshots");
  QDir().mkpath(shots);
  EXPECT_TRUE(window->grab().save(shots + "/export_kit_window.png"));

  rt::Input::Click(id, Control(id, "?KIT:EXAMINAR"));
  auto* dialog = qt_support::WaitDialog<QFileDialog>("brulvekSaveFile");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), "xlsx");
  const QString target = QString::fromStdString((tmp_.path() / "recetas.xlsx").string());
  dialog->setDirectory(QString::fromStdString(tmp_.path().string()));
  // fileNameEdit is an object name inside Qt's own file dialog; a native dialog has no such child.
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText("recetas");  // typed without its suffix
  // accept is protected in QFileDialog but public in QDialog, so the cast makes the call legal;
  // being virtual, it still runs the file dialog's version.
  static_cast<QDialog*>(dialog)->accept();  // the file dialog's own OK: its checks run
  ASSERT_TRUE(qt_support::WaitUntil([&] {
    // Control numbers start at 1 and follow the order of the list, hence the index of number - 1.
    auto s = rt::Snapshot(id);
    return s && s->controls[static_cast<std::size_t>(Control(id, "?KIT:ARCHIVO") - 1)].text == target.toStdString();
  }));
  EXPECT_EQ(std::filesystem::current_path(), tmp_.path());

  rt::Input::Click(id, Control(id, "?KIT:EXPORTAR"));
  // The kit's return and the opening are waited for together, so the test relies on no order
  // between them.
  ASSERT_TRUE(qt_support::WaitUntil([&] { return done_.load() && !opener_.urls.empty(); }));
  EXPECT_EQ(opener_.urls.front(), QUrl::fromLocalFile(target));
  // Row 1 is the title, row 2 the headings, and the three sample rows fill 3 to 5.
  EXPECT_EQ(kittest::ReadSheet(target.toStdString()).lastRow, 5);
}

// A wide printed list prints on landscape paper; the printer keeps its own orientation after.
TEST_F(KitOnQt, WidePagesPrintOnLandscapeSheets) {
  exportkit::BrowseRowQueue queue(rows_);
  std::string error;
  const auto wide = exportkit::WritePrintPages({"T", columns_, &queue}, tmp_.path(), false, error);
  ASSERT_EQ(error, "");
  const std::filesystem::path narrowFolder = tmp_.path() / "narrow";
  std::filesystem::create_directory(narrowFolder);
  const auto narrow = exportkit::WritePrintPages({"T", {columns_[2]}, &queue}, narrowFolder, false, error);
  ASSERT_EQ(error, "");

  // The first MediaBox of a PDF: wider than tall?
  auto landscapePdf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pdf = bytes.str();
    const std::size_t at = pdf.find("/MediaBox");
    // A plain false would pass for portrait, so a file without the box throws instead.
    if (at == std::string::npos) throw std::runtime_error("no MediaBox in " + path);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::sscanf(pdf.c_str() + pdf.find('[', at) + 1, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1);
    // A box of 0 0 842 595 gives 842 > 595, landscape; 0 0 595 842 gives portrait.
    return x1 - x0 > y1 - y0;
  };
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageOrientation(QPageLayout::Portrait);
  const std::string widePdf = (tmp_.path() / "wide.pdf").string();
  printer.setOutputFileName(QString::fromStdString(widePdf));
  ASSERT_TRUE(view::qt::RenderPages(printer, wide, "T", 0, static_cast<int>(wide.size()) - 1));
  EXPECT_TRUE(landscapePdf(widePdf));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
  const std::string narrowPdf = (tmp_.path() / "narrow.pdf").string();
  printer.setOutputFileName(QString::fromStdString(narrowPdf));
  ASSERT_TRUE(view::qt::RenderPages(printer, narrow, "T", 0, static_cast<int>(narrow.size()) - 1));
  EXPECT_FALSE(landscapePdf(narrowPdf));

  // The same through a print job of the screen, a page per turn of its event loop.
  const std::string jobPdf = (tmp_.path() / "job.pdf").string();
  printer.setOutputFileName(QString::fromStdString(jobPdf));
  QObject owner;
  // Empty until the job reports, so "not finished" and "failed" stay apart. The callback writes it
  // by reference, so the test must not leave before then.
  std::optional<bool> printed;
  view::qt::StartPrintJob(&owner, printer, wide, "T", 0, static_cast<int>(wide.size()) - 1,
                          [&](bool ok) { printed = ok; });
  ASSERT_TRUE(qt_support::WaitUntil([&] { return printed.has_value(); }));
  EXPECT_TRUE(*printed);
  EXPECT_TRUE(landscapePdf(jobPdf));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

}  // namespace

#include "test_kit_qt.moc"
