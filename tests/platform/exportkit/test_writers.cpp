// The kit's files read back as a spreadsheet or a word processor reads them: the title, the
// chosen columns in the chosen order, every row and no other, amounts as numbers, dates as
// dates, a text beginning with "=" as text; the printed list's pages; whole-or-nothing writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exportkit/kit_test_support.h"
#include "platform/exportkit/writers.h"
#include "support/temp_folder.h"

namespace {

using namespace exportkit;
using kittest::SheetCell;

ColumnRow Column(int id) { return kittest::PrescriptionColumns().at(static_cast<std::size_t>(id - 1)); }

// Excel's serial of a date.
double Serial(int d, int m, int y) { return rt::DayNumber(d, m, y) - 36161.0; }

class Writers : public ::testing::Test {
 protected:
  testsupport::TempFolder tmp_;
  std::vector<abc::BrowseRow> rows_ = kittest::SampleRows();
  BrowseRowQueue queue_{rows_};
  // Four columns in an order of the user's: amount, diagnosis, prescription date, number.
  Sheet Chosen() { return Sheet{"Recetarios B.R.U.L.Ve.K.", {Column(9), Column(7), Column(10), Column(3)}, &queue_}; }
  std::string Path(const char* name) { return (tmp_.path() / name).string(); }
};

TEST_F(Writers, WorkbookHoldsTitleHeadingsAndEveryRowInTheChosenOrder) {
  ASSERT_EQ(WriteXlsx(Chosen(), Path("r.xlsx")), "");
  const kittest::SheetRead s = kittest::ReadSheet(Path("r.xlsx"));

  ASSERT_NE(s.At(1, 1), nullptr);
  EXPECT_EQ(s.At(1, 1)->text, "Recetarios B.R.U.L.Ve.K.");
  const char* headings[] = {"Import Facturado", "Diagnostico", "Fecha Prescripción", "Nº Receta"};
  for (int c = 1; c <= 4; ++c) {
    ASSERT_NE(s.At(2, c), nullptr) << c;
    EXPECT_EQ(s.At(2, c)->type, SheetCell::Type::String);
    EXPECT_EQ(s.At(2, c)->text, headings[c - 1]);
  }
  EXPECT_EQ(s.At(2, 5), nullptr);  // no column that was not chosen
  EXPECT_EQ(s.lastRow, 2 + 3);

  // Amounts are numbers with two decimals and the currency sign, also past the list's width.
  const double amounts[] = {150.25, 123456789.12, -5.5};
  const double receta[] = {1001, 1002, 998};
  for (int r = 0; r < 3; ++r) {
    const SheetCell* a = s.At(3 + r, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, SheetCell::Type::Number);
    EXPECT_DOUBLE_EQ(a->number, amounts[r]);
    EXPECT_EQ(a->format, "\"$\"0.00;-\"$\"0.00");
    const SheetCell* n = s.At(3 + r, 4);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, SheetCell::Type::Number);
    EXPECT_DOUBLE_EQ(n->number, receta[r]);
    EXPECT_EQ(n->format, "0");
  }
  // Dates are dates: serial numbers under a date format.
  const double dates[] = {Serial(15, 3, 2024), Serial(2, 1, 2025), Serial(31, 12, 1999)};
  for (int r = 0; r < 3; ++r) {
    const SheetCell* d = s.At(3 + r, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, SheetCell::Type::Number);
    EXPECT_DOUBLE_EQ(d->number, dates[r]);
    EXPECT_EQ(d->format, "dd/mm/yyyy");
  }
  EXPECT_DOUBLE_EQ(Serial(1, 1, 1970), 25569);  // the spreadsheet's own serial of that day
  // Texts are text, a leading "=" included, and markup characters arrive as typed.
  EXPECT_EQ(s.At(3, 2)->text, "Gripe con fiebre");
  EXPECT_EQ(s.At(4, 2)->type, SheetCell::Type::String);
  EXPECT_EQ(s.At(4, 2)->text, "=SUM(A1:A2)");
  EXPECT_EQ(s.At(5, 2)->text, "<dolor> & \"tos\"");
}

