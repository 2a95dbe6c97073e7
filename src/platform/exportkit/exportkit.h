// The export kit: lets the user export or print the rows of a browse.
//
// Exportar shows the kit's own window (in Spanish) over the caller's window, on the caller's
// thread, and returns when the user leaves it. In it the user chooses which of the offered
// columns to write (a check box each, all ticked at first), their order, the columns the rows
// are sorted by, the output among those the parameters offer (a spreadsheet workbook .xlsx, a
// word-processor document .docx, a printed list), the output file (a save dialog), and whether
// the written file is opened afterwards with the desktop's own opener.
//
// What the kit writes: the title, one heading per chosen column, then one line per row of the
// row queue in the queue's order (after the kit's own sort, when asked). Values go through the
// column's picture: numbers as numbers (never a row of '#': the file carries the whole amount),
// "@d6" day numbers as dates, texts always as text (a text beginning with "=" is never taken as
// a formula). A printed list is landscape only when a line needs more than 110 characters
// (unless the caller's landscape flag asks for landscape always).
//
// Sorting reorders the caller's own row queue, in place, and the queue stays in that order after
// the kit returns; the caller shows it until its next refresh (the kit does not touch the
// caller's window). Nothing else in the caller's tables changes. The kit never changes the
// process's current folder (all threads share it); its dialogs leave it as it was.
//
// Failures (an unwritable file, a cancelled dialog, a printer error) are the kit's to report in
// a message box of its own window; Exportar answers nothing either way.
//
// Threads: Exportar runs on the calling thread, which must be a thread with a window open (the
// kit's window nests inside it, holding it) and a presenter installed. The tables passed are
// the caller's; the kit reads them during the call only and keeps no reference afterwards.
//
// The kit's window, for whoever drives it (tests): procedure "Exportar", caption "Exportar".
// Control labels (rt::Window::Find):
//   "?KIT:COL1" ... "?KIT:COLn"   check box per offered column, in the column queue's order, its
//                                 text the column's heading (ticked: the column is written)
//   "?KIT:ORDEN"                  list of the ticked columns in the order they are written
//   "?KIT:SUBIR" / "?KIT:BAJAR"   move the highlighted column of "?KIT:ORDEN" up / down
//   "?KIT:SORTASC" / "?KIT:SORTDESC"  add the highlighted column of "?KIT:ORDEN" to the sort
//                                 columns, ascending / descending (a column already there changes
//                                 its direction)
//   "?KIT:SORTCLEAR"              no sort columns
//   "?KIT:SORTTEXT"               string showing the sort columns ("Ordenar por: ...")
//   "?KIT:SALIDA"                 list of the outputs offered: rows "Excel (.xlsx)",
//                                 "Word (.docx)", "Impresora", those the parameters offer, in that
//                                 order; the first is highlighted at first
//   "?KIT:ARCHIVO"                entry with the output file's path (UTF-8; a relative path is
//                                 taken in the current folder); empty at first, or the
//                                 parameters' folder and file name when a name is given (a folder
//                                 alone is where the save dialog starts); its suffix follows the
//                                 output chosen; disabled for the printed list
//   "?KIT:EXAMINAR"               opens the save dialog for "?KIT:ARCHIVO"
//   "?KIT:ABRIR"                  check box "Abrir el archivo al terminar"
//   "?KIT:EXPORTAR"               writes (or prints); with no file named yet it opens the save
//                                 dialog first, and it asks before replacing a file the dialog
//                                 did not; the printed list goes through the printer dialog. On
//                                 success the kit's window closes and Exportar returns; on failure
//                                 (or a cancelled dialog) a message box says why, where there is
//                                 one, and the window stays
//   "?KIT:CERRAR"                 closes the window without writing (so does the close box)
// Sorting is applied to the row queue when "?KIT:EXPORTAR" is pressed (also when the write then
// fails); "?KIT:CERRAR" leaves the queue as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/rt/types.h"
#include "platform/rt/value.h"

namespace abc {
struct BrowseRow;
}

