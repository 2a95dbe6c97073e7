// The export kit's writers on the prescription list (twelve columns) of 10 k and 100 k rows:
// the workbook against libxlsxwriter writing the same cells directly, the document against the
// same document XML written raw into the same package, and the peak resident memory that a
// write adds above the row queue itself.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/abc/browsemanager.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/codepage.h"
#include "platform/rt/daynum.h"

namespace {

namespace fs = std::filesystem;
using exportkit::ColumnRow;
using rt::Value;

// The order here is a contract: column c shows values[c] of a row from Rows, and RawXlsx and
// RawDocx choose formats and alignment by that same index. A column moved or inserted must be
// moved in all of them.
std::vector<ColumnRow> Columns() {
  return {{1, "Mes Fac.", 13, "@s2", 0},          {2, "Año Fac.", 12, "@s4", 0},
          {3, "Nº Receta", 28, "@n-14", 0},       {4, "Suc.", 10, "@n3", 0},
          {5, "Categ.", 14, "@s2", 0},            {6, "Mat.RP", 20, "@n10.2", 0},
          {7, "Diagnostico", 40, "@s50", 0},      {8, "Diagnostico2", 40, "@s50", 0},
          {9, "Import Facturado", 32, "@n$-10.2", 0}, {10, "Fecha Prescripción", 33, "@d6", 0},
          {11, "Fecha Venta", 24, "@d6", 0},      {12, "Cant. Remedios", 34, "@n3", 0}};
}

// The list's rows as the browse holds them after loading the whole file.
std::vector<abc::BrowseRow> Rows(long long n) {
  std::vector<abc::BrowseRow> rows(static_cast<std::size_t>(n));
  // Day number of 1 January 2024, the earliest date in the data; the rows spread over the 700 days
  // from it.
  const int first = rt::DayNumber(1, 1, 2024);
  for (long long i = 0; i < n; ++i) {
    // With n = 10000, row 0 gets k = 12345 % 10000 = 2345: month "6 ", prescription 102345, branch
    // 69, category "A5", both amounts 23.45, and day first + 245.
    const long long k = bench::Permuted(i, n);
    abc::BrowseRow& r = rows[static_cast<std::size_t>(i)];
    // Dates are held as blank-padded text of the day number, not as numbers, so the direct writers
    // have to pick them out by column before they test isNumber().
    const std::string day = std::to_string(first + k % 700) + std::string(15, ' ');
    // The first twelve values are the listed columns; the last five are carried in the row but
    // reach no column. The text is in code page 1252 (\xf3 is one byte), so it needs converting
    // before it goes into UTF-8 output.
    r.values = {Value::Text(std::to_string(1 + k % 12) + " "), Value::Text("2024"), Value::Number(static_cast<double>(100000 + k)),
                Value::Number(static_cast<double>(1 + k % 99)), Value::Text("A" + std::to_string(k % 10)),
                Value::Number(static_cast<double>(k % 90000) / 100.0),
                Value::Text(bench::Numbered("Diagn\xf3stico de la receta", k) + std::string(14, ' ')),
                Value::Text(std::string(50, ' ')), Value::Number(static_cast<double>(k % 2000000) / 100.0),
                Value::Text(day), Value::Text(day), Value::Number(static_cast<double>(1 + k % 5)),
                Value::Number(static_cast<double>(k)), Value::Text("AF"), Value::Text(""), Value::Number(1),
                Value::Text("P1")};
  }
  return rows;
}

// rows must stay declared before queue: members are initialised in declaration order, and queue is
// built from the filled vector.
struct Data {
  std::vector<abc::BrowseRow> rows;
  exportkit::BrowseRowQueue queue{rows};
  explicit Data(long long n) : rows(Rows(n)) {}
};

// Only one data set is alive at a time, so the rows of one size do not weigh on the resident
// memory measured for the other.
bench::OpenBySize<Data> data;
Data& DataOf(long long n) {
  // OpenBySize hands the callback's result to the fixture's constructor; Data takes the size
  // itself, so the callback just returns it.
  return data.Open(n, [](long long size) { return size; });
}

fs::path Target(const char* name) {
  // Made on the first call and shared by every later one; main removes it at the end.
  static const fs::path dir = bench::NewTempFolder("exportkit-bench");
  return dir / name;
}

// The peak resident memory since the last reset, in KiB (VmHWM); the reset makes the peak the
// current resident size.
void ResetPeak() {
  malloc_trim(0);  // memory freed by the run before goes back first, so that it counts again
  // Writing 5 to clear_refs makes Linux reset VmHWM. The temporary stream closes at the end of the
  // statement, so the reset has happened before the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The line reads like "VmHWM:   12345 kB": the 6 skips the label, and atol passes over the
  // blanks and stops at the unit. Without such a line the result is 0.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Keyed "BM_XlsxKit/10000"; each repetition overwrites the entry, so the last one is what main
// prints.
std::map<std::string, double> peakExtraKiB;

// Runs one writer over the data set of the asked size. `write` returns an empty string on success
// and an error text otherwise, which marks the run as failed. The data set is fetched before the
// loop, so building it is not timed.
template <class Write>
void Measure(benchmark::State& state, const char* name, Write write) {
  Data& d = DataOf(state.range(0));
  double extra = 0;
  for (auto _ : state) {
    ResetPeak();
    // Read after the reset, since ResetPeak may shrink the process; a value taken earlier would
    // include the memory just given back and make the difference too small.
    const long before = bench::ResidentKiB();
    const std::string error = write(d);
    extra = static_cast<double>(PeakKiB() - before);
    bench::Expect(error.empty(), state, error.c_str());
  }
  state.counters["peak_extra_KiB"] = extra;
  peakExtraKiB[std::string(name) + "/" + std::to_string(state.range(0))] = extra;
}

// The sheet points to the queue inside `d` instead of owning it, so `d` must outlive the write.
exportkit::Sheet SheetOf(Data& d) { return exportkit::Sheet{"Recetarios B.R.U.L.Ve.K.", Columns(), &d.queue}; }

// The name given to Measure must equal the function's own: main finds the times under the
// registered name and the peaks under this one.
void BM_XlsxKit(benchmark::State& state) {
  Measure(state, "BM_XlsxKit", [](Data& d) { return exportkit::WriteXlsx(SheetOf(d), Target("kit.xlsx")); });
}

void BM_DocxKit(benchmark::State& state) {
  Measure(state, "BM_DocxKit", [](Data& d) { return exportkit::WriteDocx(SheetOf(d), Target("kit.docx"), true); });
}

// ---- The same cells written directly ----------------------------------------------------------

std::string Trimmed(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Title in row 0, headings in row 1, data from row 2. In constant-memory mode libxlsxwriter writes
// a row out once a later one is begun, so the cells must be written from the top row down.
std::string RawXlsx(Data& d) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  const std::string path = Target("raw.xlsx").string();
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(book, "Hoja1");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  const std::vector<ColumnRow> cols = Columns();
  // One number format per column, by index; an empty one leaves the format null, which means the
  // default.
  const char* codes[] = {"", "", "0", "0", "", "0.00", "", "", "\"$\"0.00;-\"$\"0.00", "dd/mm/yyyy", "dd/mm/yyyy", "0"};
  std::vector<lxw_format*> formats(cols.size(), nullptr);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), cols[c].LONGITUD, nullptr);
    if (*codes[c]) {
      formats[c] = workbook_add_format(book);
      format_set_num_format(formats[c], codes[c]);
    }
  }
  worksheet_write_string(ws, 0, 0, "Recetarios B.R.U.L.Ve.K.", bold);
  for (std::size_t c = 0; c < cols.size(); ++c)
    worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), cols[c].NOMBRE.c_str(), bold);
  for (std::size_t r = 0; r < d.rows.size(); ++r) {
    const auto& v = d.rows[r].values;
    const lxw_row_t row = static_cast<lxw_row_t>(r + 2);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const lxw_col_t col = static_cast<lxw_col_t>(c);
      // Tested first because the dates are text and would otherwise be written as strings.
      // Subtracting 36161 turns the day number into the serial that the dd/mm/yyyy format
      // displays.
      if (c == 9 || c == 10) {
        worksheet_write_number(ws, row, col, std::atof(v[c].text.c_str()) - 36161.0, formats[c]);
      } else if (v[c].isNumber()) {
        worksheet_write_number(ws, row, col, v[c].number, formats[c]);
      } else {
        const std::string text = rt::Cp1252ToUtf8(Trimmed(v[c].text));
        // A blank text writes no cell, so the all-blank Diagnostico2 column has only its heading.
        if (!text.empty()) worksheet_write_string(ws, row, col, text.c_str(), nullptr);
      }
    }
  }
  // Closing writes the file and frees the workbook together with its sheet and formats.
  return workbook_close(book) == LXW_NO_ERROR ? "" : "raw workbook failed";
}

