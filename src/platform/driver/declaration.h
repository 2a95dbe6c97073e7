// Declarations of keyed data files: what a file's record looks like and which keys it has.
//
// The dictionary declares each data file once with these types; the driver creates, checks and
// reads the disk file from them. A declaration is plain data, built once and then only read, so
// any thread may use it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
};

}  // namespace driver
