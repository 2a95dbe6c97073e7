// Levels: the answers of the data layer's and the window managers' operations.
//
// Callers compare a level with these constants (or with their numbers, which are stable):
//   0  done
//   1  a record check failed while changing a record (the form may ask to save again)
//   3  not usable, or stop (a file that could not be used at all, an event loop that ends)
//   4  cancelled by the user
//   5  refused or failed, already reported when messages were asked for; or an event fully handled
// Plain constants, any thread.
#pragma once

namespace abc {

enum Level : int {
  kLevelDone = 0,
  kLevelCheckFailed = 1,
  kLevelNotUsable = 3,
  kLevelCancelled = 4,
  kLevelRefused = 5,
};

}  // namespace abc