// Appends to `out` one byte at a time, so an added "&amp;" is not escaped again: "a<b" becomes
// "a&lt;b". Quotes stay as they are, which suits element text but not attribute values.
void Escaped(std::string& out, const std::string& s) {
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
}

// Builds the whole document in one string and then packs it with two small fixed parts, so its
// memory grows with the number of rows.
std::string RawDocx(Data& d) {
  const std::vector<ColumnRow> cols = Columns();
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
      "<w:t>Recetarios B.R.U.L.Ve.K.</w:t></w:r></w:p><w:tbl><w:tr>";
  // The headings go in unconverted and unescaped: they must be UTF-8 and free of & and <.
  for (const ColumnRow& c : cols) xml += "<w:tc><w:p><w:r><w:t>" + c.NOMBRE + "</w:t></w:r></w:p></w:tc>";
  xml += "</w:tr>";
  char buf[64];
  // The same markup per cell as the kit writes: width, spacing, alignment, font size.
  std::vector<std::string> open(cols.size());
  // The opening markup depends only on the column, so it is built once and reused in every row. A
  // width of 13 gives 13 * 40 = 520 twentieths of a point; the text columns 0, 1, 4, 6 and 7 stay
  // left-aligned.
  for (std::size_t c = 0; c < cols.size(); ++c)
    open[c] = "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(cols[c].LONGITUD * 40) +
              "\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/>" +
              (c == 0 || c == 1 || c == 4 || c == 6 || c == 7 ? "" : "<w:jc w:val=\"right\"/>") + "</w:pPr>";
  for (const auto& row : d.rows) {
    xml += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const Value& v = row.values[c];
      xml += open[c];
      std::string text;
      if (c == 9 || c == 10) {
        const auto date = rt::DateOf(std::atoi(v.text.c_str()));
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", date->day, date->month, date->year);
        text = buf;
      } else if (v.isNumber()) {
        // The amounts keep two decimals, column 8 with a dollar sign: 23.45 gives "$23.45" there
        // and "23.45" in column 5, while 102345 prints without decimals.
        std::snprintf(buf, sizeof buf, c == 8 ? "$%.2f" : c == 5 ? "%.2f" : "%.0f", v.number);
        text = buf;
      } else {
        text = rt::Cp1252ToUtf8(Trimmed(v.text));
      }
      // Only the run is left out for an empty text; the paragraph is still closed below, because a
      // table cell must contain one.
      if (!text.empty()) {
        xml += "<w:r><w:rPr><w:sz w:val=\"16\"/></w:rPr><w:t xml:space=\"preserve\">";
        Escaped(xml, text);
        xml += "</w:t></w:r>";
      }
      xml += "</w:p></w:tc>";
    }
    xml += "</w:tr>";
  }
  xml += "</w:tbl><w:p/></w:body></w:document>";
  static const char* types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  // The target here, the part name in `types` and the entry name added to the package must all
  // name word/document.xml.
  static const char* rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  int error = 0;
  const std::string path = Target("raw.docx").string();
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return "raw zip failed";
  // The final 0 tells libzip not to take over the buffer. It reads the buffers only in zip_close,
  // so `xml` must stay alive and unchanged until then.
  zip_file_add(z, "[Content_Types].xml", zip_source_buffer(z, types, std::strlen(types), 0), ZIP_FL_OVERWRITE);
  zip_file_add(z, "_rels/.rels", zip_source_buffer(z, rels, std::strlen(rels), 0), ZIP_FL_OVERWRITE);
  zip_file_add(z, "word/document.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), ZIP_FL_OVERWRITE);
  return zip_close(z) == 0 ? "" : "raw docx failed";
}