TEST_F(Writers, WorkbookColumnsAreAsWideAsTheirWidthAndTextStaysUtf8) {
  Sheet sheet{"T", {Column(8), Column(1), Column(11)}, &queue_};
  sheet.columns[0].LONGITUD = 57;  // a column widened in the list
  ASSERT_EQ(WriteXlsx(sheet, Path("w.xlsx")), "");
  const kittest::SheetRead s = kittest::ReadSheet(Path("w.xlsx"));
  EXPECT_NEAR(s.widths.at(1), 57, 1);
  EXPECT_NEAR(s.widths.at(2), 13, 1);
  EXPECT_NEAR(s.widths.at(3), 24, 1);
  EXPECT_EQ(s.At(4, 1)->text, "+1 y ñandú");
  EXPECT_EQ(s.At(3, 1), nullptr);        // an empty text is no cell
  EXPECT_EQ(s.At(3, 2)->text, "3");      // blanks after the month do not count
  EXPECT_EQ(s.At(5, 3), nullptr);        // no sale date
}

TEST_F(Writers, EmptyListGivesTheHeadingsAndNoRows) {
  std::vector<abc::BrowseRow> none;
  BrowseRowQueue empty(none);
  for (const char* name : {"e.xlsx", "e.docx"}) {
    Sheet sheet{"Vacío", kittest::PrescriptionColumns(), &empty};
    const bool xlsx = std::string(name).ends_with("xlsx");
    ASSERT_EQ(xlsx ? WriteXlsx(sheet, Path(name)) : WriteDocx(sheet, Path(name)), "") << name;
    if (xlsx) {
      const kittest::SheetRead s = kittest::ReadSheet(Path(name));
      EXPECT_EQ(s.lastRow, 2);
      EXPECT_EQ(s.At(2, 12)->text, "Cant. Remedios");
    } else {
      const kittest::DocumentRead d = kittest::ReadDocument(Path(name));
      ASSERT_EQ(d.table.size(), 1u);
      EXPECT_EQ(d.table[0].size(), 12u);
      EXPECT_EQ(d.table[0][0], "Mes Fac.");
    }
  }
}

TEST_F(Writers, WorkbookStartsItsTableAtTheAskedRow) {
  ASSERT_EQ(WriteXlsx(Chosen(), Path("f.xlsx"), 5), "");
  const kittest::SheetRead s = kittest::ReadSheet(Path("f.xlsx"));
  EXPECT_EQ(s.At(1, 1)->text, "Recetarios B.R.U.L.Ve.K.");
  EXPECT_EQ(s.At(5, 1)->text, "Import Facturado");
  EXPECT_DOUBLE_EQ(s.At(6, 1)->number, 150.25);
  EXPECT_EQ(s.lastRow, 8);
}

TEST_F(Writers, DocumentHoldsTitleAndOneTableWithHeadingsAndRows) {
  ASSERT_EQ(WriteDocx(Chosen(), Path("r.docx")), "");
  const kittest::DocumentRead d = kittest::ReadDocument(Path("r.docx"));
  ASSERT_FALSE(d.paragraphs.empty());
  EXPECT_EQ(d.paragraphs[0], "Recetarios B.R.U.L.Ve.K.");
  EXPECT_TRUE(d.headingRepeats);
  EXPECT_FALSE(d.landscape);
  const std::vector<std::vector<std::string>> expected = {
      {"Import Facturado", "Diagnostico", "Fecha Prescripción", "Nº Receta"},
      {"$150.25", "Gripe con fiebre", "15/03/2024", "1001"},
      {"$123456789.12", "=SUM(A1:A2)", "02/01/2025", "1002"},
      {"-$5.50", "<dolor> & \"tos\"", "31/12/1999", "998"},
  };
  EXPECT_EQ(d.table, expected);
}

TEST_F(Writers, DocumentTurnsLandscapeWhenAsked) {
  ASSERT_EQ(WriteDocx(Chosen(), Path("l.docx"), true), "");
  EXPECT_TRUE(kittest::ReadDocument(Path("l.docx")).landscape);
}

TEST_F(Writers, FailedWriteNamesTheReasonAndLeavesNothing) {
  const std::string missing = (tmp_.path() / "no-such-folder" / "r.xlsx").string();
  for (int kind = 0; kind < 2; ++kind) {
    const std::string why = kind == 0 ? WriteXlsx(Chosen(), missing) : WriteDocx(Chosen(), missing);
    EXPECT_NE(why.find("No se pudo escribir el archivo"), std::string::npos) << why;
    EXPECT_NE(why.find("la carpeta no existe"), std::string::npos) << why;
  }
  // A folder where the file should go is not replaced.
  std::filesystem::create_directory(tmp_.path() / "dir.xlsx");
  EXPECT_NE(WriteXlsx(Chosen(), Path("dir.xlsx")), "");
  EXPECT_TRUE(std::filesystem::is_directory(tmp_.path() / "dir.xlsx"));
  EXPECT_EQ(tmp_.Entries(), std::vector<std::string>{"dir.xlsx"});
}

