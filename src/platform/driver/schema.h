// How a file declaration maps onto its SQLite database: the DDL, the signature, and the
// conversion between a record buffer and a table row.
//
// Internal to the driver. Every SQL text here is built from the declaration's own names
// (checked to be plain identifiers) and never from data; values travel as bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/driver/declaration.h"
#include "platform/driver/errors.h"

namespace driver::detail {

inline constexpr const char* kPosColumn = "brulvek_pos";
inline constexpr const char* kRevColumn = "brulvek_rev";
inline constexpr const char* kMetaTable = "brulvek_file";
inline constexpr const char* kFormat = "brulvek keyed file 1";

// One column value as SQLite holds it.
struct SqlValue {
  enum class Kind { Null, Integer, Real, Text };
  Kind kind = Kind::Null;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // UTF-8

  static SqlValue Integer(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
  static SqlValue Real(double v) { return {Kind::Real, 0, v, {}}; }
  static SqlValue Text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
};

// "ident" quoted for SQL; the name must be a plain identifier (letters, digits, '_').
std::string Quote(std::string_view name);

// The declaration's shape, precomputed once per FileDecl.
class Schema {
 public:
  explicit Schema(const FileDecl& decl);  // std::logic_error for a declaration we cannot store

  const FileDecl& decl() const { return *decl_; }
  const std::string& table() const { return table_; }  // quoted label
  const std::string& signature() const { return signature_; }

  // Column list "brulvek_pos","brulvek_rev","F1",... for SELECT.
  const std::string& selectColumns() const { return selectColumns_; }
  // Statements for the main schema of a fresh database (Create, RebuildKeys).
  std::vector<std::string> CreateStatements() const;
  // CREATE [UNIQUE] INDEX ... text of key `k` (1-based), as sqlite_schema keeps it.
  const std::string& IndexSql(int key) const { return indexSql_.at(static_cast<std::size_t>(key - 1)); }
  // The names of the table's columns, in order, as PRAGMA table_info gives them.
  const std::vector<std::string>& columnNames() const { return columnNames_; }
  const std::vector<std::string>& columnTypes() const { return columnTypes_; }

  // Key k: quoted component columns, and the "not all empty" predicate ("" when the key keeps
  // empty records).
  const std::vector<std::string>& keyColumns(int key) const { return keyColumns_.at(static_cast<std::size_t>(key - 1)); }
  const std::string& keyPredicate(int key) const { return keyPredicate_.at(static_cast<std::size_t>(key - 1)); }
  bool keyIsNoCase(int key) const;

  // Buffer → values of every field (in field order) / of the components of key k.
  SqlValue FieldValue(const void* buffer, int field) const;
  std::vector<SqlValue> KeyValues(const void* buffer, int key) const;
  // True when every component of key k is empty in the buffer.
  bool KeyEmpty(const void* buffer, int key) const;
  // Row columns [first, first + fields) of a stepped statement → buffer.
  void RowToBuffer(sqlite3_stmt* stmt, int firstColumn, void* buffer) const;
  // The key components of the row (columns from `firstColumn`, in field order).
  std::vector<SqlValue> RowKeyValues(sqlite3_stmt* stmt, int firstColumn, int key) const;

  // Compares two key tuples (or their first `n` components) as the index orders them.
  int CompareKey(int key, const std::vector<SqlValue>& a, const std::vector<SqlValue>& b,
                 std::size_t n) const;

 private:
  const FileDecl* decl_;
  std::string table_;
  std::string signature_;
  std::string selectColumns_;
  std::vector<std::string> columnNames_;
  std::vector<std::string> columnTypes_;
  std::vector<std::string> columnDefs_;
  std::vector<std::string> indexSql_;
  std::vector<std::vector<std::string>> keyColumns_;
  std::vector<std::string> keyPredicate_;
  std::vector<int> textCollation_;  // per field: 0 none, 1 no-case, 2 case
};

// Checks that the database schema `s` ("main" or an attachment) of `db` is a data file of ours
// with `schema`'s signature and columns and, when `checkKeys`, every key's index as created.
// Returns 0, or kInvalidFileStructure / kKeysNeedRebuilding / another driver code with `status`
// saying why (`name`, the disk name, in the texts).
int CheckStructure(sqlite3* db, const std::string& s, const Schema& schema, const std::string& name,
                   bool checkKeys, Status& status);

// Binds a value as parameter `index` of `stmt`.
int Bind(sqlite3_stmt* stmt, int index, const SqlValue& v);
// Column `col` of a stepped statement.
SqlValue ColumnValue(sqlite3_stmt* stmt, int col);

}  // namespace driver::detail
