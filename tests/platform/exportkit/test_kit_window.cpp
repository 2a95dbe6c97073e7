// The kit's window driven as a clerk would: columns ticked and ordered, sort columns, the
// output and its file, the save dialog, the printed list; what it writes and what it does to the
// caller's row queue and to the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exportkit/kit_test_support.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace {

using exportkit::ParameterRow;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

// The parameter rows the program hands over.
std::vector<ParameterRow> ProgramParameters() {
  // The tests vary three of these by index: 0 the column ids, 4 the opening of the file
  // afterwards, 7 the outputs. The kit reads them by place, so a row added or taken out in the
  // middle shifts those after it.
  const char* rows[] = {"1,2,3,4,5,6,7,8,9,10,11,12,", ";", "Spanish", "", "1", "", "1", "1EXCEL|WORD|PRT|", "All",
                        " 0", "0", "1", "", "", "", "13", "1", "2", "2", "12", "0", "0", "", "0"};
  std::vector<ParameterRow> out;
  for (const char* r : rows) out.push_back(ParameterRow{r});
  return out;
}

std::vector<std::string> Texts(const std::vector<rt::ListRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.cells.at(0));
  return out;
}

// values[2] belongs to column 3, the prescription number, which tells the sample rows apart; they
// start out as 1001, 1002, 998.
std::vector<double> Numbers(const std::vector<abc::BrowseRow>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r.values[2].number);
  return out;
}

// A test changes the members first, then calls Open, drives the window and calls WaitReturned;
// only then does it read rows_ and the files the kit wrote, because the kit works on them from its
// own thread. tmp_ is declared first and so destroyed last, after the presenter.
class KitWindow : public ::testing::Test {
 protected:
  // Starts the kit on a thread of its own, as a browse's thread calls it, and answers its window.
  WindowDriver Open() {
    thread_ = ui_.Start([this] {
      exportkit::Exportar(columns_, rows_, parameters_, 0, title_, group_);
    });
    return ui_.WaitProcedure("Exportar");
  }
  void WaitReturned() { ui_.WaitThreadEnd(thread_); }
  std::string Path(const std::string& name) const { return (tmp_.path() / name).string(); }

  testsupport::TempFolder tmp_;
  ScriptedPresenter ui_;
  std::vector<exportkit::ColumnRow> columns_ = kittest::PrescriptionColumns();
  std::vector<abc::BrowseRow> rows_ = kittest::SampleRows();
  std::vector<ParameterRow> parameters_ = ProgramParameters();
  exportkit::ExportGroup group_;
  std::string title_ = "Recetarios B.R.U.L.Ve.K.";
  int thread_ = 0;
};

TEST_F(KitWindow, OffersEveryColumnTickedAndTheOutputsTheParametersName) {
  WindowDriver w = Open();
  EXPECT_EQ(w.Caption(), "Exportar");
  for (int i = 1; i <= 12; ++i) {
    const std::string label = "?KIT:COL" + std::to_string(i);
    // Check boxes count from 1 and columns_ from 0: ?KIT:COL9 shows columns_[8].
    EXPECT_EQ(w.Text(label), columns_[static_cast<std::size_t>(i - 1)].NOMBRE);
    EXPECT_TRUE(w.Checked(label)) << label;
  }
  EXPECT_EQ(Texts(w.Rows("?KIT:ORDEN")).size(), 12u);
  EXPECT_EQ(Texts(w.Rows("?KIT:SALIDA")), (std::vector<std::string>{"Excel (.xlsx)", "Word (.docx)", "Impresora"}));
  EXPECT_EQ(w.SelectedRow("?KIT:SALIDA"), 1);
  EXPECT_TRUE(w.Checked("?KIT:ABRIR"));  // row 5 is "1"
  EXPECT_EQ(w.Text("?KIT:TITULO"), "Recetarios B.R.U.L.Ve.K.");
  w.Press("?KIT:CERRAR");
  WaitReturned();
}

