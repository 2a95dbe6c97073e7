// "E&xportar" in the prescription browse: the whole list, as narrowed, handed to the export kit,
// driven through the kit's own window as a clerk would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entry/expfarmacia_export.h"
#include "entry/prescription_test_support.h"
#include "platform/exportkit/kit_test_support.h"

namespace {

using prescription_test::PrescriptionTest;
using view::scripted::WindowDriver;

// Follows the browse's list into the export window and out to a workbook. Pressing export makes
// the browse read the rest of its rows behind a wait window, and then the kit's window opens over
// the held browse; what the kit sorts shows in the browse's list too, until the next refresh. The
// tests compare prescription numbers in the list with the stored ones and with the written sheet.
// The last two check the column and parameter tables directly, without opening the kit.
constexpr int kColumnNumber = 2;  // "Nº Receta", 0-based among the cells
// In the list's column order. The same order is expected of the kit's check boxes, of the sheet's
// second row and of the column table, so heading n - 1 belongs to column n in all three.
constexpr const char* kHeadings[] = {"Mes Fac.",    "Año Fac.",     "Nº Receta",        "Suc.",
                                     "Categ.",      "Mat.RP",       "Diagnostico",      "Diagnostico2",
                                     "Import Facturado", "Fecha Prescripción", "Fecha Venta", "Cant. Remedios"};

class Export : public PrescriptionTest {
 protected:
  WindowDriver Kit() { return ui_.WaitProcedure("Exportar"); }

  // The prescription numbers the browse's list shows, top to bottom.
  static std::vector<long> Numbers(const WindowDriver& browse) {
    // Sees just the rows the list has loaded: a page at first, all of them after an export.
    std::vector<long> out;
    for (const auto& r : browse.Rows("?BROWSE:6")) out.push_back(std::stol(r.cells.at(kColumnNumber)));
    return out;
  }
  static long HighlightedNumber(const WindowDriver& browse) {
    const auto rows = browse.Rows("?BROWSE:6");
    const int row = browse.SelectedRow("?BROWSE:6");
    // No test stores a prescription numbered -1, so a missing highlight cannot pass for a real
    // one.
    if (row < 1 || row > static_cast<int>(rows.size())) return -1;
    return std::stol(rows[static_cast<std::size_t>(row - 1)].cells.at(kColumnNumber));
  }

  // "Co&nsultas" with one condition on the diagnosis ("" and "" clears it).
  void Query(WindowDriver& browse, const char* op, const char* value) {
    // Waits for the form to close before returning, so that callers look at the list after the
    // query has been confirmed.
    browse.Press("?QUERY:3");
    WindowDriver q = ui_.WaitProcedure("QueryForm");
    q.Enter("?QBE:OP7", op).Enter("?QBE:VALUE7", value).Press("?QBE:OK");
    q.WaitClosed();
  }

  // The kit's window offers the twelve columns of the list, by their headings, in order.
  static void ExpectTwelveColumns(const WindowDriver& kit) {
    for (int n = 1; n <= 12; ++n) {
      const std::string box = "?KIT:COL" + std::to_string(n);
      EXPECT_EQ(kit.Text(box), kHeadings[n - 1]) << box;
      EXPECT_TRUE(kit.Checked(box)) << box;
    }
    // Asking for a thirteenth box must fail, which proves that the list of columns ends at twelve.
    EXPECT_THROW(kit.Number("?KIT:COL13"), view::scripted::ScriptError);
  }

