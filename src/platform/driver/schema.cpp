#include "platform/driver/schema.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/driver/collation.h"
#include "platform/driver/connection.h"
#include "platform/driver/fieldbytes.h"
#include "platform/rt/codepage.h"
#include "platform/rt/types.h"
#include "platform/rt/text.h"

namespace driver::detail {
namespace {

const char* TypeName(FieldType t) {
  switch (t) {
    case FieldType::Byte: return "BYTE";
    case FieldType::Short: return "SHORT";
    case FieldType::UShort: return "USHORT";
    case FieldType::Long: return "LONG";
    case FieldType::ULong: return "ULONG";
    case FieldType::Real: return "REAL";
    case FieldType::Decimal: return "DECIMAL";
    case FieldType::String: return "STRING";
  }
  return "?";
}

std::size_t NaturalSize(FieldType t) {
  switch (t) {
    case FieldType::Byte: return 1;
    case FieldType::Short:
    case FieldType::UShort: return 2;
    case FieldType::Long:
    case FieldType::ULong: return 4;
    case FieldType::Real: return 8;
    default: return 0;
  }
}

bool IsText(const FieldDecl& f) { return f.type == FieldType::String; }

using fieldbytes::Load;
using fieldbytes::Store;

// A value read from a foreign tool may need more digits than the field has: it is clamped, so
// the record still converts.
void PackDecimal(unsigned char* p, std::size_t n, std::int64_t value) {
  const std::int64_t max = fieldbytes::MaxDecimal(n);
  fieldbytes::StoreDecimal(p, n, value > max ? max : value < -max ? -max : value);
}

bool PlainIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string Lower(std::string_view s) { return rt::LowerAscii(s); }

int CompareNumbers(const SqlValue& a, const SqlValue& b) {
  if (a.kind == SqlValue::Kind::Integer && b.kind == SqlValue::Kind::Integer)
    return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  const double x = a.kind == SqlValue::Kind::Integer ? static_cast<double>(a.i) : a.d;
  const double y = b.kind == SqlValue::Kind::Integer ? static_cast<double>(b.i) : b.d;
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

std::string Quote(std::string_view name) {
  if (!PlainIdentifier(name))
    throw std::logic_error("driver: \"" + std::string(name) + "\" is not a plain identifier");
  std::string q;
  q.reserve(name.size() + 2);
  q += '"';
  q += name;
  q += '"';
  return q;
}

Schema::Schema(const FileDecl& decl) : decl_(&decl) {
  if (decl.fields.empty()) throw std::logic_error("driver: file " + decl.label + " has no fields");
  table_ = Quote(decl.label);
  const std::string lowerLabel = Lower(decl.label);
  if (lowerLabel == Lower(kMetaTable) || lowerLabel.rfind("sqlite_", 0) == 0)
    throw std::logic_error("driver: file label " + decl.label + " is reserved");

  // Field checks and the collation of each text column.
  std::map<std::string, int> names;
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    const FieldDecl& f = decl.fields[i];
    const std::string lower = Lower(f.name);
    if (!PlainIdentifier(f.name) || lower == kPosColumn || lower == kRevColumn ||
        !names.emplace(lower, 1).second)
      throw std::logic_error("driver: field " + decl.label + "." + f.name + " cannot be stored");
    const std::size_t natural = NaturalSize(f.type);
    if ((natural != 0 && f.size != natural) || f.size == 0 ||
        (f.type == FieldType::Decimal && (f.size > 9 || f.decimals < 0)))
      throw std::logic_error("driver: field " + decl.label + "." + f.name + " has a bad size");
    if (f.offset + f.size > decl.recordSize)
      throw std::logic_error("driver: field " + decl.label + "." + f.name +
                             " lies outside the record");
  }
  textCollation_.assign(decl.fields.size(), 0);
  std::map<std::string, int> keyNames;
  for (const KeyDecl& k : decl.keys) {
    const std::string lower = Lower(k.name);
    if (!PlainIdentifier(k.name) || lower == lowerLabel || lower == Lower(kMetaTable) ||
        lower.rfind("sqlite_", 0) == 0 || !keyNames.emplace(lower, 1).second || k.fields.empty())
      throw std::logic_error("driver: key " + decl.label + "." + k.name + " cannot be stored");
    for (int fn : k.fields) {
      if (fn < 1 || static_cast<std::size_t>(fn) > decl.fields.size())
        throw std::logic_error("driver: key " + decl.label + "." + k.name +
                               " names a field that does not exist");
      if (!IsText(decl.field(fn))) continue;
      int& c = textCollation_[static_cast<std::size_t>(fn - 1)];
      const int want = k.noCase ? 1 : 2;
      if (c != 0 && c != want)
        throw std::logic_error("driver: field " + decl.label + "." + decl.field(fn).name +
                               " is in a no-case key and in a case-sensitive key");
      c = want;
    }
  }

  // Columns.
  columnNames_ = {kPosColumn, kRevColumn};
  columnTypes_ = {"INTEGER", "INTEGER"};
  columnDefs_ = {Quote(kPosColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT",
                 Quote(kRevColumn) + " INTEGER NOT NULL DEFAULT 0"};
  selectColumns_ = Quote(kPosColumn) + "," + Quote(kRevColumn);
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    const FieldDecl& f = decl.fields[i];
    std::string type;
    std::string def;
    switch (f.type) {
      case FieldType::Real:
        type = "REAL";
        def = Quote(f.name) + " REAL DEFAULT 0";
        break;
      case FieldType::String:
        type = "TEXT";
        def = Quote(f.name) + " TEXT NOT NULL DEFAULT ''";
        if (textCollation_[i] == 1) def += std::string(" COLLATE ") + kNoCaseCollation;
        if (textCollation_[i] == 2) def += std::string(" COLLATE ") + kCaseCollation;
        break;
      default:
        type = "INTEGER";
        def = Quote(f.name) + " INTEGER NOT NULL DEFAULT 0";
        break;
    }
    columnNames_.push_back(f.name);
    columnTypes_.push_back(type);
    columnDefs_.push_back(def);
    selectColumns_ += "," + Quote(f.name);
  }

  // Keys.
  for (const KeyDecl& k : decl.keys) {
    std::vector<std::string> cols;
    std::string list;
    std::string pred;
    for (int fn : k.fields) {
      const FieldDecl& f = decl.field(fn);
      cols.push_back(Quote(f.name));
      if (!list.empty()) list += ", ";
      list += Quote(f.name);
      if (!pred.empty()) pred += " OR ";
      pred += Quote(f.name) + (IsText(f) ? " <> ''" : " <> 0");
    }
    if (k.excludeEmpty)
      pred = "(" + pred + ")";
    else
      pred.clear();
    std::string sql = std::string("CREATE ") + (k.unique ? "UNIQUE " : "") + "INDEX " +
                      Quote(k.name) + " ON " + table_ + " (" + list + ")";
    if (!pred.empty()) sql += " WHERE " + pred;
    keyColumns_.push_back(std::move(cols));
    keyPredicate_.push_back(std::move(pred));
    indexSql_.push_back(std::move(sql));
  }

  // The signature: everything that decides how records are stored and ordered. Offsets follow
  // from order and sizes; auto-numbering and the primary flag change nothing on disk.
  signature_ = "table " + decl.label + "; fields";
  for (const FieldDecl& f : decl.fields) {
    signature_ += " " + f.name + ":" + TypeName(f.type) + "(" + std::to_string(f.size);
    if (f.type == FieldType::Decimal) signature_ += "," + std::to_string(f.decimals);
    signature_ += ")";
  }
  signature_ += "; keys";
  for (const KeyDecl& k : decl.keys) {
    signature_ += " " + k.name + "(";
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
      if (i) signature_ += ",";
      signature_ += std::to_string(k.fields[i]);
    }
    signature_ += ")";
    if (k.unique) signature_ += ":unique";
    if (k.noCase) signature_ += ":nocase";
    if (k.excludeEmpty) signature_ += ":noempty";
  }
}

std::vector<std::string> Schema::CreateStatements() const {
  std::vector<std::string> out;
  std::string table = "CREATE TABLE " + table_ + " (";
  for (std::size_t i = 0; i < columnDefs_.size(); ++i) {
    if (i) table += ", ";
    table += columnDefs_[i];
  }
  table += ")";
  out.push_back(std::move(table));
  for (const std::string& s : indexSql_) out.push_back(s);
  out.push_back(std::string("CREATE TABLE ") + Quote(kMetaTable) +
                " (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
  return out;
}

bool Schema::keyIsNoCase(int key) const { return decl_->keys.at(static_cast<std::size_t>(key - 1)).noCase; }

SqlValue Schema::FieldValue(const void* buffer, int field) const {
  const FieldDecl& f = decl_->field(field);
  const auto* p = static_cast<const unsigned char*>(buffer) + f.offset;
  switch (f.type) {
    case FieldType::Byte: return SqlValue::Integer(Load<rt::BYTE>(p));
    case FieldType::Short: return SqlValue::Integer(Load<rt::SHORT>(p));
    case FieldType::UShort: return SqlValue::Integer(Load<rt::USHORT>(p));
    case FieldType::Long: return SqlValue::Integer(Load<rt::LONG>(p));
    case FieldType::ULong: return SqlValue::Integer(Load<rt::ULONG>(p));
    case FieldType::Real: {
      const double d = Load<rt::REAL>(p);
      // SQLite keeps no NaN; it travels as NULL and comes back as NaN.
      if (std::isnan(d)) return SqlValue{};
      return SqlValue::Real(d);
    }
    case FieldType::Decimal: return SqlValue::Integer(fieldbytes::LoadDecimal(p, f.size));
    case FieldType::String: {
      std::size_t n = f.size;
      while (n > 0 && p[n - 1] == ' ') --n;
      return SqlValue::Text(rt::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n)));
    }
  }
  return SqlValue{};
}