// The id list sets both choice and order: 9 becomes the first box, 3 the second, and 77, which no
// column has, is passed over. Output names match without regard to case, HTML is dropped, and the
// list keeps Excel before the printer although prt is named first.
TEST_F(KitWindow, OffersOnlyTheColumnsAndOutputsAsked) {
  parameters_[0].FIELDPAR = "9,3,77,";
  parameters_[4].FIELDPAR = "0";
  parameters_[7].FIELDPAR = "1prt|excel|HTML|";
  WindowDriver w = Open();
  EXPECT_EQ(w.Text("?KIT:COL1"), "Import Facturado");
  EXPECT_EQ(w.Text("?KIT:COL2"), "Nº Receta");
  // Asking for a control that does not exist throws, which shows that there is no third box.
  EXPECT_THROW(w.Number("?KIT:COL3"), view::scripted::ScriptError);
  EXPECT_EQ(Texts(w.Rows("?KIT:SALIDA")), (std::vector<std::string>{"Excel (.xlsx)", "Impresora"}));
  EXPECT_FALSE(w.Checked("?KIT:ABRIR"));
  w.CloseBox();
  WaitReturned();
}

TEST_F(KitWindow, WritesTheTickedColumnsInTheirOrderAndSortsTheCallersRows) {
  WindowDriver w = Open();
  w.Press("?KIT:COL1").Press("?KIT:COL2");  // month and year out
  std::vector<std::string> order = Texts(w.Rows("?KIT:ORDEN"));
  ASSERT_EQ(order.size(), 10u);
  // Without columns 1 and 2 the list holds 3 to 12, so column 9 is at row 7, index 6; one step up
  // puts it before Diagnostico2.
  ASSERT_EQ(order[6], "Import Facturado");
  w.SelectRow("?KIT:ORDEN", 7).Press("?KIT:SUBIR");  // before the diagnosis 2
  EXPECT_EQ(w.SelectedRow("?KIT:ORDEN"), 6);
  w.SelectRow("?KIT:ORDEN", 9).Press("?KIT:SORTASC");  // by sale date: none first, then the oldest
  EXPECT_EQ(w.Text("?KIT:SORTTEXT"), "Ordenar por: Fecha Venta (asc.)");
  w.Enter("?KIT:ARCHIVO", "lista");  // relative, without suffix
  // The field keeps what was typed; the suffix shows up only in the name of the written file.
  EXPECT_EQ(w.Text("?KIT:ARCHIVO"), "lista");
  w.Press("?KIT:EXPORTAR");
  WaitReturned();

  // The browse's own rows are in the kit's order now.
  EXPECT_EQ(Numbers(rows_), (std::vector<double>{998, 1002, 1001}));
  const kittest::SheetRead s = kittest::ReadSheet(Path("lista.xlsx"));
  std::vector<std::string> headings;
  for (int c = 1; s.At(2, c); ++c) headings.push_back(s.At(2, c)->text);
  EXPECT_EQ(headings, (std::vector<std::string>{"Nº Receta", "Suc.", "Categ.", "Mat.RP", "Diagnostico",
                                                "Import Facturado", "Diagnostico2", "Fecha Prescripción",
                                                "Fecha Venta", "Cant. Remedios"}));
  EXPECT_DOUBLE_EQ(s.At(3, 1)->number, 998);
  EXPECT_DOUBLE_EQ(s.At(4, 1)->number, 1002);
  EXPECT_DOUBLE_EQ(s.At(5, 1)->number, 1001);
  EXPECT_EQ(s.lastRow, 5);
  // Opened afterwards through the desktop's opener, by its whole path.
  EXPECT_EQ(ui_.OpenedDocuments(), std::vector<std::string>{Path("lista.xlsx")});
}

