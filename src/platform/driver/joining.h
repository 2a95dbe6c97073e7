// A join carried by a file's sequential reads: each record a primary's Next or Previous reads
// comes with the secondary record it joins, read by the same statement, so that a view joining
// every record of a big file runs one statement per page instead of one per record.
//
// The secondary record of a primary record is the one a record-by-record join reads: the first,
// in the secondary's key `key` (its components, then position), whose leading components equal
// the primary's linking fields. Both records are read at the same instant; with QUICKSCAN the pair
// is as fresh as the page it came in (a page is dropped when this instance moves or writes, and
// when the secondary instance writes). Only integer linking fields are carried (their stored
// values compare in SQL exactly as the fields do); other joins read record by record.
//
// Internal to the driver.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace driver {
class File;
}

namespace driver::detail {

struct Joining {
  File* secondary = nullptr;
  int key = 0;                              // of the secondary
  std::vector<std::pair<int, int>> links;   // (primary field, secondary field), in key order
  unsigned id = 0;                          // tells joinings apart (NextNarrowingId)
  // Terms over the secondary's columns, as a Narrowing's: only primary records whose joined
  // record meets them are read (the reader still checks each record exactly); empty: none.
  std::string sql;
  std::vector<std::string> params;
};

// Whether the reads of `primary` can carry `joining`: both files open on the calling thread's
// connection and every linking field of an integer type on both sides.
bool CanJoinAhead(const File& primary, const Joining& joining);

// Carries `joining` on the sequential reads of `primary` until set again; nullptr reads the
// primary alone. The joining must stay alive while set.
void SetJoining(File& primary, const Joining* joining);

// After a successful Next or Previous of `primary` under a joining: reads the record that came with
// it into the secondary's buffer and leaves the secondary as the record-by-record join does (its
// join key the order, ranged on the linking values, positioned on that record). `found` is false
// when the primary record joins none. False with the secondary's status on an error (36: the
// secondary record does not fit its fields).
bool TakeJoined(File& primary, bool& found);

}  // namespace driver::detail