void BM_XlsxRaw(benchmark::State& state) { Measure(state, "BM_XlsxRaw", RawXlsx); }
void BM_DocxRaw(benchmark::State& state) { Measure(state, "BM_DocxRaw", RawDocx); }

void Sizes(benchmark::internal::Benchmark* b) {
  // Each repetition is exactly one write, and the ratios use the median of three. The fixed count
  // also adds "/iterations:1" to the benchmark's name, which main needs for its lookup.
  b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->Iterations(1);
}

BENCHMARK(BM_XlsxKit)->Apply(Sizes);
BENCHMARK(BM_XlsxRaw)->Apply(Sizes);
BENCHMARK(BM_DocxKit)->Apply(Sizes);
BENCHMARK(BM_DocxRaw)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Frees the last data set; the tables below need only the reporter and peakExtraKiB.
  data.Close();

  const bench::RatioReporter::Widths w{14, 10, 10};
  std::printf("\nKit time / direct time, 12 columns, medians (goal: at most 1.5):\n");
  for (const char* kind : {"Xlsx", "Docx"})
    for (const char* n : {"10000", "100000"}) {
      const std::string name = std::string(kind) + "/" + n;
      // The reporter cuts the name at "/repeats:", which leaves for example
      // "BM_XlsxKit/10000/iterations:1".
      const double kit = reporter.Micros("BM_" + std::string(kind) + "Kit/" + n + "/iterations:1");
      const double raw = reporter.Micros("BM_" + std::string(kind) + "Raw/" + n + "/iterations:1");
      // A benchmark left out by a filter has time 0, so its pair is skipped and the ratio never
      // divides by zero.
      if (kit > 0 && raw > 0) bench::RatioReporter::PrintLine(name.c_str(), kit, raw, w);
    }
  std::printf("\nPeak resident memory a write adds above the row queue (goal: the same for 10 k and 100 k rows):\n");
  for (const char* kind : {"XlsxKit", "XlsxRaw", "DocxKit", "DocxRaw"}) {
    // A benchmark that did not run has no entry and reads as 0.
    const double small = peakExtraKiB["BM_" + std::string(kind) + "/10000"];
    const double large = peakExtraKiB["BM_" + std::string(kind) + "/100000"];
    std::printf("  %-8s %8.1f MB at 10 k   %8.1f MB at 100 k\n", kind, small / 1024, large / 1024);
  }
  std::error_code ec;
  // "x" is never created; it only serves to reach the folder. With the error code, a failed
  // removal does not throw.
  fs::remove_all(Target("x").parent_path(), ec);
  benchmark::Shutdown();
  return 0;
}