TEST_F(KitWindow, SaveDialogLeavesTheCurrentFolderAsItWas) {
  std::filesystem::create_directory(tmp_.path() / "salida");
  WindowDriver w = Open();
  // The box starts ticked, so this press clears it, and no document is opened at the end.
  w.SelectRow("?KIT:SALIDA", 2).Press("?KIT:ABRIR");
  EXPECT_FALSE(w.Checked("?KIT:ABRIR"));
  w.Press("?KIT:EXAMINAR");
  auto dialog = ui_.WaitSaveFile();
  EXPECT_EQ(dialog.Suffix(), "docx");
  dialog.Choose(Path("salida/recetas.docx"));  // a native dialog may move the current folder
  EXPECT_EQ(std::filesystem::current_path(), tmp_.path());
  EXPECT_EQ(w.Text("?KIT:ARCHIVO"), Path("salida/recetas.docx"));
  w.Press("?KIT:EXPORTAR");
  WaitReturned();
  EXPECT_EQ(std::filesystem::current_path(), tmp_.path());
  EXPECT_EQ(kittest::ReadDocument(Path("salida/recetas.docx")).table.size(), 4u);
  EXPECT_TRUE(ui_.OpenedDocuments().empty());
}

// The suffix is exchanged, not added: a.xlsx turns into a.docx and back. The printer needs no
// file, so choosing it disables the name field and the browse button, and choosing Excel again
// enables the field.
TEST_F(KitWindow, ChangingTheOutputChangesTheFilesSuffix) {
  WindowDriver w = Open();
  w.Enter("?KIT:ARCHIVO", Path("a.xlsx"));
  w.SelectRow("?KIT:SALIDA", 2);
  EXPECT_EQ(w.Text("?KIT:ARCHIVO"), Path("a.docx"));
  w.SelectRow("?KIT:SALIDA", 3);
  EXPECT_TRUE(w.Disabled("?KIT:ARCHIVO"));
  EXPECT_TRUE(w.Disabled("?KIT:EXAMINAR"));
  w.SelectRow("?KIT:SALIDA", 1);
  EXPECT_EQ(w.Text("?KIT:ARCHIVO"), Path("a.xlsx"));
  EXPECT_FALSE(w.Disabled("?KIT:ARCHIVO"));
  w.Press("?KIT:CERRAR");
  WaitReturned();
}

