// The copy of the two liquidation files into a folder the user chose (a USB stick, a shared
// folder), from where the user hands them on.
//
// A folder either receives the whole liquidation or keeps what it held: the copy first checks
// that the files are a finished export (CheckLiquidationFiles), then writes each file under a
// temporary name in the destination and syncs it, Aidfarma.TPS first and Aexpfarm2.tps only when
// that one was written whole; only then are both renamed to their own names (over an earlier
// copy), in the same order, and the folder synced. A failure removes the temporary files (and an
// Aidfarma.TPS renamed in place when Aexpfarm2.tps then could not be), so the destination never
// holds a new file beside an old one; the message names the file and the system's reason.
//
// Refused before anything is written: a blank folder, one that does not exist or is not a
// folder, and the data folder itself (the files would be copied over themselves).
//
// `destination` is UTF-8; a relative one is taken in the data folder (the current folder). Any
// thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace liquidation {

struct CopyResult {
  bool ok = false;
  std::string problem;  // for the user, when not ok
};

CopyResult CopyLiquidationFiles(std::string_view destination);

}  // namespace liquidation
