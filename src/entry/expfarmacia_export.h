// The prescription browse's "E&xportar": the whole prescription list, as the clerk has narrowed
// it, handed to the export kit (platform/exportkit/exportkit.h).
//
// The routine, on the browse's thread, after the highlighted row's record was put into the
// Cabecera buffer: a wait window without caption (a clock and "Preparando datos para
// Exportacion" / "Aguarde un instante por Favor...") and the wait cursor while every record of
// the list's current order that passes its query and locator is read into the list's own row
// queue, the highlighted record still current; then the tables below, rebuilt from scratch, and
// the kit's call, which returns when the clerk leaves the kit's window. The kit may sort the row
// queue: the list shows it in that order, whole, until its next refresh, which goes back to a
// page of rows in the order's key order (ExportedList).
//
// The current folder is neither saved nor restored around the call: nothing in the program
// changes it (the kit's dialogs included), and restoring it afterwards would not undo what the
// other threads opened by name in the meantime.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/exportkit/exportkit.h"
#include "platform/rt/control.h"
#include "platform/rt/types.h"
#include "platform/rt/window.h"

namespace abc {
struct BrowseRow;
}

namespace entry {

// One column as the export defines it: heading, picture for the kit, total flag.
struct ExportColumnDefinition {
  std::string F2N;
  std::string F2P;
  rt::BYTE F2T = 0;
};

// What the routine hands to the kit besides the row queue. One set belongs to one run of the
// browse; every press refills it from scratch.
struct ExportTables {
  std::vector<exportkit::ColumnRow> columns;              // the columns offered, one per list column
  std::vector<ExportColumnDefinition> definitions;        // in column order
  std::vector<exportkit::ParameterRow> parameters;        // the kit's 24 rows, by position
  exportkit::ExportGroup group;                           // handed through, not read by the kit
  std::string title;
};

// The printed list goes landscape only when a line needs more than 110 characters.
inline constexpr rt::SHORT kExportLandscape = 0;

// Fills `tables` for the prescription list `list` as it is now: a column row for each column the
// list has (and the export defines), its width half the column's current width (dialog units,
// odd widths rounded down), so that a column the clerk widened arrives wider. `procedure` is the
// error manager's current procedure ("expfarmacia").
void FillExportTables(const rt::ControlState& list, const std::string& procedure, ExportTables& tables);

// What the routine needs of the browse whose list it hands over.
class ExportedList {
 public:
  virtual ~ExportedList() = default;
  // Reads every record of the list's current order that passes its filters into the row queue,
  // in that order, the highlighted record still highlighted and in its file's buffer.
  virtual void LoadWhole() = 0;
  // Hands the list's own row queue to `reorder` (the kit, which reads it and may sort it); then
  // the list shows the queue as the kit left it, the record highlighted before still highlighted.
  virtual void Reorder(const std::function<void(std::vector<abc::BrowseRow>&)>& reorder) = 0;
};

// The routine (see the header comment). `browse` is the browse's window and `list` its
// prescription list; runs on the browse's thread, which the kit's window holds meanwhile.
void ExportPrescriptionList(rt::Window& browse, int list, ExportedList& rows, ExportTables& tables);

}  // namespace entry