// The sort chosen here would give 998, 1001, 1002; the rows keep their first order because the kit
// sorts them only on export.
TEST_F(KitWindow, ClosingWritesNothingAndLeavesTheRowsAlone) {
  WindowDriver w = Open();
  w.SelectRow("?KIT:ORDEN", 3).Press("?KIT:SORTASC");
  w.Press("?KIT:CERRAR");
  WaitReturned();
  EXPECT_EQ(Numbers(rows_), (std::vector<double>{1001, 1002, 998}));
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(KitWindow, PrintsTheListOnLandscapePagesWhenItsLinesAreLong) {
  WindowDriver w = Open();
  w.SelectRow("?KIT:SALIDA", 3).Press("?KIT:EXPORTAR");
  auto job = ui_.WaitPrint();
  EXPECT_EQ(job.Title(), "Recetarios B.R.U.L.Ve.K.");
  ASSERT_EQ(job.Pages().size(), 1u);
  auto page = ooxml::Parse(job.Pages()[0]);
  EXPECT_EQ(page->Attr("viewBox"), "0 0 297.00 210.00");  // twelve columns need more than 110 characters
  std::string texts;
  // Each text ends in a bar, so a search for |x| matches one whole text and not a part of a longer
  // one. The title comes first and has no bar before it, so it is searched without one.
  for (const auto* t : page->Find("text")) texts += t->text + "|";
  EXPECT_NE(texts.find("Recetarios B.R.U.L.Ve.K.|"), std::string::npos);
  EXPECT_NE(texts.find("|$123456789.12|"), std::string::npos);
  EXPECT_NE(texts.find("|=SUM(A1:A2)|"), std::string::npos);
  job.Print();
  WaitReturned();
  EXPECT_TRUE(tmp_.Entries().empty());  // the pages were the kit's own
}

// Three columns are left, which keeps the line within the 110 characters of a portrait page. The
// labels stay with their columns, so unticking one does not shift the next.
TEST_F(KitWindow, PrintingOnlyTheShortColumnsStaysPortrait) {
  WindowDriver w = Open();
  for (int i = 4; i <= 12; ++i) w.Press("?KIT:COL" + std::to_string(i));
  w.SelectRow("?KIT:SALIDA", 3).Press("?KIT:EXPORTAR");
  auto job = ui_.WaitPrint();
  EXPECT_EQ(ooxml::Parse(job.Pages().at(0))->Attr("viewBox"), "0 0 210.00 297.00");
  job.Close();  // cancelled: the window stays for another try
  EXPECT_TRUE(w.IsOpen());
  w.Press("?KIT:CERRAR");
  WaitReturned();
}

// Four attempts in one window: a refused replacement, a folder that does not exist, no column
// ticked, and an agreed replacement. The first three leave the window open, which the next attempt
// relies on.
TEST_F(KitWindow, AsksBeforeReplacingAFileAndSaysWhyAWriteFailed) {
  {
    std::ofstream old(Path("r.xlsx"));
    old << "old";
  }
  WindowDriver w = Open();
  w.Enter("?KIT:ARCHIVO", Path("r.xlsx")).Press("?KIT:EXPORTAR");
  auto question = ui_.WaitMessage();
  EXPECT_NE(question.Text().find("ya existe"), std::string::npos);
  question.Press(rt::Button::No);
  EXPECT_TRUE(w.IsOpen());
  {
    std::ifstream in(Path("r.xlsx"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
  }

  w.Enter("?KIT:ARCHIVO", Path("falta/r.xlsx")).Press("?KIT:EXPORTAR");
  // No question comes first, since there is no file to replace in falta; the first message is the
  // failure.
  auto failure = ui_.WaitMessage();
  EXPECT_NE(failure.Text().find("No se pudo escribir el archivo"), std::string::npos) << failure.Text();
  failure.PressDefault();
  EXPECT_TRUE(w.IsOpen());

  for (int i = 1; i <= 12; ++i) w.Press("?KIT:COL" + std::to_string(i));
  EXPECT_TRUE(w.Rows("?KIT:ORDEN").empty());
  w.Press("?KIT:EXPORTAR");
  auto none = ui_.WaitMessage();
  EXPECT_EQ(none.Text(), "Marque al menos una columna para exportar.");
  none.PressDefault();

  w.Press("?KIT:COL3").Enter("?KIT:ARCHIVO", Path("r.xlsx")).Press("?KIT:EXPORTAR");
  ui_.WaitMessage().Press(rt::Button::Yes);
  WaitReturned();
  EXPECT_EQ(kittest::ReadSheet(Path("r.xlsx")).At(2, 1)->text, "Nº Receta");
}

TEST_F(KitWindow, TextsPaddedAsFixedFieldsHoldThemLoseTheirBlanks) {
  // The title and headings are filled up to 100 characters and the pictures to 50. This has to
  // happen before Open, which starts the kit's thread on them.
  title_.resize(100, ' ');
  for (auto& c : columns_) {
    c.NOMBRE.resize(100, ' ');
    c.PICT.resize(50, ' ');
  }
  WindowDriver w = Open();
  EXPECT_EQ(w.Text("?KIT:COL9"), "Import Facturado");
  w.Enter("?KIT:ARCHIVO", "p.xlsx").Press("?KIT:EXPORTAR");
  WaitReturned();
  const kittest::SheetRead s = kittest::ReadSheet(Path("p.xlsx"));
  EXPECT_EQ(s.At(1, 1)->text, "Recetarios B.R.U.L.Ve.K.");
  EXPECT_EQ(s.At(2, 9)->text, "Import Facturado");
  // Row 3 is the first sample row; the formats of its amount and date come from the pictures, so
  // they come out right only if the padded pictures were still understood.
  EXPECT_EQ(s.At(3, 9)->format, "\"$\"0.00;-\"$\"0.00");
  EXPECT_EQ(s.At(3, 10)->format, "dd/mm/yyyy");
}

}  // namespace
