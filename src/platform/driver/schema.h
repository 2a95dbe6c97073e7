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
inline constexpr const char* kKeyColumnPrefix = "brulvek_key_";
inline constexpr const char* kFormat = "brulvek keyed file 2";

// One column value as SQLite holds it.
struct SqlValue {
  enum class Kind { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // Text: UTF-8; Blob: the bytes

  static SqlValue Integer(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
  static SqlValue Real(double v) { return {Kind::Real, 0, v, {}}; }
  static SqlValue Text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
  static SqlValue Blob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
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
  // The fields (numbers, in field order) that have a key column "brulvek_key_<field>" after the
  // field columns: the text fields that are components of a key.
  const std::vector<int>& keyFormFields() const { return keyFormFields_; }
  // Statements for the main schema of a fresh database (Create, RebuildKeys).
  std::vector<std::string> CreateStatements() const;
  // CREATE [UNIQUE] INDEX ... text of key `k` (1-based), as sqlite_schema keeps it.
  const std::string& IndexSql(int key) const { return indexSql_.at(static_cast<std::size_t>(key - 1)); }
  // The names of the table's columns, in order, as PRAGMA table_info gives them.
  const std::vector<std::string>& columnNames() const { return columnNames_; }
  const std::vector<std::string>& columnTypes() const { return columnTypes_; }

  // Key k: quoted columns of its index (a text component's key column, another component's own
  // column), and the "not all empty" predicate on the fields ("" when the key keeps empty
  // records).
  const std::vector<std::string>& keyColumns(int key) const { return keyColumns_.at(static_cast<std::size_t>(key - 1)); }
  const std::string& keyPredicate(int key) const { return keyPredicate_.at(static_cast<std::size_t>(key - 1)); }
  bool keyIsNoCase(int key) const;

  // Buffer → the column value of a field; the key-column value of a field of keyFormFields();
  // the index values of key k's components.
  SqlValue FieldValue(const void* buffer, int field) const;
  SqlValue KeyFormValue(const void* buffer, int field) const;
  // The same into `out`, reusing its storage.
  void FieldValueInto(const void* buffer, int field, SqlValue& out) const;
  void KeyFormValueInto(const void* buffer, int field, SqlValue& out) const;
  std::vector<SqlValue> KeyValues(const void* buffer, int key) const;
  void KeyValuesInto(const void* buffer, int key, std::vector<SqlValue>& out) const;
  // True when every component of key k is empty in the buffer.
  bool KeyEmpty(const void* buffer, int key) const;
  // Row columns [first, first + fields) of a stepped statement → buffer. A stored value that
  // does not fit its field (only another tool can write one) is never wrapped or cut: false,
  // with `problem` naming the field and the value, and the buffer partly written.
  bool RowToBuffer(sqlite3_stmt* stmt, int firstColumn, void* buffer, std::string& problem) const;
  // Binds every field's column value and then every key column's, from parameter `first` on,
  // from `buffer` (and from `scratch` for what needs converting): both must stay unchanged until
  // the statement is reset. Returns the next parameter's index.
  int BindRecord(sqlite3_stmt* stmt, int first, const void* buffer, std::vector<std::string>& scratch) const;
  // Key k's index values of the row, read from the columns at `firstColumn` (as many as the key
  // has components, in component order).
  std::vector<SqlValue> RowKeyValues(sqlite3_stmt* stmt, int firstColumn, int key) const;
  // The same into `out`, reusing its storage.
  void RowKeyValuesInto(sqlite3_stmt* stmt, int firstColumn, int key, std::vector<SqlValue>& out) const;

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
  std::vector<int> keyForm_;  // per field: 0 none, 1 no-case key form, 2 case key form
  std::vector<int> keyFormFields_;
  std::vector<double> decimalScale_;  // per field: 10^decimals for DECIMAL fields
};

// Checks that the database schema `s` ("main" or an attachment) of `db` is a data file of ours
// with `schema`'s signature and columns, not cut short, and, when `checkKeys`, every key's index
// as created. Returns 0, or kInvalidFileStructure (not ours, another structure, damaged),
// kKeysNeedRebuilding, kAccessDenied (another program keeps it locked beyond the busy wait) or
// another driver code, with `status` saying why (`name`, the disk name, in the texts). Run within
// one read transaction, the looks see one state of the file.
int CheckStructure(sqlite3* db, const std::string& s, const Schema& schema, const std::string& name,
                   bool checkKeys, Status& status);

// Binds (a copy of) a value as parameter `index` of `stmt`.
int Bind(sqlite3_stmt* stmt, int index, const SqlValue& v);
// Column `col` of a stepped statement.
SqlValue ColumnValue(sqlite3_stmt* stmt, int col);
void ColumnValueInto(sqlite3_stmt* stmt, int col, SqlValue& out);

}  // namespace driver::detail