namespace exportkit {

// One column offered to the kit (a row of the column queue).
struct ColumnRow {
  rt::SHORT ID = 0;        // the column's number: also the (1-based) field of the row queue
                           // that holds its value
  std::string NOMBRE;      // heading, UTF-8
  rt::SHORT LONGITUD = 0;  // width, in characters (the printed list's column width)
  std::string PICT;        // display picture ("@s2", "@n-14", "@n$-10.2", "@d6" ...)
  rt::BYTE TOT = 0;        // total flag (the kit writes no totals)
};

// A row of the parameter queue; the kit reads the rows by position (row 1 is parameters[0]).
// Rows the kit uses (an absent or empty row takes its default):
//   1 `Campos`: the offered columns, by ID, each followed by a comma ("1,2,3,"); empty: all of
//     the column queue
//   3 `Lenguaje`: the window's language; the kit speaks Spanish whatever it says
//   4 `Glo:PathOutput`: output folder for the proposed file name
//   5 `GLO:Preview`: "1" ticks "open after export" at first
//   6 `Glo:fileName`: proposed output file name
//   8 `Loc:SalidaFiles`: the outputs offered: each of the words "EXCEL", "WORD", "PRT" that
//     occurs in it (case-insensitive); other words ("HTML", "ASCII", "XML") are not offered here
//   9: the direct output; anything but one of the kit's direct outputs opens the window (the kit
//     always opens its window)
//   11 `Glo:Excel_Inicio`: the spreadsheet's first row (1-based); 0 or empty means 2
// The others are accepted and ignored.
struct ParameterRow {
  std::string FIELDPAR;
};

// The caller's group handed through the kit (the kit does not read it). Laid out byte for byte:
// two STRING(100) and a LONG, 204 bytes.
#pragma pack(push, 1)
struct ExportGroup {
  rt::String<100> PROCEDURE11;
  rt::String<100> APP11;
  rt::LONG NROPAGE = 0;
};
#pragma pack(pop)
static_assert(sizeof(ExportGroup) == 204);

// The row queue as the kit sees it: rows of fields; field n of a row is the value of the column
// whose ID is n. Texts are Windows-1252 (as record strings are), trailing blanks not counting;
// "@d6" columns may hold the day number as a Number or as a Text of digits.
class RowQueue {
 public:
  virtual ~RowQueue() = default;
  virtual std::size_t Records() const = 0;
  // Field `field` (1-based) of row `row` (0-based); a field the row does not have reads as an
  // empty text.
  virtual rt::Value Field(std::size_t row, int field) const = 0;
  // Puts the rows in a new order: new row i is the old row order[i] (`order` is a permutation
  // of 0..Records()-1).
  virtual void Reorder(const std::vector<std::size_t>& order) = 0;
};

// A browse's own row queue (abc::BrowseManager's rows, field n = values[n - 1]).
class BrowseRowQueue : public RowQueue {
 public:
  explicit BrowseRowQueue(std::vector<abc::BrowseRow>& rows) : rows_(&rows) {}
  std::size_t Records() const override;
  rt::Value Field(std::size_t row, int field) const override;
  void Reorder(const std::vector<std::size_t>& order) override;

 private:
  std::vector<abc::BrowseRow>* rows_;
};

// The kit's entry point (see the header comment). Arguments in the kit's order: the column
// queue, the row queue, the parameter queue, the landscape flag (0: landscape only when a
// printed line needs more than 110 characters; non-zero: always landscape), the title (UTF-8),
// the caller's group.
void Exportar(std::vector<ColumnRow>& columns, RowQueue& rows, std::vector<ParameterRow>& parameters,
              rt::SHORT landscape, std::string title, ExportGroup& group);

// The same over a browse's row queue.
void Exportar(std::vector<ColumnRow>& columns, std::vector<abc::BrowseRow>& rows,
              std::vector<ParameterRow>& parameters, rt::SHORT landscape, std::string title,
              ExportGroup& group);

}  // namespace exportkit
