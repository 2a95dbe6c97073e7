/*
 * Turns a sheet into a printed list of SVG pages whose columns line up because each character is
 * taken to advance 0.6 em. LayoutOf reads the rows once to measure the columns in characters and
 * to pick the orientation. WritePrintPages derives the font size, line height and rows per page
 * from that layout, then reads the rows again and writes one file per page. Both passes build
 * their cells from the same column pictures, so the rows must not change between them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/exportkit/files.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/codepage.h"

namespace exportkit {

namespace {

// Page geometry in millimetres (A4) and the monospaced font's advance per em.
constexpr double kShort = 210, kLong = 297, kMargin = 10;
constexpr double kAdvance = 0.6;
constexpr double kMaxEm = 3.5;  // 10 pt: the size a line of up to about 110 characters gets
constexpr const char* kFont = "Liberation Mono, Courier New, monospace";

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void Text(std::string& out, double x, double y, double em, const std::string& text, bool right, bool bold = false) {
  if (text.empty()) return;
  out += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" font-size=\"" + Number(em) + "\"";
  if (right) out += " text-anchor=\"end\"";
  if (bold) out += " font-weight=\"bold\"";
  out += " xml:space=\"preserve\">";
  detail::AppendXml(out, text);
  out += "</text>\n";
}

std::string Cut(const std::string& text, int width) {
  // The clamp to 0 comes before the cast: a negative width would turn into a huge std::size_t and
  // nothing would be cut.
  return std::string(rt::Utf8Prefix(text, static_cast<std::size_t>(std::max(width, 0))));
}

}  // namespace

PrintLayout LayoutOf(const Sheet& sheet, bool alwaysLandscape) {
  PrintLayout layout;
  const std::size_t n = sheet.columns.size();
  std::vector<ColumnFormat> formats(n);
  std::vector<int> longest(n, 0);
  layout.widths.assign(n, 0);
  for (std::size_t c = 0; c < n; ++c) {
    formats[c] = ColumnFormat::Of(sheet.columns[c].PICT);
    layout.widths[c] = static_cast<int>(rt::Utf8Length(sheet.columns[c].NOMBRE));
  }
  // One text cell is enough to put its whole column under the LONGITUD limit below.
  std::vector<bool> isText(n, false);
  const std::size_t records = sheet.rows ? sheet.rows->Records() : 0;
  for (std::size_t r = 0; r < records; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const Cell cell = CellOf(formats[c], sheet.rows->Field(r, sheet.columns[c].ID));
      if (cell.kind == Cell::Kind::Empty) continue;
      const int len = static_cast<int>(rt::Utf8Length(CellText(formats[c], cell)));
      longest[c] = std::max(longest[c], len);
      if (cell.kind == Cell::Kind::Text) isText[c] = true;
    }
  for (std::size_t c = 0; c < n; ++c) {
    int values = longest[c];
    // Long texts are cut to the column's width; numbers and dates never are.
    if (isText[c] && sheet.columns[c].LONGITUD > 0) values = std::min(values, static_cast<int>(sheet.columns[c].LONGITUD));
    // The heading is the floor. A heading of 6, a longest text of 50 and a LONGITUD of 30 give
    // min(50, 30) = 30; with a heading of 40 the width would be 40.
    layout.widths[c] = std::max(layout.widths[c], values);
    layout.lineWidth += layout.widths[c] + (c > 0 ? 1 : 0);
  }
  layout.landscape = alwaysLandscape || layout.lineWidth > kPortraitLine;
  return layout;
}

std::vector<std::string> WritePrintPages(const Sheet& sheet, const std::filesystem::path& folder, bool alwaysLandscape,
                                         std::string& error) {
  error.clear();
  const PrintLayout layout = LayoutOf(sheet, alwaysLandscape);
  const double width = layout.landscape ? kLong : kShort;
  const double height = layout.landscape ? kShort : kLong;
  const double usable = width - 2 * kMargin;
  // Portrait leaves 190 mm, so 60 characters get the full 3.5 mm, while 110 give 190 / (110 * 0.6)
  // = 2.88 mm. The max keeps a sheet without columns from dividing by zero.
  const double em = std::min(kMaxEm, usable / (std::max(layout.lineWidth, 1) * kAdvance));
  const double line = em * 1.3;
  const double titleEm = std::min(5.0, std::max(em * 1.4, 4.0));
  const double top = kMargin + titleEm;          // the title's baseline
  const double headings = top + titleEm * 0.8 + line;
  const double firstRow = headings + line * 1.2;
  const double footer = height - kMargin;
  // At 3.5 mm in portrait a line is 4.55 mm, the first row sits at 28.83 and the footer at 287:
  // 251.3 / 4.55 truncates to 55, and the first row itself makes 56. The minimum of 1 keeps the
  // page loop moving forward.
  const int perPage = std::max(1, static_cast<int>((footer - line * 1.5 - firstRow) / line) + 1);
  const std::size_t records = sheet.rows ? sheet.rows->Records() : 0;
  // Rounds up: at 56 rows a page, 57 records give (57 + 55) / 56 = 2 pages. No records still give
  // one page, with title and headings.
  const std::size_t pages = std::max<std::size_t>(1, (records + static_cast<std::size_t>(perPage) - 1) /
                                                         static_cast<std::size_t>(perPage));

  const std::size_t n = sheet.columns.size();
  std::vector<ColumnFormat> formats(n);
  std::vector<double> left(n), right(n);
  double x = kMargin;
  for (std::size_t c = 0; c < n; ++c) {
    formats[c] = ColumnFormat::Of(sheet.columns[c].PICT);
    left[c] = x;
    right[c] = x + layout.widths[c] * em * kAdvance;
    x = right[c] + em * kAdvance;
  }

  std::vector<std::string> files;
  // Declared outside the page loop, so each page goes on where the last one stopped.
  std::size_t row = 0;
  for (std::size_t page = 1; page <= pages; ++page) {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) +
         "mm\" height=\"" + Number(height) + "mm\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
         "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<g font-family=\"" + kFont + "\" fill=\"black\">\n";
    Text(s, kMargin, top, titleEm, sheet.title, false, true);
    for (std::size_t c = 0; c < n; ++c) Text(s, left[c], headings, em, Cut(sheet.columns[c].NOMBRE, layout.widths[c]), false, true);
    // After the column loop x lies one blank past the last column, so that blank is taken off.
    // Without columns the max yields a rule of zero length.
    s += "<line x1=\"" + Number(kMargin) + "\" y1=\"" + Number(headings + line * 0.35) + "\" x2=\"" +
         Number(std::max(kMargin, x - em * kAdvance)) + "\" y2=\"" + Number(headings + line * 0.35) +
         "\" stroke=\"black\" stroke-width=\"0.2\"/>\n";
    double y = firstRow;
    for (int i = 0; i < perPage && row < records; ++i, ++row, y += line) {
      for (std::size_t c = 0; c < n; ++c) {
        const Cell cell = CellOf(formats[c], sheet.rows->Field(row, sheet.columns[c].ID));
        const bool alignRight = cell.kind == Cell::Kind::Number || cell.kind == Cell::Kind::Date;
        const std::string text = CellText(formats[c], cell);
        if (alignRight) Text(s, right[c], y, em, text, true);
        else Text(s, left[c], y, em, Cut(text, layout.widths[c]), false);
      }
    }
    Text(s, width - kMargin, footer, em, "Página " + std::to_string(page) + " de " + std::to_string(pages), true);
    s += "</g>\n</svg>\n";

    char name[32];
    std::snprintf(name, sizeof name, "page%04zu.svg", page);
    const std::filesystem::path file = folder / name;
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
    // Closing flushes the buffer, so a full disk shows in the stream state tested next. On failure
    // the pages already written stay in the folder.
    f.close();
    if (!f) {
      error = detail::WriteFailure(file);
      return {};
    }
    files.push_back(file.string());
  }
  return files;
}

}  // namespace exportkit