  // Writes the workbook to `path` without opening it afterwards, the rows sorted by the
  // kit's column `sortColumn` (1-based among the written columns; 0: no sort) descending.
  void WriteWorkbook(WindowDriver& kit, const std::string& path, int sortColumn = 0) {
    // The sort comes first because it has to be in place when the rows are written.
    if (sortColumn != 0) kit.SelectRow("?KIT:ORDEN", sortColumn).Press("?KIT:SORTDESC");
    kit.Enter("?KIT:ARCHIVO", path);
    // Pressing the box toggles it, so it is pressed only when ticked; pressing an empty one would
    // ask for the workbook to be opened.
    if (kit.Checked("?KIT:ABRIR")) kit.Press("?KIT:ABRIR");
    kit.Press("?KIT:EXPORTAR");
    kit.WaitClosed();
  }
};

TEST_F(Export, OnlyTheRowsThatPassTheQueryGoToTheKitAndAllOfThemOnceItIsCleared) {
  // 30 prescriptions, two in three of them a flu: more than a page either way.
  std::vector<long> flu;
  for (long n = 1; n <= 30; ++n) {
    // Multiples of 3 are the others: 1, 2, 4, 5 and so on up to 29 are flus, 20 in all.
    const bool isFlu = n % 3 != 0;
    StorePrescription(n, 1, 100.0 + static_cast<double>(n), 1, isFlu ? "Gripe" : "Angina");
    if (isFlu) flu.push_back(n);
  }
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  Query(browse, "Contains", "GRIPE");
  // Without this the later comparison would prove little: the list must start shorter than the 20
  // matches for the export to have rows left to read.
  ASSERT_LT(browse.Rows("?BROWSE:6").size(), flu.size()) << "the list shows a page";
  browse.SelectRow("?BROWSE:6", 3);
  const long highlighted = HighlightedNumber(browse);

  EXPECT_FALSE(browse.Disabled("?EVOEXPORTAR"));
  browse.Press("?EVOEXPORTAR");
  WindowDriver kit = Kit();
  EXPECT_TRUE(browse.IsHeld());
  ExpectTwelveColumns(kit);
  EXPECT_TRUE(kit.Checked("?KIT:ABRIR")) << "open after export starts ticked";
  EXPECT_EQ(kit.Rows("?KIT:SALIDA").size(), 3u) << "Excel, Word and the printer are offered";
  // The kit has the list's own rows: every flu, in the tab's order, the highlight where it was.
  EXPECT_EQ(Numbers(browse), flu);
  // Loading the remaining rows may move the highlighted one within the list, so the prescription's
  // number is compared and not the row.
  EXPECT_EQ(HighlightedNumber(browse), highlighted);
  kit.Press("?KIT:CERRAR");
  kit.WaitClosed();
  EXPECT_EQ(Numbers(browse), flu) << "the list stays whole until its next refresh";
  EXPECT_EQ(HighlightedNumber(browse), highlighted);

  Query(browse, "", "");
  EXPECT_LT(browse.Rows("?BROWSE:6").size(), 30u) << "the query's refill goes back to a page";
  browse.Press("?EVOEXPORTAR");
  // The first kit window is closed by now, so waiting by name finds the second one.
  kit = Kit();
  EXPECT_EQ(browse.Rows("?BROWSE:6").size(), 30u);
  kit.Press("?KIT:CERRAR");
  kit.WaitClosed();
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST_F(Export, TheWorkbookHoldsTheNarrowedListAndAWidenedColumnAtHalfItsWidth) {
  std::vector<long> flu;
  for (long n = 1; n <= 20; ++n) {
    const bool isFlu = n % 3 != 0;
    // Number 4 is itself a flu (4 % 3 is 1), so its long text passes the query and is among the
    // rows when the column is fitted.
    StorePrescription(n, 1, 100, 1, n == 4 ? "Gripe con fiebre alta y dolor de cabeza" : isFlu ? "Gripe" : "Angina");
    if (isFlu) flu.push_back(n);
  }
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  Query(browse, "Contains", "GRIPE");
  browse.DoubleClickHeading("?BROWSE:6", 7);  // "Diagnostico" as wide as its longest text
  // Headings are counted from 1 and the columns vector from 0: heading 7 is columns[6].
  const int widened = browse.Control("?BROWSE:6").columns[6].width;
  // The designed width halves to 40, so a width above 80 shows that the double click really
  // widened the column.
  ASSERT_GT(widened, 80);
  browse.Press("?EVOEXPORTAR");
  WindowDriver kit = Kit();
  const std::string path = (folder_.path() / "recetas.xlsx").string();
  WriteWorkbook(kit, path);

  const kittest::SheetRead sheet = kittest::ReadSheet(path);
  ASSERT_NE(sheet.At(1, 1), nullptr);
  EXPECT_EQ(sheet.At(1, 1)->text, "Recetarios B.R.U.L.Ve.K.");
  for (int c = 1; c <= 12; ++c) {
    ASSERT_NE(sheet.At(2, c), nullptr) << c;
    EXPECT_EQ(sheet.At(2, c)->text, kHeadings[c - 1]);
  }
  std::vector<long> written;
  // Row 1 is the title and row 2 the headings, so the data starts at row 3. Sheet column 3 is the
  // prescription number.
  for (int r = 3; r <= sheet.lastRow; ++r)
    if (const kittest::SheetCell* cell = sheet.At(r, 3)) written.push_back(static_cast<long>(cell->number));
  EXPECT_EQ(written, flu);
  // A spreadsheet keeps a column's width with the cell padding added (less than a character).
  EXPECT_EQ(static_cast<int>(sheet.widths.at(7)), widened / 2);
  EXPECT_EQ(static_cast<int>(sheet.widths.at(8)), 40) << "the others keep half their designed width";
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// Two ways to an empty list: nothing stored at all, or five stored flus and a query for a
// diagnosis none of them has.
struct EmptyCase {
  const char* name;
  int stored;           // prescriptions in Cabecera
  const char* matches;  // a query on the diagnosis ("Contains"), nullptr none
};

class EmptyList : public Export, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyList, TheKitIsCalledWithTheTwelveColumnsAndNoRows) {
  const EmptyCase c = GetParam();
  for (int n = 1; n <= c.stored; ++n) StorePrescription(n, 1, 100, 1, "Gripe");
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  if (c.matches) Query(browse, "Contains", c.matches);
  // Has to hold before the export, or the case would not be testing an empty list.
  ASSERT_TRUE(browse.Rows("?BROWSE:6").empty());
  browse.Press("?EVOEXPORTAR");
  WindowDriver kit = Kit();
  ExpectTwelveColumns(kit);
  EXPECT_TRUE(browse.Rows("?BROWSE:6").empty());
  kit.Press("?KIT:CERRAR");
  kit.WaitClosed();
  EXPECT_TRUE(browse.Rows("?BROWSE:6").empty());
  // With no row there is nothing to change, and the export must not enable the button.
  EXPECT_TRUE(browse.Disabled("?CHANGE:7"));
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

INSTANTIATE_TEST_SUITE_P(Table, EmptyList,
                         ::testing::Values(EmptyCase{"NoPrescriptions", 0, nullptr},
                                           EmptyCase{"AQueryThatMatchesNothing", 5, "ANGINA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, SortingInTheKitReordersTheListUntilItsNextRefresh) {
  // Doctor's registrations in another order than the numbers.
  std::vector<std::pair<double, long>> byDoctor;
  for (long n = 1; n <= 15; ++n) {
    // 7 and 15 share no factor, so n from 1 to 15 gives each remainder once and the registrations
    // are 100 to 114 without ties. Number 1 gets 107, number 2 gets 114 and number 15 gets 100.
    // With ties the expected order would not be unique.
    const double doctor = 100.0 + static_cast<double>((n * 7) % 15);
    StorePrescription(n, 1, doctor, 1);
    byDoctor.emplace_back(doctor, n);
  }
  // Highest registration first, as the kit's descending sort should leave them: number 2 leads and
  // number 15 ends the list.
  std::sort(byDoctor.begin(), byDoctor.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<long> descending;
  for (const auto& [doctor, n] : byDoctor) descending.push_back(n);

  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.SelectRow("?BROWSE:6", 4);
  const long highlighted = HighlightedNumber(browse);
  browse.Press("?EVOEXPORTAR");
  WindowDriver kit = Kit();
  WriteWorkbook(kit, (folder_.path() / "recetas.xlsx").string(), 6);  // "Mat.RP"
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "recetas.xlsx"));

  // The sort was asked for in the kit's window, yet the browse's own list has the new order once
  // the kit is closed.
  EXPECT_EQ(Numbers(browse), descending);
  EXPECT_EQ(HighlightedNumber(browse), highlighted) << "the highlight stays on its prescription";
  // Moving the highlight is no refresh.
  browse.SelectRow("?BROWSE:6", 15);
  EXPECT_EQ(Numbers(browse), descending);
  EXPECT_EQ(HighlightedNumber(browse), descending.back());

  // The other tab's order: a page of rows again, read in that order.
  browse.ChooseTab("?CURRENTTAB", 6);
  // Changing the tab is a refresh: it drops the kit's order and the fully loaded list together.
  const std::vector<long> page = Numbers(browse);
  EXPECT_LT(page.size(), 15u);
  std::vector<long> ascending(descending.rbegin(), descending.rend());
  ASSERT_FALSE(page.empty());
  // The page need not begin at the lowest registration. Its first number is looked up in the
  // ascending order and the rest must follow from there without a gap.
  const auto at = std::find(ascending.begin(), ascending.end(), page.front());
  ASSERT_NE(at, ascending.end());
  EXPECT_TRUE(std::equal(page.begin(), page.end(), at)) << "rows in the doctors' order";
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST_F(Export, TheCurrentFolderIsTheSameAfterTheKitsSaveDialog) {
  StorePrescription(1, 1, 100, 1, "Gripe");
  const std::filesystem::path elsewhere = folder_.path() / "salida";
  std::filesystem::create_directory(elsewhere);
  // Taken before the browse opens, to compare with the folder after the dialog has been to another
  // one.
  const std::filesystem::path before = std::filesystem::current_path();

  const int t = StartBrowse();
  WindowDriver browse = Browse();
  browse.Press("?EVOEXPORTAR");
  WindowDriver kit = Kit();
  kit.Press("?KIT:EXAMINAR");
  // The dialog goes to the chosen file's folder, as a desktop's dialog may.
  ui_.WaitSaveFile().Choose((elsewhere / "recetas.xlsx").string());
  // Choosing in the dialog only fills in the file's path; the workbook is written by the export
  // button further down.
  EXPECT_EQ(kit.Text("?KIT:ARCHIVO"), (elsewhere / "recetas.xlsx").string());
  if (kit.Checked("?KIT:ABRIR")) kit.Press("?KIT:ABRIR");
  kit.Press("?KIT:EXPORTAR");
  kit.WaitClosed();
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "recetas.xlsx"));
  EXPECT_EQ(std::filesystem::current_path(), before);
  // The data files are still where the browse finds them.
  EXPECT_TRUE(std::filesystem::exists(before / "expfarmacia2.tps"));
  // Changing the tab makes the browse read its file again, which shows that it still finds its
  // data after the dialog.
  browse.ChooseTab("?CURRENTTAB", 6);
  EXPECT_EQ(Numbers(browse), std::vector<long>{1});
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// ---- The wait window -------------------------------------------------------------------------

// Passes everything on to the scripted presenter and keeps, in order, which windows were shown
// and closed and every cursor a window showed: what a clerk sees go by while the list is read.
class Witness final : public rt::Presenter {
 public:
  // Takes the scripted presenter's place for as long as the object lives. The destructor puts that
  // presenter back, so it must outlive the witness.
  explicit Witness(rt::Presenter& next) : next_(next) { rt::SetPresenter(this); }
  ~Witness() override { rt::SetPresenter(&next_); }

  // One event. The id is filled for all three kinds, while a closing carries an empty snapshot, so
  // openings and closings are matched by id.
  struct Seen {
    enum class What { Opened, Closed, Cursor } what;
    rt::WindowSnapshot window;  // Opened: as shown; Cursor: the window's state then
    rt::WindowId id = 0;
  };
  // Returns a copy made under the lock, since windows report from their own threads while the test
  // reads.
  std::vector<Seen> Log() const {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }

  // Recorded before it is passed on: once the test can see a window through the scripted
  // presenter, its opening is already in the log.
  void WindowOpened(const rt::WindowSnapshot& s) override {
    Add({Seen::What::Opened, s, s.window.id});
    next_.WindowOpened(s);
  }
  // Every update is recorded, whether or not the cursor changed, so a search has to look at the
  // cursor's value. An update brings no full list of controls, hence the empty one in the
  // snapshot.
  void WindowUpdated(const rt::WindowUpdate& u) override {
    Add({Seen::What::Cursor, rt::WindowSnapshot{u.window, {}, u.version}, u.window.id});
    next_.WindowUpdated(u);
  }
  void WindowClosed(rt::WindowId id) override {
    Add({Seen::What::Closed, {}, id});
    next_.WindowClosed(id);
  }
  // From here on requests are only forwarded; the test needs no record of them.
  void InputRejected(rt::WindowId id, int c, const std::string& t, const std::string& r) override {
    next_.InputRejected(id, c, t, r);
  }
  void DeliverKey(rt::WindowId id, int control, int key) override { next_.DeliverKey(id, control, key); }
  rt::Button ShowMessage(const rt::MessageRequest& r) override { return next_.ShowMessage(r); }
  std::optional<long> PickDate(const rt::DateRequest& r) override { return next_.PickDate(r); }
  std::optional<std::string> ChooseFolder(const rt::FolderRequest& r) override { return next_.ChooseFolder(r); }
  bool PrinterSetup(const rt::PrinterSetupRequest& r) override { return next_.PrinterSetup(r); }
  rt::PreviewResult Preview(const rt::PreviewRequest& r) override { return next_.Preview(r); }
  bool Print(const rt::PrintRequest& r) override { return next_.Print(r); }
  std::optional<std::string> ChooseSaveFile(const rt::SaveFileRequest& r) override { return next_.ChooseSaveFile(r); }
  bool OpenDocument(const rt::OpenDocumentRequest& r) override { return next_.OpenDocument(r); }

 private:
  // The lock covers just the append and is released before the call goes on to next_, so a
  // presenter call that waits for the user does not block other threads' events.
  void Add(Seen s) {
    std::lock_guard<std::mutex> lock(m_);
    log_.push_back(std::move(s));
  }
  rt::Presenter& next_;
  // Mutable because Log is const and still has to lock it.
  mutable std::mutex m_;
  std::vector<Seen> log_;
};

TEST_F(Export, AClockWindowAndTheWaitCursorShowWhileTheListIsReadAndGoBeforeTheKit) {
  for (long n = 1; n <= 15; ++n) StorePrescription(n, 1, 100, 1, "Gripe");
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  std::vector<Witness::Seen> log;
  {
    // The inner scope limits the witness to the export. The log is copied out before the scope
    // ends and the witness is gone.
    Witness witness(ui_);
    browse.Press("?EVOEXPORTAR");
    WindowDriver kit = Kit();
    kit.Press("?KIT:CERRAR");
    kit.WaitClosed();
    log = witness.Log();
  }
  using What = Witness::Seen::What;
  // Gives the first opening of that procedure and kind, or log.end() if there was none. The log no
  // longer changes, so the iterators found in it stay valid.
  const auto opened = [&](const std::string& procedure, rt::WindowKind kind) {
    return std::find_if(log.begin(), log.end(), [&](const Witness::Seen& s) {
      return s.what == What::Opened && s.window.window.procedure == procedure && s.window.window.kind == kind;
    });
  };
  // The wait window goes by the same procedure name as the browse itself; only its Splash kind
  // tells them apart.
  const auto wait = opened("expfarmacia", rt::WindowKind::Splash);
  ASSERT_NE(wait, log.end()) << "no wait window";
  EXPECT_EQ(wait->window.window.caption, "");
  std::vector<std::string> shown;
  // An image control is known by its file name and the others by their text, so one list checks
  // the content and the order together.
  for (const rt::ControlState& c : wait->window.controls)
    shown.push_back(c.kind == rt::ControlKind::Image ? c.image : c.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"clock.ico", "Preparando datos para Exportacion",
                                             "Aguarde un instante por Favor..."}));
  const rt::WindowId waitId = wait->id;
  // Searches from the opening onwards and by id, so that another window's closing is not taken for
  // this one's.
  const auto closed = std::find_if(wait, log.end(), [&](const Witness::Seen& s) {
    return s.what == What::Closed && s.id == waitId;
  });
  const auto kit = opened("Exportar", rt::WindowKind::Dialog);
  ASSERT_NE(closed, log.end()) << "the wait window stayed";
  ASSERT_NE(kit, log.end());
  // Places in the log stand for time: a smaller distance from the start means an earlier event.
  EXPECT_LT(closed - log.begin(), kit - log.begin()) << "the wait window goes before the kit comes";
  // The browse shows the wait cursor while it reads, and the normal one again by the kit's time.
  const auto busy = std::find_if(log.begin(), closed, [&](const Witness::Seen& s) {
    return s.what == What::Cursor && s.id == browse.id() && s.window.window.cursor == rt::Cursor::Wait;
  });
  // The search ran only up to the closing, so getting closed back means that no wait cursor was
  // seen before the wait window went.
  EXPECT_NE(busy, closed) << "no wait cursor on the browse";
  EXPECT_EQ(browse.Snapshot().window.cursor, rt::Cursor::Normal);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

// ---- The tables, from the list as the screen has it --------------------------------------------

TEST_F(Export, EachColumnGoesWithHalfItsCurrentWidthAWidenedOneWider) {
  // Fifty wide letters make the diagnosis longer than its designed column, so the double click
  // below has something to widen for.
  StorePrescription(1, 1, 100, 1, std::string(50, 'W').c_str());
  const int t = StartBrowse();
  WindowDriver browse = Browse();

  entry::ExportTables tables;
  entry::FillExportTables(browse.Control("?BROWSE:6"), "expfarmacia", tables);
  // Already halved: 40 for the diagnosis stands for a designed width of about 80 in the list.
  const int designed[] = {13, 12, 28, 10, 14, 20, 40, 40, 32, 33, 24, 34};
  ASSERT_EQ(tables.columns.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(tables.columns[i].ID, static_cast<rt::SHORT>(i + 1));
    EXPECT_EQ(tables.columns[i].NOMBRE, kHeadings[i]);
    EXPECT_EQ(tables.columns[i].LONGITUD, designed[i]) << kHeadings[i];
    // The list's pictures, but the amount's: the kit's own, narrower one.
    const std::string shown = browse.Control("?BROWSE:6").columns[i].picture;
    // Index 8 is the invoiced amount, the one column whose picture is replaced; the others keep
    // the one the list shows.
    EXPECT_EQ(tables.columns[i].PICT, i == 8 ? "@n$-10.2" : shown) << kHeadings[i];
  }

  // "Diagnostico" widened to its longest text by a double click on its divider.
  browse.DoubleClickHeading("?BROWSE:6", 7);
  const rt::ControlState list = browse.Control("?BROWSE:6");
  const int widened = list.columns[6].width;
  ASSERT_GT(widened, 80);
  // Fills the same tables a second time on purpose: appending to what was there would give 24
  // columns.
  entry::FillExportTables(list, "expfarmacia", tables);
  ASSERT_EQ(tables.columns.size(), 12u) << "every press starts from empty tables";
  EXPECT_EQ(tables.columns[6].LONGITUD, widened / 2);
  EXPECT_EQ(tables.columns[7].LONGITUD, 40);
  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

TEST(ExportParameters, TheKitIsOfferedTheTwelveColumnsAndThreeOutputsAndIsToldWhoCalls) {
  rt::ControlState list;
  // A bare list without a browse is enough here. The widths are 1, 3, 5 up to 23, all odd, so
  // halving gives 0 for the first and 11 for the last.
  for (int i = 0; i < 12; ++i) list.columns.push_back({kHeadings[i], "@s2", 2 * i + 1});
  entry::ExportTables tables;
  entry::FillExportTables(list, "expfarmacia", tables);
  ASSERT_EQ(tables.parameters.size(), 24u);
  // Builds the column numbers as "1,2," up to "12,", with a comma after the last one too, which is
  // the form the first parameter must have.
  std::string offered;
  for (const auto& c : tables.columns) offered += std::to_string(c.ID) + ",";
  EXPECT_EQ(tables.parameters[0].FIELDPAR, offered);
  // Parameter 7 repeats parameter 6 and adds the three outputs, each closed by a bar, so it is
  // checked against 6 instead of a fixed text.
  EXPECT_EQ(tables.parameters[7].FIELDPAR, tables.parameters[6].FIELDPAR + "EXCEL|WORD|PRT|");
  EXPECT_EQ(tables.parameters[4].FIELDPAR, "1") << "open after export";
  // The parameter and the group field carry the same value, one as text and one as a number, and
  // must agree.
  EXPECT_EQ(tables.parameters[21].FIELDPAR, std::to_string(tables.group.NROPAGE));
  EXPECT_EQ(tables.group.PROCEDURE11.str(), "expfarmacia11");
  EXPECT_EQ(tables.group.APP11.str(), "brulvek");
  EXPECT_EQ(tables.title, "Recetarios B.R.U.L.Ve.K.");
  // Odd widths are halved downwards.
  EXPECT_EQ(tables.columns[0].LONGITUD, 0);
  EXPECT_EQ(tables.columns[11].LONGITUD, 11);
}

}  // namespace
