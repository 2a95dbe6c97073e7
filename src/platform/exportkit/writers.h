// The export kit's writers: what Exportar writes once the user has chosen, callable on their own
// (the kit's window uses them; so do tests and benchmarks). Any thread; no window needed.
//
// A Sheet is the chosen columns, in the order they are written, over a row queue. Every value
// becomes a Cell through its column's picture (CellOf):
//   "@s..." (and unknown pictures)  text, as UTF-8 without trailing blanks; empty: no cell
//   "@n..."                         a number (a text that reads as no number stays text, as it is)
//   "@d6"                           a date from a day number (Number, or a Text of digits); 0 or
//                                   blank: no cell; a value outside the calendar stays text
//   "@p...p", "@t..."               text as the picture shows it (leading zeros kept)
// A number is never cut to the picture's width: the whole value is written.
//
// Each writer writes the whole file or nothing: it writes next to the target under a temporary
// name and renames it over the target only when everything was written; on failure the target
// is as it was and the answer is a short Spanish message (empty on success). Memory does not
// grow with the number of rows: rows are streamed from the queue.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exportkit/exportkit.h"
#include "platform/rt/value.h"

namespace exportkit {

struct Cell {
  enum class Kind { Empty, Number, Date, Text };
  Kind kind = Kind::Empty;
  double number = 0;  // Number: the value; Date: the day number
  std::string text;   // Text: UTF-8
};

// How a column's picture writes its values.
struct ColumnFormat {
  enum class Kind { Text, Number, Date, Shown };  // Shown: text as the picture shows it
  Kind kind = Kind::Text;
  int decimals = 0;
  bool currency = false;
  std::string picture;
  static ColumnFormat Of(const std::string& picture);
  // The spreadsheet number format: "0", "0.00", "\"$\"0.00" ..., "dd/mm/yyyy"; "" for text.
  std::string NumberFormat() const;
};

Cell CellOf(const ColumnFormat& format, const rt::Value& value);

// A cell as a line of text shows it (documents, the printed list): numbers with the picture's
// decimals, "-" and "$" as the picture says, never a row of '#'; dates dd/mm/yyyy.
std::string CellText(const ColumnFormat& format, const Cell& cell);

struct Sheet {
  std::string title;               // UTF-8
  std::vector<ColumnRow> columns;  // chosen, in order; ID names the row queue's field
  const RowQueue* rows = nullptr;
};

// The spreadsheet: the title in row 1, the headings in row `firstRow` (1-based; below 2 means 2),
// one row per queue row after it. Column widths are the columns' LONGITUD (characters).
std::string WriteXlsx(const Sheet& sheet, const std::filesystem::path& path, int firstRow = 2);

// The document: the title as a heading paragraph, then one table: a heading row (repeated on
// every page) and one row per queue row. Landscape pages when `landscape`.
std::string WriteDocx(const Sheet& sheet, const std::filesystem::path& path, bool landscape = false);

// The printed list's line layout: each column's width in characters (the widest of its heading
// and its values; texts no wider than their LONGITUD when that is wider than the heading) and
// the width of a line (columns and one blank between each two).
struct PrintLayout {
  std::vector<int> widths;
  int lineWidth = 0;
  bool landscape = false;  // the line needs more than 110 characters, or landscape was asked
};
inline constexpr int kPortraitLine = 110;
PrintLayout LayoutOf(const Sheet& sheet, bool alwaysLandscape);

// Writes the printed list as SVG pages (one file per page, "page0001.svg" ...) into `folder`
// (which must exist) and answers their paths in page order; empty with `error` set on failure.
std::vector<std::string> WritePrintPages(const Sheet& sheet, const std::filesystem::path& folder,
                                         bool alwaysLandscape, std::string& error);

// One sort column: the row queue's field (a column's ID) and the direction.
struct SortKey {
  int field = 0;
  bool descending = false;
};

// Reorders `rows` by the keys (earlier keys first), each compared through its column's picture
// (`formats` by field: formats[field] when present, text otherwise): numbers and dates by value,
// texts without regard to case, empty cells first. Stable: rows that compare equal keep their
// order. No keys: nothing changes.
void SortRows(RowQueue& rows, const std::vector<SortKey>& keys,
              const std::vector<ColumnFormat>& formats);

}  // namespace exportkit
