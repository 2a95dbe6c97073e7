// A narrowing of a file's sequential reads: SQL terms that every record the reader wants meets,
// so that the engine passes over the others without handing them out one by one.
//
// The terms only ever narrow to a superset of what the reader accepts: the reader still checks
// every record it is given (a View checks its conditions and its filter exactly), so a term may
// be weaker than the condition it stands for but never stronger. Only Next and Previous are
// narrowed; the reads by key value or position and the writes are not.
//
// Internal to the driver.
#pragma once

#include <string>
#include <vector>

namespace driver {
class File;
}

namespace driver::detail {

struct Narrowing {
  // "<term> AND <term> ..." over the file's table columns, each value a '?' parameter.
  std::string sql;
  // The parameters' values, bound as text in order.
  std::vector<std::string> params;
  // Tells narrowings apart: the records read ahead under one are never handed out under another.
  unsigned id = 0;
};

// Narrows the reads of `file` by `narrowing` until it is set again; nullptr reads everything.
// The narrowing must stay alive while set.
void SetNarrowing(File& file, const Narrowing* narrowing);

// A new identity for a narrowing.
unsigned NextNarrowingId();

}  // namespace driver::detail