TEST_F(Writers, RewritingReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
  {
    std::ofstream old(Path("r.docx"));
    old << "not a document";
  }
  ASSERT_EQ(WriteDocx(Chosen(), Path("r.docx")), "");
  ASSERT_EQ(WriteXlsx(Chosen(), Path("r.xlsx")), "");
  EXPECT_EQ(kittest::ReadDocument(Path("r.docx")).table.size(), 4u);
  EXPECT_EQ(tmp_.Entries(), (std::vector<std::string>{"r.docx", "r.xlsx"}));
}

// ---- Cells through pictures ----------------------------------------------------------------

struct CellCase {
  const char* picture;
  rt::Value value;
  Cell::Kind kind;
  double number;
  std::string text;   // Text cells: the text; others: what a line shows
};

TEST(Cells, PicturesDecideWhatAValueBecomes) {
  using K = Cell::Kind;
  const int day = rt::DayNumber(29, 2, 2024);
  const CellCase cases[] = {
      {"@s2", rt::Value::Text("3 "), K::Text, 0, "3"},
      {"@s50", rt::Value::Text("   "), K::Empty, 0, ""},
      {"@s50", rt::Value::Text("=1+1"), K::Text, 0, "=1+1"},
      {"@s50", rt::Value::Text("Mu\xf1oz"), K::Text, 0, "Muñoz"},
      {"@s4", rt::Value::Number(2024), K::Text, 0, "2024"},
      {"@n-14", rt::Value::Number(-1002), K::Number, -1002, "-1002"},
      {"@n3", rt::Value::Number(999999), K::Number, 999999, "999999"},          // never '#'
      {"@n$-10.2", rt::Value::Number(100000), K::Number, 100000, "$100000.00"},  // wider than the picture
      {"@n$-10.2", rt::Value::Number(-0.004), K::Number, -0.004, "$0.00"},
      {"@n10.2", rt::Value::Text(" 12,5 "), K::Number, 12.5, "12.50"},
      {"@n10.2", rt::Value::Text("abc"), K::Text, 0, "abc"},                    // kept as it is
      {"@d6", rt::Value::Text(std::to_string(day) + "   "), K::Date, static_cast<double>(day), "29/02/2024"},
      {"@d6", rt::Value::Number(day), K::Date, static_cast<double>(day), "29/02/2024"},
      {"@d6", rt::Value::Text("        "), K::Empty, 0, ""},
      {"@d6", rt::Value::Number(0), K::Empty, 0, ""},
      {"@d6", rt::Value::Text("12/03/2024"), K::Text, 0, "12/03/2024"},
      {"@d6", rt::Value::Number(99999999), K::Text, 0, "99999999"},
      {"@p###-###p", rt::Value::Number(12345), K::Text, 0, "012-345"},
      {"@zz", rt::Value::Text("x"), K::Text, 0, "x"},
  };
  for (const CellCase& c : cases) {
    const ColumnFormat f = ColumnFormat::Of(c.picture);
    const Cell cell = CellOf(f, c.value);
    SCOPED_TRACE(std::string(c.picture) + " " + (c.value.isText() ? c.value.text : std::to_string(c.value.number)));
    EXPECT_EQ(cell.kind, c.kind);
    if (c.kind == K::Number || c.kind == K::Date) {
      EXPECT_DOUBLE_EQ(cell.number, c.number);
    }
    EXPECT_EQ(CellText(f, cell), c.text);
  }
}

TEST(Cells, NumberFormatsFollowThePicture) {
  EXPECT_EQ(ColumnFormat::Of("@n-14").NumberFormat(), "0");
  EXPECT_EQ(ColumnFormat::Of("@n10.2").NumberFormat(), "0.00");
  EXPECT_EQ(ColumnFormat::Of("@n$-15.2").NumberFormat(), "\"$\"0.00;-\"$\"0.00");
  EXPECT_EQ(ColumnFormat::Of("@d6").NumberFormat(), "dd/mm/yyyy");
  EXPECT_EQ(ColumnFormat::Of("@s20").NumberFormat(), "");
}

// ---- Sorting -------------------------------------------------------------------------------

std::vector<double> Numbers(const std::vector<abc::BrowseRow>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r.values[2].number);
  return out;
}

