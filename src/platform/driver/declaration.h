// Declarations of keyed data files: what a file's record looks like and which keys it has.
//
// The dictionary declares each data file once with these types; the driver creates, checks and
// reads the disk file from them. A declaration is plain data, built once and then only read, so
// any thread may use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/value.h"

namespace driver {

enum class FieldType { Byte, Short, UShort, Long, ULong, Real, Decimal, String };

struct FieldDecl {
  std::string name;      // without prefix, in capitals: "N_RECETA"
  FieldType type;
  std::size_t offset;    // byte position in the record buffer
  std::size_t size;      // bytes in the record buffer
  int decimals = 0;      // Decimal: places after the point (2 for every decimal here)
};

struct KeyDecl {
  std::string name;          // "POR_NUMERO"
  std::string description;   // registered description: "exp:POR_NUMERO"
  std::vector<int> fields;   // components as field numbers (1-based), all ascending
  bool unique = false;
  bool primary = false;
  bool autoNumber = false;   // the file manager numbers new records on this key
  bool noCase = true;        // text components compare without regard to case
  bool excludeEmpty = true;  // records whose key fields are all empty are left out of the key
};

struct FileDecl {
  std::string label;         // the file's name in the program: "Cabecera"
  std::string prefix;        // as the dictionary spells it: "exp", "Id_", "HC", ...
  std::string diskName;      // "expfarmacia2.tps", in the current folder
  std::size_t recordSize = 0;
  std::vector<FieldDecl> fields;  // field number n is fields[n - 1]
  std::vector<KeyDecl> keys;      // in registration order

  const FieldDecl& field(int number) const { return fields.at(static_cast<std::size_t>(number - 1)); }
  // Field number of `name` (with or without the prefix, any case), or 0.
  int fieldNumber(const std::string& name) const;

  // Key number (1-based, registration order) of `name` ("POR_NUMERO", "exp:POR_NUMERO", any
  // case), or 0.
  int keyNumber(const std::string& name) const;
  // The field's name as the data layer shows it: prefix, colon, name ("exp:REGIO").
  std::string qualifiedFieldName(int number) const;
};

// Reading and writing one field of a record buffer through its declaration. `buffer` holds a
// record of `decl`'s layout (decl.recordSize bytes); `field` is a field number of `decl` (a number
// out of range reads as an empty text and writes nothing). Pure functions on the caller's buffer;
// any thread may call them on buffers it owns.
//
// Values: integer and REAL fields read as numbers; DECIMAL as its value (hundredths / 100);
// STRING as its bytes without trailing blanks, unconverted (Windows-1252, as stored; filters
// compare these bytes, the binding converts them for the screen).
rt::Value ReadField(const FileDecl& decl, const void* buffer, int field);

// Stores `value` into the field; false, with the field unchanged, when the field cannot hold it:
// a number out of the type's range (integer types drop a fractional part; DECIMAL rounds to
// hundredths and refuses what needs more digits than it has), a text that is no decimal number
// given to a number field (blank text is 0), a text longer than the STRING (trailing blanks do
// not count), or a number whose decimal digits do not fit the STRING (written left-aligned,
// blank-padded: 7 into STRING(2) is "7 ").
bool WriteField(const FileDecl& decl, void* buffer, int field, const rt::Value& value);

// Sets the field to blank text or zero.
void ClearField(const FileDecl& decl, void* buffer, int field);

// True when the field holds blank text or zero, the test that keys use to leave a record out.
bool FieldIsEmpty(const FileDecl& decl, const void* buffer, int field);

}  // namespace driver
