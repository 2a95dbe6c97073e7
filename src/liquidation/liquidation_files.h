// The two liquidation files in the data folder and the mark that says they hold a whole month.
//
// The export empties "Aexpfarm2.tps" and "Aidfarma.TPS" and fills them with one billing month;
// the closing window copies them to a folder and the e-mail sends them. Both must refuse files
// whose export did not finish (cancelled, failed, or the program killed half-way), so the export
// leaves a mark beside them:
//
//   - MarkLiquidationIncomplete, before the files are emptied: the mark is removed and the
//     removal made durable (the folder synced), so that from then on a crash at any point
//     leaves no mark;
//   - MarkLiquidationComplete, once both files are written, flushed and closed: the mark is
//     written under a temporary name, synced, renamed over its own name and the folder synced.
//     It holds the month, the year and, for each file, its size and a 64-bit hash of its bytes.
//
// CheckLiquidationFiles reads the mark and checks that both files still hold exactly what was
// marked: a mark that is missing, cut short, or whose sizes or hashes no longer match means the
// files are not a finished liquidation, and `problem` says so to the user. Reading the files (the
// folder copy, the e-mail, any SQLite tool reading them) changes nothing of their bytes; any
// write to them does, and so makes them incomplete.
//
// The folder is the current folder at the time of each call, as for every data file. Any thread
// may call these; the export is the only writer of the mark.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace liquidation {

inline constexpr const char* kCabeceraFileName = "Aexpfarm2.tps";
inline constexpr const char* kDetalleFileName = "Aidfarma.TPS";
// The mark, beside the two files. A dot name: it is never offered or copied with them.
inline constexpr const char* kMarkFileName = ".Aliquidacion.completa";

// Absolute paths of the two liquidation files in the data folder (the current folder), in this
// order: A_Cabecera's file, A_DETALLE's file.
std::array<std::string, 2> LiquidationFilePaths();

struct LiquidationState {
  bool complete = false;     // both files written whole by the last export and unchanged since
  std::string month, year;   // the exported month ("7", "2024") when complete
  std::string problem;       // when not complete: why the files cannot be sent, for the user
};
LiquidationState CheckLiquidationFiles();

// Used by the export only. Both answer false when the mark could not be removed or written
// durably (the folder is read-only, the disk is full); the files are then not complete.
bool MarkLiquidationIncomplete();                                              // before emptying
bool MarkLiquidationComplete(std::string_view month, std::string_view year);  // after both flushed

}  // namespace liquidation