TEST(Sorting, ReordersTheQueueItselfByItsKeys) {
  std::vector<ColumnFormat> formats(13);
  for (const ColumnRow& c : kittest::PrescriptionColumns()) formats[static_cast<std::size_t>(c.ID)] = ColumnFormat::Of(c.PICT);
  struct Case {
    std::vector<SortKey> keys;
    std::vector<double> order;  // by prescription number
  };
  const Case cases[] = {
      {{}, {1001, 1002, 998}},
      {{{3, false}}, {998, 1001, 1002}},
      {{{9, true}}, {1002, 1001, 998}},                // amounts by value
      {{{10, false}}, {998, 1001, 1002}},              // dates by day, not by their digits' text
      {{{11, false}}, {998, 1002, 1001}},              // no date first
      {{{5, false}, {3, true}}, {1001, 998, 1002}},    // "ab" and "AB" equal without case: then by number
      {{{1, true}, {4, false}}, {998, 1001, 1002}},
      {{{2, false}}, {1001, 1002, 998}},               // all equal: the order stays
  };
  for (const Case& c : cases) {
    std::vector<abc::BrowseRow> rows = kittest::SampleRows();
    // A day number of four digits beginning with 9 sorts after "81234" as text, before it by day.
    rows[2].values[9] = rt::Value::Text(std::to_string(rt::DayNumber(1, 1, 1826)) + "    ");
    BrowseRowQueue queue(rows);
    SortRows(queue, c.keys, formats);
    EXPECT_EQ(Numbers(rows), c.order) << c.keys.size();
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].values.size(), 17u);  // whole rows move, kept fields and all
  }
}

// ---- The printed list ----------------------------------------------------------------------

TEST(PrintedList, LandscapeOnlyWhenALineNeedsMoreThan110Characters) {
  std::vector<abc::BrowseRow> rows;
  BrowseRowQueue queue(rows);
  for (int width : {109, 110, 111}) {
    // Two text columns whose headings make the line: width = a + 1 + b.
    Sheet sheet{"T", {{1, std::string(50, 'a'), 0, "@s2", 0}, {2, std::string(static_cast<std::size_t>(width - 51), 'b'), 0, "@s2", 0}}, &queue};
    const PrintLayout layout = LayoutOf(sheet, false);
    EXPECT_EQ(layout.lineWidth, width);
    EXPECT_EQ(layout.landscape, width > 110) << width;
    EXPECT_TRUE(LayoutOf(sheet, true).landscape);
  }
}

TEST(PrintedList, WidthsFitHeadingsAndValuesAndCutLongTexts) {
  std::vector<abc::BrowseRow> rows = kittest::SampleRows();
  BrowseRowQueue queue(rows);
  Sheet sheet{"T", {Column(3), Column(7), Column(9)}, &queue};
  sheet.columns[1].LONGITUD = 5;
  const PrintLayout layout = LayoutOf(sheet, false);
  EXPECT_EQ(layout.widths, (std::vector<int>{9, 11, 16}));  // "Nº Receta", "Diagnostico" cut at 11, "Import Facturado"
}

TEST(PrintedList, PagesHoldTitleHeadingsAndEveryRowOnce) {
  testsupport::TempFolder tmp;
  std::vector<abc::BrowseRow> rows;
  for (int i = 0; i < 150; ++i) {
    abc::BrowseRow r = kittest::SampleRows()[0];
    r.values[2] = rt::Value::Number(5000 + i);
    rows.push_back(r);
  }
  BrowseRowQueue queue(rows);
  Sheet sheet{"Recetarios & más", {Column(3), Column(9)}, &queue};
  std::string error;
  const std::vector<std::string> pages = WritePrintPages(sheet, tmp.path(), false, error);
  ASSERT_EQ(error, "");
  ASSERT_GE(pages.size(), 2u);
  std::string all;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::ifstream in(pages[p]);
    std::stringstream text;
    text << in.rdbuf();
    auto svg = ooxml::Parse(text.str());
    EXPECT_EQ(svg->name, "svg");
    EXPECT_EQ(svg->Attr("viewBox"), "0 0 210.00 297.00");  // portrait: the line is short
    std::vector<std::string> texts;
    for (const auto* t : svg->Find("text")) texts.push_back(t->text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Recetarios & más");
    EXPECT_EQ(texts[1], "Nº Receta");
    EXPECT_EQ(texts.back(), "Página " + std::to_string(p + 1) + " de " + std::to_string(pages.size()));
    for (const auto& t : texts) all += t + "\n";
  }
  for (int i = 0; i < 150; ++i)
    EXPECT_NE(all.find("\n" + std::to_string(5000 + i) + "\n"), std::string::npos) << i;
}

}  // namespace
