// Text comparison of the keyed files, registered on every database connection the driver opens.
//
// Key texts are stored as UTF-8 (file.h) but compare as the program's Windows-1252 record bytes
// do: character by character by their Windows-1252 byte value, the shorter text as if padded with
// blanks (so trailing blanks never count). BRULVEK_NOCASE first folds letters to capitals in
// Windows-1252 (a-z, the accented letters, š œ ž ÿ); BRULVEK_CASE does not. Characters outside
// Windows-1252 (only a foreign tool could store them) sort after every byte, by code point.
//
// Internal to the driver. Pure functions, any thread.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace driver::detail {

inline constexpr const char* kNoCaseCollation = "BRULVEK_NOCASE";
inline constexpr const char* kCaseCollation = "BRULVEK_CASE";

// <0, 0, >0 as the collations compare two UTF-8 texts.
int CompareText(std::string_view a, std::string_view b, bool noCase);

// The Windows-1252 capital of a Windows-1252 byte.
unsigned char FoldCp1252(unsigned char byte);

// Registers both collations on `db`; SQLite's result code.
int RegisterCollations(sqlite3* db);

}  // namespace driver::detail