std::vector<SqlValue> Schema::KeyValues(const void* buffer, int key) const {
  std::vector<SqlValue> out;
  for (int fn : decl_->keys.at(static_cast<std::size_t>(key - 1)).fields)
    out.push_back(FieldValue(buffer, fn));
  return out;
}

bool Schema::KeyEmpty(const void* buffer, int key) const {
  for (const SqlValue& v : KeyValues(buffer, key)) {
    switch (v.kind) {
      case SqlValue::Kind::Text:
        if (!v.s.empty()) return false;
        break;
      case SqlValue::Kind::Integer:
        if (v.i != 0) return false;
        break;
      case SqlValue::Kind::Real:
        if (v.d != 0) return false;
        break;
      case SqlValue::Kind::Null:
        break;
    }
  }
  return true;
}

void Schema::RowToBuffer(sqlite3_stmt* stmt, int first, void* buffer) const {
  auto* base = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < decl_->fields.size(); ++i) {
    const FieldDecl& f = decl_->fields[i];
    const int col = first + static_cast<int>(i);
    unsigned char* p = base + f.offset;
    const bool null = sqlite3_column_type(stmt, col) == SQLITE_NULL;
    switch (f.type) {
      case FieldType::Byte: Store<rt::BYTE>(p, static_cast<rt::BYTE>(sqlite3_column_int64(stmt, col))); break;
      case FieldType::Short: Store<rt::SHORT>(p, static_cast<rt::SHORT>(sqlite3_column_int64(stmt, col))); break;
      case FieldType::UShort: Store<rt::USHORT>(p, static_cast<rt::USHORT>(sqlite3_column_int64(stmt, col))); break;
      case FieldType::Long: Store<rt::LONG>(p, static_cast<rt::LONG>(sqlite3_column_int64(stmt, col))); break;
      case FieldType::ULong: Store<rt::ULONG>(p, static_cast<rt::ULONG>(sqlite3_column_int64(stmt, col))); break;
      case FieldType::Real:
        Store<rt::REAL>(p, null ? std::numeric_limits<double>::quiet_NaN() : sqlite3_column_double(stmt, col));
        break;
      case FieldType::Decimal: PackDecimal(p, f.size, sqlite3_column_int64(stmt, col)); break;
      case FieldType::String: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        const int n = sqlite3_column_bytes(stmt, col);
        const std::string bytes =
            t ? rt::Utf8ToCp1252(std::string_view(t, static_cast<std::size_t>(n))) : std::string();
        const std::size_t m = std::min(bytes.size(), f.size);
        std::memcpy(p, bytes.data(), m);
        std::memset(p + m, ' ', f.size - m);
        break;
      }
    }
  }
}

