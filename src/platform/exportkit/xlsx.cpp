/*
 * Writes a sheet as an .xlsx workbook through libxlsxwriter. WriteXlsx checks the size limits
 * first, then opens the workbook under the temporary name given by PendingFile, sets up formats
 * and column widths, and streams title, headings and rows from top to bottom. Each failure returns
 * a message at once and leaves the clean-up to the destructors. The target is replaced only by the
 * Commit at the end, after the workbook has closed without error.
 */
#include <xlsxwriter.h>

#include <algorithm>
#include <vector>

#include "platform/exportkit/files.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/codepage.h"

namespace exportkit {

namespace {

// The spreadsheet's own limits.
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxCellText = 32767;

// Excel's day 0 is 30 December 1899 (it counts 29 February 1900, which never was, so serials
// below 61 do not match the calendar): serial = day number - 36161 from 1 March 1900 on.
constexpr double kSerialOffset = 36161;
// Day 36222 is 1 March 1900: 36222 - 36161 = serial 61, the first one that agrees with the
// calendar.
constexpr double kFirstTrueSerialDay = 36161 + 61;

// Owns the workbook on the early returns. The normal path clears `book` before closing, so the
// workbook is not closed twice.
struct Book {
  lxw_workbook* book = nullptr;
  ~Book() {
    // A workbook not closed (a failure before the end) is freed without writing anything.
    if (book) workbook_close(book);
  }
};

std::string Reason(lxw_error e) { return lxw_strerror(e); }

}  // namespace

std::string WriteXlsx(const Sheet& sheet, const std::filesystem::path& path, int firstRow) {
  const std::size_t records = sheet.rows ? sheet.rows->Records() : 0;
  // firstRow 2 gives index 1, the row right below the title. With that, headings and title take
  // two rows and up to 1048574 records fit.
  const std::size_t headingRow = static_cast<std::size_t>(std::max(firstRow, 2)) - 1;  // 0-based
  if (headingRow + 1 + records > kMaxRows)
    return detail::WriteFailure(path, "la hoja de cálculo admite hasta " + std::to_string(kMaxRows) + " filas");
  if (sheet.columns.size() > kMaxColumns)
    return detail::WriteFailure(path, "demasiadas columnas para una hoja de cálculo");
  detail::PendingFile out(path);
  if (std::string why = out.Check(); !why.empty()) return why;

  lxw_workbook_options options{};
  // In this mode libxlsxwriter lets go of a row once a later one is begun, so cells must be
  // written in row order: title, headings, then records.
  options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_FALSE;  // parts stay far below 4 GB; some spreadsheet programs refuse zip64
  // Declared after `out`, so on an early return the workbook is closed before `out` is destroyed.
  Book book;
  book.book = workbook_new_opt(out.temporary().c_str(), &options);
  if (!book.book) return detail::WriteFailure(path);
  lxw_worksheet* ws = workbook_add_worksheet(book.book, "Hoja1");
  if (!ws) return detail::WriteFailure(path);

  lxw_format* titleFormat = workbook_add_format(book.book);
  format_set_bold(titleFormat);
  format_set_font_size(titleFormat, 12);
  lxw_format* headingFormat = workbook_add_format(book.book);
  format_set_bold(headingFormat);
  format_set_bottom(headingFormat, LXW_BORDER_THIN);
  format_set_text_wrap(headingFormat);

  const std::size_t n = sheet.columns.size();
  std::vector<ColumnFormat> formats(n);
  // A column whose picture has no number format keeps a null entry, which libxlsxwriter takes as
  // the default format.
  std::vector<lxw_format*> cellFormats(n, nullptr);
  // Right alignment makes dates written as text line up with true dates, which a spreadsheet
  // aligns to the right.
  lxw_format* dateAsTextFormat = workbook_add_format(book.book);
  format_set_align(dateAsTextFormat, LXW_ALIGN_RIGHT);
  for (std::size_t c = 0; c < n; ++c) {
    formats[c] = ColumnFormat::Of(sheet.columns[c].PICT);
    const std::string numberFormat = formats[c].NumberFormat();
    if (!numberFormat.empty()) {
      cellFormats[c] = workbook_add_format(book.book);
      format_set_num_format(cellFormats[c], numberFormat.c_str());
    }
    const ColumnRow& col = sheet.columns[c];
    // Without a LONGITUD the heading sets the width, plus 2 for air: "Fecha" gets 7. The cap of
    // 255 is the widest column a spreadsheet takes.
    double width = col.LONGITUD > 0 ? col.LONGITUD : static_cast<double>(rt::Utf8Length(col.NOMBRE) + 2);
    width = std::min(width, 255.0);
    lxw_error e = worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    if (e != LXW_NO_ERROR) return detail::WriteFailure(path, Reason(e));
  }

  auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s, lxw_format* f) {
    // The limit counts characters and size() counts bytes. UTF-8 never has fewer bytes than
    // characters, so a string that passes the byte test fits without being cut. The copy also
    // supplies the terminating zero that c_str() needs and a string_view lacks.
    const std::string cut(s.size() > kMaxCellText ? rt::Utf8Prefix(s, kMaxCellText) : std::string_view(s));
    return worksheet_write_string(ws, r, c, cut.c_str(), f);
  };

  // `e` carries the first failure through the heading loop, which stops on it, to the single check
  // below.
  lxw_error e = text(0, 0, sheet.title, titleFormat);
  for (std::size_t c = 0; c < n && e == LXW_NO_ERROR; ++c)
    e = text(static_cast<lxw_row_t>(headingRow), static_cast<lxw_col_t>(c), sheet.columns[c].NOMBRE, headingFormat);
  if (e == LXW_NO_ERROR && n > 0) worksheet_freeze_panes(ws, static_cast<lxw_row_t>(headingRow + 1), 0);
  if (e != LXW_NO_ERROR) return detail::WriteFailure(path, Reason(e));

  for (std::size_t r = 0; r < records; ++r) {
    const lxw_row_t row = static_cast<lxw_row_t>(headingRow + 1 + r);
    for (std::size_t c = 0; c < n; ++c) {
      const Cell cell = CellOf(formats[c], sheet.rows->Field(r, sheet.columns[c].ID));
      const lxw_col_t col = static_cast<lxw_col_t>(c);
      switch (cell.kind) {
        case Cell::Kind::Empty: break;
        case Cell::Kind::Number: e = worksheet_write_number(ws, row, col, cell.number, cellFormats[c]); break;
        case Cell::Kind::Date:
          if (cell.number >= kFirstTrueSerialDay)
            e = worksheet_write_number(ws, row, col, cell.number - kSerialOffset, cellFormats[c]);
          else  // before March 1900 a spreadsheet has no true date: the date as text
            e = text(row, col, CellText(formats[c], cell), dateAsTextFormat);
          break;
        case Cell::Kind::Text: e = text(row, col, cell.text, nullptr); break;
      }
      // An empty cell writes nothing and leaves `e` at LXW_NO_ERROR from the cell before.
      if (e != LXW_NO_ERROR) return detail::WriteFailure(path, Reason(e));
    }
  }

  lxw_workbook* b = book.book;
  // workbook_close frees the workbook even when it reports an error, so the pointer is given up
  // first; otherwise ~Book would close freed memory.
  book.book = nullptr;
  e = workbook_close(b);
  if (e != LXW_NO_ERROR) return detail::WriteFailure(path, Reason(e));
  return out.Commit();
}

}  // namespace exportkit
