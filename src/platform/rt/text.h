// Case rules for the names the program uses: field, key, procedure and section names, driver
// strings. Only ASCII letters fold; every other byte compares as it stands, so these are safe on
// UTF-8 and Windows-1252 text alike. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace rt {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace rt