std::vector<SqlValue> Schema::RowKeyValues(sqlite3_stmt* stmt, int first, int key) const {
  std::vector<SqlValue> out;
  for (int fn : decl_->keys.at(static_cast<std::size_t>(key - 1)).fields)
    out.push_back(ColumnValue(stmt, first + fn - 1));
  return out;
}

int Schema::CompareKey(int key, const std::vector<SqlValue>& a, const std::vector<SqlValue>& b,
                       std::size_t n) const {
  const KeyDecl& k = decl_->keys.at(static_cast<std::size_t>(key - 1));
  n = std::min({n, a.size(), b.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const SqlValue& x = a[i];
    const SqlValue& y = b[i];
    int c = 0;
    const bool xn = x.kind == SqlValue::Kind::Null, yn = y.kind == SqlValue::Kind::Null;
    if (xn || yn) {
      c = xn == yn ? 0 : (xn ? -1 : 1);
    } else if (x.kind == SqlValue::Kind::Text && y.kind == SqlValue::Kind::Text) {
      const int coll = textCollation_[static_cast<std::size_t>(k.fields[i] - 1)];
      c = CompareText(x.s, y.s, coll != 2);
    } else if (x.kind == SqlValue::Kind::Text || y.kind == SqlValue::Kind::Text) {
      c = x.kind == SqlValue::Kind::Text ? 1 : -1;  // SQLite: numbers before texts
    } else {
      c = CompareNumbers(x, y);
    }
    if (c != 0) return c;
  }
  return 0;
}

int Bind(sqlite3_stmt* stmt, int index, const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null: return sqlite3_bind_null(stmt, index);
    case SqlValue::Kind::Integer: return sqlite3_bind_int64(stmt, index, v.i);
    case SqlValue::Kind::Real: return sqlite3_bind_double(stmt, index, v.d);
    case SqlValue::Kind::Text:
      return sqlite3_bind_text64(stmt, index, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  return SQLITE_MISUSE;
}

SqlValue ColumnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return SqlValue::Integer(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return SqlValue::Real(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      return SqlValue::Text(t ? std::string(t, static_cast<std::size_t>(n)) : std::string());
    }
    default: return SqlValue{};
  }
}

int CheckStructure(sqlite3* db, const std::string& s, const Schema& schema, const std::string& name,
                   bool checkKeys, Status& status) {
  const std::string q = Quote(s);
  auto fail = [&](int code, int rc, std::string text) {
    status = {code, rc, std::move(text)};
    return code;
  };
  // The marker table and signature.
  std::map<std::string, std::string> meta;
  {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT name, value FROM " + q + "." + Quote(kMetaTable)).c_str(),
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      if ((rc & 0xFF) == SQLITE_NOTADB)
        return fail(kInvalidFileStructure, rc, name + " is not a database file");
      if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return fail(kAccessDenied, rc, name + " stayed locked by another station");
      if ((rc & 0xFF) == SQLITE_CORRUPT)
        return fail(kInvalidFileStructure, rc, name + " is damaged beyond its keys");
      if ((rc & 0xFF) != SQLITE_ERROR)
        return fail(ErrorFromSqlite(rc), rc, std::string("cannot read ") + name + ": " + sqlite3_errmsg(db));
      return fail(kInvalidFileStructure, rc, name + " is not a data file of this program");
    }
    for (;;) {
      rc = sqlite3_step(st);
      if (rc != SQLITE_ROW) break;
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      meta[k ? k : ""] = v ? v : "";
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return fail(kAccessDenied, rc, name + " stayed locked by another station");
      return fail(ErrorFromSqlite(rc), rc, std::string("cannot read ") + name + ": " + sqlite3_errmsg(db));
    }
  }
  if (meta["format"] != kFormat)
    return fail(kInvalidFileStructure, 0, name + " is not a data file of this program");
  if (meta["signature"] != schema.signature())
    return fail(kInvalidFileStructure, 0,
                name + " holds another structure than the declaration of " + schema.decl().label +
                    " (file: " + meta["signature"] + ")");
  // The table's columns.
  {
    sqlite3_stmt* st = nullptr;
    // The table-valued pragma takes the schema as its second argument.
    int rc = sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1, ?2)", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      return fail(kFileSystemError, rc, std::string("cannot read ") + name + ": " + sqlite3_errmsg(db));
    }
    sqlite3_bind_text(st, 1, schema.decl().label.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, s.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t i = 0;
    bool same = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (i >= schema.columnNames().size() || Lower(n ? n : "") != Lower(schema.columnNames()[i]) ||
          Lower(t ? t : "") != Lower(schema.columnTypes()[i]))
        same = false;
      ++i;
    }
    sqlite3_finalize(st);
    if (!same || i != schema.columnNames().size())
      return fail(kInvalidFileStructure, 0,
                  name + " has no table " + schema.decl().label + " with the declared fields");
  }
  if (!checkKeys) return 0;
  // Every key's index, exactly as created.
  {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, ("SELECT name, sql FROM " + q + ".sqlite_schema WHERE type = 'index' AND tbl_name = ?1").c_str(), -1,
        &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      return fail(kFileSystemError, rc, std::string("cannot read ") + name + ": " + sqlite3_errmsg(db));
    }
    sqlite3_bind_text(st, 1, schema.decl().label.c_str(), -1, SQLITE_TRANSIENT);
    std::map<std::string, std::string> found;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      found[Lower(n ? n : "")] = t ? t : "";
    }
    sqlite3_finalize(st);
    for (std::size_t k = 0; k < schema.decl().keys.size(); ++k) {
      const KeyDecl& key = schema.decl().keys[k];
      auto it = found.find(Lower(key.name));
      if (it == found.end())
        return fail(kKeysNeedRebuilding, 0, name + ": the key " + key.name + " is missing");
      if (it->second != schema.IndexSql(static_cast<int>(k + 1)))
        return fail(kKeysNeedRebuilding, 0, name + ": the key " + key.name + " was altered");
    }
  }
  return 0;
}


}  // namespace driver::detail
