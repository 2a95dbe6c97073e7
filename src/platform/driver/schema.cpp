/*
 * Turns a file declaration into its SQLite table and moves records between that table and the
 * program's fixed-layout buffers. The Schema constructor checks the declaration and derives from
 * it the columns, the index statements and a signature; the other methods only read these.
 * BindRecord writes a buffer into a statement's parameters and RowToBuffer does the reverse,
 * checking each stored value against its field. Text components of keys go through separate
 * key-form columns, and KeyValues, KeyEmpty and CompareKey reproduce in memory what the indexes
 * hold and how they order it. CheckStructure compares an attached database with the schema.
 */
#include "platform/driver/schema.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/driver/connection.h"
#include "platform/driver/fieldbytes.h"
#include "platform/driver/keyform.h"
#include "platform/rt/codepage.h"
#include "platform/rt/types.h"
#include "platform/rt/text.h"

namespace driver::detail {
namespace {

// These names go into the signature that CheckStructure compares, so another spelling here would
// make existing files be refused.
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

// The one size a type can have, or 0 for DECIMAL and STRING, whose size the declaration chooses.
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

// Decimal digits a DOUBLE gives back exactly through rounding: a DECIMAL stored as REAL may have
// no more.
constexpr int kExactRealDigits = 15;

// Seventeen significant digits are enough to tell any two doubles apart, so the message shows the
// stored value and not a rounded neighbour.
std::string RealText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Accepts ASCII letters, digits and underscores only, whatever the locale. Quote relies on this to
// build SQL without escaping.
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

// The length of a STRING field's bytes without its trailing blanks, eight bytes at a time: the
// fields of a record are mostly blank.
std::size_t TrimmedLength(const unsigned char* p, std::size_t n) {
  // Eight blanks as one word. A 20-byte field holding "Smith" drops from 20 to 12 in one step; the
  // next word holds the "h", so the last seven blanks go byte by byte, down to 5.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

bool AllAscii(const char* p, std::size_t n) {
  // Gathers the bits of every byte and tests the high ones once at the end: a single byte of 0x80
  // or more leaves its bit set.
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

int CompareNumbers(const SqlValue& a, const SqlValue& b) {
  // Two integers are compared as integers, because large 64-bit values can become equal when
  // turned into doubles. A mixed pair is compared as doubles.
  if (a.kind == SqlValue::Kind::Integer && b.kind == SqlValue::Kind::Integer)
    return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  const double x = a.kind == SqlValue::Kind::Integer ? static_cast<double>(a.i) : a.d;
  const double y = b.kind == SqlValue::Kind::Integer ? static_cast<double>(b.i) : b.d;
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// Refuses a name that would need escaping instead of escaping it; a name that fails here is a
// mistake in the declaration, hence the logic_error.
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

// Keeps a pointer to `decl`, which must therefore outlive the schema. Every check comes before the
// first SQL text is built, and a bad declaration throws, so no half-valid schema exists.
Schema::Schema(const FileDecl& decl) : decl_(&decl) {
  if (decl.fields.empty()) throw std::logic_error("driver: file " + decl.label + " has no fields");
  table_ = Quote(decl.label);
  // SQLite ignores the case of ASCII letters in names, so all comparisons of names are made in
  // lower case. Names starting with "sqlite_" are reserved by the engine.
  const std::string lowerLabel = Lower(decl.label);
  if (lowerLabel == Lower(kMetaTable) || lowerLabel.rfind("sqlite_", 0) == 0)
    throw std::logic_error("driver: file label " + decl.label + " is reserved");

  // Field checks and the collation of each text column.
  std::map<std::string, int> names;
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    const FieldDecl& f = decl.fields[i];
    const std::string lower = Lower(f.name);
    // The map serves as a set: a second field whose name differs only in case would be the same
    // column, and the failed emplace reports it.
    if (!PlainIdentifier(f.name) || lower.rfind("brulvek_", 0) == 0 || !names.emplace(lower, 1).second)
      throw std::logic_error("driver: field " + decl.label + "." + f.name + " cannot be stored");
    const std::size_t natural = NaturalSize(f.type);
    // A DECIMAL of n bytes holds 2n-1 digits: 8 bytes give 15 and pass, 9 bytes give 17 and are
    // refused, because a REAL column could not return them exactly.
    if ((natural != 0 && f.size != natural) || f.size == 0 ||
        (f.type == FieldType::Decimal &&
         (2 * static_cast<int>(f.size) - 1 > kExactRealDigits || f.decimals < 0 ||
          f.decimals > 2 * static_cast<int>(f.size) - 1)))
      throw std::logic_error("driver: field " + decl.label + "." + f.name + " has a bad size");
    // Later reads and writes go straight to the buffer at the field's offset without a check, so
    // they depend on this one.
    if (f.offset + f.size > decl.recordSize)
      throw std::logic_error("driver: field " + decl.label + "." + f.name +
                             " lies outside the record");
  }
  // Per field: 0 when no key needs its key form, 1 when the form is folded to capitals, 2 when it
  // keeps its case.
  keyForm_.assign(decl.fields.size(), 0);
  std::map<std::string, int> keyNames;
  for (const KeyDecl& k : decl.keys) {
    const std::string lower = Lower(k.name);
    // Indexes and tables share one set of names in SQLite, so a key may be called neither like the
    // file's table nor like the meta table.
    if (!PlainIdentifier(k.name) || lower == lowerLabel || lower == Lower(kMetaTable) ||
        lower.rfind("sqlite_", 0) == 0 || !keyNames.emplace(lower, 1).second || k.fields.empty())
      throw std::logic_error("driver: key " + decl.label + "." + k.name + " cannot be stored");
    for (int fn : k.fields) {
      // Field numbers count from 1. The range is checked before the number is used to index
      // anything.
      if (fn < 1 || static_cast<std::size_t>(fn) > decl.fields.size())
        throw std::logic_error("driver: key " + decl.label + "." + k.name +
                               " names a field that does not exist");
      if (!IsText(decl.field(fn))) continue;
      int& c = keyForm_[static_cast<std::size_t>(fn - 1)];
      const int want = k.noCase ? 1 : 2;
      // A field has a single key-form column, which can be folded or not but not both, so two keys
      // that disagree cannot share the field.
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
  decimalScale_.assign(decl.fields.size(), 1.0);
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    const FieldDecl& f = decl.fields[i];
    std::string type;
    std::string def;
    switch (f.type) {
      case FieldType::Real:
        type = "REAL";
        // The one field column that admits NULL, because a NaN is stored as NULL.
        def = Quote(f.name) + " REAL DEFAULT 0";
        break;
      case FieldType::Decimal:
        type = "REAL";
        def = Quote(f.name) + " REAL NOT NULL DEFAULT 0";
        // The factor between the stored amount and the field's whole units: two decimals give 100,
        // none leaves 1.
        for (int d = 0; d < f.decimals; ++d) decimalScale_[i] *= 10;
        break;
      case FieldType::String:
        type = "TEXT";
        def = Quote(f.name) + " TEXT NOT NULL DEFAULT ''";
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
  // The key columns, without default: a row added by another tool that leaves them out is
  // refused rather than missing from the keys.
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    // Only text fields used in some key get a key-form column; numbers are indexed by their own
    // column.
    if (keyForm_[i] == 0) continue;
    const std::string name = kKeyColumnPrefix + decl.fields[i].name;
    keyFormFields_.push_back(static_cast<int>(i + 1));
    columnNames_.push_back(name);
    columnTypes_.push_back("BLOB");
    columnDefs_.push_back(Quote(name) + " BLOB NOT NULL");
  }

  // Keys.
  for (const KeyDecl& k : decl.keys) {
    std::vector<std::string> cols;
    std::string list;
    std::string pred;
    for (int fn : k.fields) {
      const FieldDecl& f = decl.field(fn);
      // The index orders by the key form, while the predicate below looks at the field's own
      // column, where an empty text is '' and not a run of blanks.
      const std::string col = Quote(IsText(f) ? kKeyColumnPrefix + f.name : f.name);
      cols.push_back(col);
      if (!list.empty()) list += ", ";
      list += col;
      if (!pred.empty()) pred += " OR ";
      // Joined with OR, so a record stays in the index as soon as one component is filled. For a
      // text and a number this reads "Name" <> '' OR "No" <> 0. KeyEmpty must give the same
      // answer.
      pred += Quote(f.name) + (IsText(f) ? " <> ''" : " <> 0");
    }
    if (k.excludeEmpty)
      pred = "(" + pred + ")";
    else
      pred.clear();
    // CheckStructure compares this text with the one the file recorded, so even a change of
    // spacing makes existing indexes count as altered.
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

// The table comes before its indexes because they refer to it, so the statements must run in the
// order given.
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

// Keys count from 1. A key of 0 wraps to a huge index, and at() throws instead of reading outside
// the list.
bool Schema::keyIsNoCase(int key) const { return decl_->keys.at(static_cast<std::size_t>(key - 1)).noCase; }

SqlValue Schema::FieldValue(const void* buffer, int field) const {
  SqlValue v;
  FieldValueInto(buffer, field, v);
  return v;
}

SqlValue Schema::KeyFormValue(const void* buffer, int field) const {
  SqlValue v;
  KeyFormValueInto(buffer, field, v);
  return v;
}

// Sets the kind and only the member that goes with it; the others may keep values from an earlier
// use of `out`, so a reader must look at the kind first.
void Schema::FieldValueInto(const void* buffer, int field, SqlValue& out) const {
  const FieldDecl& f = decl_->field(field);
  const auto* p = static_cast<const unsigned char*>(buffer) + f.offset;
  auto integer = [&](std::int64_t v) {
    out.kind = SqlValue::Kind::Integer;
    out.i = v;
  };
  switch (f.type) {
    case FieldType::Byte: return integer(Load<rt::BYTE>(p));
    case FieldType::Short: return integer(Load<rt::SHORT>(p));
    case FieldType::UShort: return integer(Load<rt::USHORT>(p));
    case FieldType::Long: return integer(Load<rt::LONG>(p));
    case FieldType::ULong: return integer(Load<rt::ULONG>(p));
    case FieldType::Real: {
      const double d = Load<rt::REAL>(p);
      // SQLite keeps no NaN; it travels as NULL and comes back as NaN.
      out.kind = std::isnan(d) ? SqlValue::Kind::Null : SqlValue::Kind::Real;
      out.d = d;
      return;
    }
    case FieldType::Decimal:
      // Correctly rounded, so the nearest DOUBLE of the amount: it reads as the amount in any
      // tool, sums to the cent, and rounds back to the same hundredths.
      out.kind = SqlValue::Kind::Real;
      // A price of 12345 units with two decimals becomes 123.45. The division gives the nearest
      // double, which multiplying by 0.01 would not always do.
      out.d = static_cast<double>(fieldbytes::LoadDecimal(p, f.size)) /
              decimalScale_[static_cast<std::size_t>(field - 1)];
      return;
    case FieldType::String: {
      // Trailing blanks are padding and are not stored; a field of blanks becomes an empty text.
      std::size_t n = f.size;
      while (n > 0 && p[n - 1] == ' ') --n;
      out.kind = SqlValue::Kind::Text;
      const std::string_view bytes(reinterpret_cast<const char*>(p), n);
      bool ascii = true;
      for (unsigned char c : bytes) ascii = ascii && c < 0x80;
      if (ascii)
        out.s.assign(bytes);  // ASCII is its own UTF-8
      else
        out.s = rt::Cp1252ToUtf8(bytes);
      return;
    }
  }
  out.kind = SqlValue::Kind::Null;
}

void Schema::KeyFormValueInto(const void* buffer, int field, SqlValue& out) const {
  const FieldDecl& f = decl_->field(field);
  const auto* p = static_cast<const unsigned char*>(buffer) + f.offset;
  out.kind = SqlValue::Kind::Blob;
  // The whole field is taken, blanks included, because the stored key form has the field's full
  // length and a trimmed one would equal none of them.
  KeyForm(p, f.size, keyForm_[static_cast<std::size_t>(field - 1)] == 1, out.s);
}

std::vector<SqlValue> Schema::KeyValues(const void* buffer, int key) const {
  std::vector<SqlValue> out;
  KeyValuesInto(buffer, key, out);
  return out;
}

void Schema::KeyValuesInto(const void* buffer, int key, std::vector<SqlValue>& out) const {
  const auto& fields = decl_->keys.at(static_cast<std::size_t>(key - 1)).fields;
  // Resizing keeps the elements already there, so a caller that passes the same vector again
  // reuses the memory of its strings.
  out.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int fn = fields[i];
    if (IsText(decl_->field(fn)))
      KeyFormValueInto(buffer, fn, out[i]);
    else
      FieldValueInto(buffer, fn, out[i]);
  }
}

// As the index's predicate sees the stored columns: a text of blanks is '', a NaN is NULL.
bool Schema::KeyEmpty(const void* buffer, int key) const {
  const auto* base = static_cast<const unsigned char*>(buffer);
  // The first filled component settles it; only a key whose components are all empty gets to the
  // end. A NaN counts as empty, since NULL <> 0 is not true in SQL.
  for (int fn : decl_->keys.at(static_cast<std::size_t>(key - 1)).fields) {
    const FieldDecl& f = decl_->field(fn);
    const unsigned char* p = base + f.offset;
    switch (f.type) {
      case FieldType::String:
        if (TrimmedLength(p, f.size) != 0) return false;
        break;
      case FieldType::Real: {
        const double d = Load<rt::REAL>(p);
        if (!std::isnan(d) && d != 0) return false;
        break;
      }
      case FieldType::Decimal:
        if (fieldbytes::LoadDecimal(p, f.size) != 0) return false;
        break;
      case FieldType::Byte:
        if (Load<rt::BYTE>(p) != 0) return false;
        break;
      case FieldType::Short:
        if (Load<rt::SHORT>(p) != 0) return false;
        break;
      case FieldType::UShort:
        if (Load<rt::USHORT>(p) != 0) return false;
        break;
      case FieldType::Long:
        if (Load<rt::LONG>(p) != 0) return false;
        break;
      case FieldType::ULong:
        if (Load<rt::ULONG>(p) != 0) return false;
        break;
    }
  }
  return true;
}

// Reads the fields from consecutive columns starting at `first`, in declaration order, without the
// key forms. On false, `problem` names the value and its field, and the fields before it have
// already been overwritten, so the buffer holds a mix.
bool Schema::RowToBuffer(sqlite3_stmt* stmt, int first, void* buffer, std::string& problem) const {
  auto* base = static_cast<unsigned char*>(buffer);
  const std::size_t nf = decl_->fields.size();
  for (std::size_t i = 0; i < nf; ++i) {
    const FieldDecl& f = decl_->fields[i];
    // The column's value itself: one call instead of one per question asked of the column.
    sqlite3_value* value = sqlite3_column_value(stmt, first + static_cast<int>(i));
    unsigned char* p = base + f.offset;
    const int type = sqlite3_value_type(value);
    // Builds the message from the value as stored and returns false, so that each refusal below is
    // a single return.
    auto bad = [&](const char* what) {
      std::string shown;
      if (type == SQLITE_INTEGER) shown = std::to_string(sqlite3_value_int64(value));
      else if (type == SQLITE_FLOAT) shown = RealText(sqlite3_value_double(value));
      else if (type == SQLITE_NULL) shown = "NULL";
      else {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
        shown = "'" + std::string(t ? t : "", static_cast<std::size_t>(sqlite3_value_bytes(value))) + "'";
      }
      problem = "the value " + shown + " stored in " + decl_->qualifiedFieldName(static_cast<int>(i + 1)) + " " + what;
      return false;
    };
    switch (f.type) {
      case FieldType::String: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
        const std::string_view text(t ? t : "", t ? n : 0);
        const bool ascii = AllAscii(text.data(), text.size());
        // Declared outside the expression because `bytes` may point into it and is used until the
        // copy below.
        std::string converted;
        const std::string_view bytes = ascii ? text : std::string_view(converted = rt::Utf8ToCp1252(text));
        std::size_t m = bytes.size();
        while (m > f.size && bytes[m - 1] == ' ') --m;
        // Blanks were dropped only as far as needed to fit: "AB   " fits 3 bytes as "AB ", while
        // "ABCD" is refused instead of being cut.
        if (m > f.size) return bad(("is longer than its " + std::to_string(f.size) + " bytes").c_str());
        std::memcpy(p, bytes.data(), m);
        // A record's text has no terminator; the rest of the field must be blanks, or bytes of the
        // previous record would remain.
        std::memset(p + m, ' ', f.size - m);
        break;
      }
      case FieldType::Real:
        // NULL returns as the NaN it was stored for. Texts and BLOBs are refused, not converted.
        if (type == SQLITE_NULL)
          Store<rt::REAL>(p, std::numeric_limits<double>::quiet_NaN());
        else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
          Store<rt::REAL>(p, sqlite3_value_double(value));
        else
          return bad("is not a number");
        break;
      case FieldType::Decimal: {
        // Stays 0 when the column is NULL.
        std::int64_t units = 0;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          // Rounding removes the error of binary fractions: 1.15 * 100 gives 114.99999999999999,
          // which becomes 115 units; a plain cast would give 114.
          const double v = std::nearbyint(sqlite3_value_double(value) * decimalScale_[i]);
          // Written as a negated "fits" so that a NaN, for which every comparison is false, is
          // refused as well. This comes before the cast, which is undefined for values out of
          // range.
          if (!(std::fabs(v) <= static_cast<double>(fieldbytes::MaxDecimal(f.size))))
            return bad(("does not fit its " + std::to_string(2 * f.size - 1) + " digits").c_str());
          units = static_cast<std::int64_t>(v);
        } else if (type != SQLITE_NULL) {
          return bad("is not a number");
        }
        fieldbytes::StoreDecimal(p, f.size, units);
        break;
      }
      default: {
        // The integer types: a whole number within the type's range.
        std::int64_t v = 0;
        if (type == SQLITE_INTEGER) {
          v = sqlite3_value_int64(value);
        } else if (type == SQLITE_FLOAT) {
          const double d = sqlite3_value_double(value);
          // A whole number stored as REAL, such as 3.0, is accepted. The bound stays just below
          // 2^63, about 9.22e18, so that the cast is defined.
          if (!(d == std::trunc(d) && std::fabs(d) < 9.2e18)) return bad("is not a whole number");
          v = static_cast<std::int64_t>(d);
        } else if (type != SQLITE_NULL) {
          return bad("is not a number");
        }
        // Starts with the range of ULONG, the type the default case stands for. A NULL arrives
        // here as 0, which fits every type.
        std::int64_t lo = 0, hi = UINT32_MAX;
        switch (f.type) {
          case FieldType::Byte: hi = 255; break;
          case FieldType::Short: lo = -32768, hi = 32767; break;
          case FieldType::UShort: hi = 65535; break;
          case FieldType::Long: lo = INT32_MIN, hi = INT32_MAX; break;
          default: break;
        }
        if (v < lo || v > hi) return bad(("does not fit a " + std::string(TypeName(f.type))).c_str());
        switch (f.type) {
          case FieldType::Byte: Store<rt::BYTE>(p, static_cast<rt::BYTE>(v)); break;
          case FieldType::Short: Store<rt::SHORT>(p, static_cast<rt::SHORT>(v)); break;
          case FieldType::UShort: Store<rt::USHORT>(p, static_cast<rt::USHORT>(v)); break;
          case FieldType::Long: Store<rt::LONG>(p, static_cast<rt::LONG>(v)); break;
          default: Store<rt::ULONG>(p, static_cast<rt::ULONG>(v)); break;
        }
        break;
      }
    }
  }
  return true;
}

// Binds the fields and then the key forms from parameter `first` on and returns the parameter
// after the last. Nothing is copied: `buffer` and `scratch` must stay unchanged until the
// statement has run or is bound again.
int Schema::BindRecord(sqlite3_stmt* stmt, int first, const void* buffer,
                       std::vector<std::string>& scratch) const {
  const auto* base = static_cast<const unsigned char*>(buffer);
  const std::size_t nf = decl_->fields.size();
  // Sized once before anything is bound; growing it later could move the strings whose bytes
  // SQLite already points to.
  scratch.resize(nf + keyFormFields_.size());
  int idx = first;
  for (std::size_t i = 0; i < nf; ++i, ++idx) {
    const FieldDecl& f = decl_->fields[i];
    const unsigned char* p = base + f.offset;
    switch (f.type) {
      case FieldType::Byte: sqlite3_bind_int(stmt, idx, Load<rt::BYTE>(p)); break;
      case FieldType::Short: sqlite3_bind_int(stmt, idx, Load<rt::SHORT>(p)); break;
      case FieldType::UShort: sqlite3_bind_int(stmt, idx, Load<rt::USHORT>(p)); break;
      case FieldType::Long: sqlite3_bind_int(stmt, idx, Load<rt::LONG>(p)); break;
      // Needs the 64-bit call: a ULONG above 2147483647 would turn negative as an int.
      case FieldType::ULong: sqlite3_bind_int64(stmt, idx, Load<rt::ULONG>(p)); break;
      case FieldType::Real: {
        const double d = Load<rt::REAL>(p);
        if (std::isnan(d))
          sqlite3_bind_null(stmt, idx);
        else
          sqlite3_bind_double(stmt, idx, d);
        break;
      }
      case FieldType::Decimal:
        sqlite3_bind_double(stmt, idx, static_cast<double>(fieldbytes::LoadDecimal(p, f.size)) / decimalScale_[i]);
        break;
      case FieldType::String: {
        std::size_t n = TrimmedLength(p, f.size);
        const bool ascii = AllAscii(reinterpret_cast<const char*>(p), n);
        // ASCII is its own UTF-8: bound where it lies, in the caller's buffer.
        const char* text = reinterpret_cast<const char*>(p);
        // Only text with accented or other non-ASCII characters is converted, into the field's own
        // scratch string, where it lives on after this loop step.
        if (!ascii) {
          scratch[i] = rt::Cp1252ToUtf8(std::string_view(text, n));
          text = scratch[i].data();
          n = scratch[i].size();
        }
        sqlite3_bind_text64(stmt, idx, text, n, SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
    }
  }
  // The key forms use the scratch strings after those of the fields, so they never overwrite a
  // converted text that is already bound.
  std::size_t j = nf;
  for (int fn : keyFormFields_) {
    const FieldDecl& f = decl_->fields[static_cast<std::size_t>(fn - 1)];
    const unsigned char* p = base + f.offset;
    std::string& out = scratch[j++];
    KeyForm(p, f.size, keyForm_[static_cast<std::size_t>(fn - 1)] == 1, out);
    sqlite3_bind_blob64(stmt, idx++, out.data(), out.size(), SQLITE_STATIC);
  }
  return idx;
}

// Expects the key's columns next to each other in the row, in key order, starting at `first`. The
// values take the kind SQLite reports for each column.
std::vector<SqlValue> Schema::RowKeyValues(sqlite3_stmt* stmt, int first, int key) const {
  std::vector<SqlValue> out;
  const std::size_t n = decl_->keys.at(static_cast<std::size_t>(key - 1)).fields.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(ColumnValue(stmt, first + static_cast<int>(i)));
  return out;
}

// The same reading into a vector the caller keeps, which saves allocating its strings for every
// row.
void Schema::RowKeyValuesInto(sqlite3_stmt* stmt, int first, int key, std::vector<SqlValue>& out) const {
  const std::size_t n = decl_->keys.at(static_cast<std::size_t>(key - 1)).fields.size();
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) ColumnValueInto(stmt, first + static_cast<int>(i), out[i]);
}

// Compares at most the first `n` components, so a shorter list serves as a prefix: (5) and (5,
// "x") are equal here. Folding is already part of the key forms, which is why the key itself is
// not needed.
int Schema::CompareKey(int /*key*/, const std::vector<SqlValue>& a, const std::vector<SqlValue>& b,
                       std::size_t n) const {
  // SQLite's order of values: NULL, numbers, texts, BLOBs; texts and BLOBs byte by byte (BINARY).
  auto rank = [](SqlValue::Kind k) {
    switch (k) {
      case SqlValue::Kind::Null: return 0;
      case SqlValue::Kind::Integer:
      case SqlValue::Kind::Real: return 1;
      case SqlValue::Kind::Text: return 2;
      case SqlValue::Kind::Blob: return 3;
    }
    return 0;
  };
  n = std::min({n, a.size(), b.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const SqlValue& x = a[i];
    const SqlValue& y = b[i];
    // Two NULLs share rank 0 and are taken as equal, as in SQLite's sort order, though its unique
    // indexes let them coexist.
    const int rx = rank(x.kind), ry = rank(y.kind);
    int c = 0;
    if (rx != ry) {
      c = rx < ry ? -1 : 1;
    } else if (rx == 1) {
      c = CompareNumbers(x, y);
    } else if (rx >= 2) {
      c = x.s.compare(y.s);  // std::string compares as unsigned bytes, shorter first
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

// Texts and BLOBs are copied by SQLite, so `v` may change or go away right after the call, unlike
// the buffers given to BindRecord.
int Bind(sqlite3_stmt* stmt, int index, const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null: return sqlite3_bind_null(stmt, index);
    case SqlValue::Kind::Integer: return sqlite3_bind_int64(stmt, index, v.i);
    case SqlValue::Kind::Real: return sqlite3_bind_double(stmt, index, v.d);
    case SqlValue::Kind::Text:
      return sqlite3_bind_text64(stmt, index, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case SqlValue::Kind::Blob:
      return sqlite3_bind_blob64(stmt, index, v.s.data(), v.s.size(), SQLITE_TRANSIENT);
  }
  return SQLITE_MISUSE;
}

void ColumnValueInto(sqlite3_stmt* stmt, int col, SqlValue& out) {
  // The numbers are reset first, so a reused `out` keeps nothing of the previous row; each case
  // below does the same for the string.
  out.i = 0;
  out.d = 0;
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      out.kind = SqlValue::Kind::Integer;
      out.i = sqlite3_column_int64(stmt, col);
      out.s.clear();
      return;
    case SQLITE_FLOAT:
      out.kind = SqlValue::Kind::Real;
      out.d = sqlite3_column_double(stmt, col);
      out.s.clear();
      return;
    case SQLITE_TEXT: {
      out.kind = SqlValue::Kind::Text;
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // The length is asked for after the text, because fetching the text may convert the value
      // and change its length.
      const int n = sqlite3_column_bytes(stmt, col);
      out.s.assign(t ? t : "", t ? static_cast<std::size_t>(n) : 0);
      return;
    }
    case SQLITE_BLOB: {
      out.kind = SqlValue::Kind::Blob;
      const auto* t = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      // An empty BLOB comes back as a null pointer, which must not reach assign.
      out.s.assign(t ? t : "", t ? static_cast<std::size_t>(n) : 0);
      return;
    }
    default:
      out.kind = SqlValue::Kind::Null;
      out.s.clear();
      return;
  }
}

SqlValue ColumnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return SqlValue::Integer(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return SqlValue::Real(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      return SqlValue::Text(t ? std::string(t, static_cast<std::size_t>(n)) : std::string());
    }
    case SQLITE_BLOB: {
      const auto* t = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      return SqlValue::Blob(t ? std::string(t, static_cast<std::size_t>(n)) : std::string());
    }
    default: return SqlValue{};
  }
}

// Returns 0, or the error code it also puts in `status`; on success `status` is left as it was.
// The checks go from the meta table to the columns, the file's length and the indexes, and the
// first that fails decides.
int CheckStructure(sqlite3* db, const std::string& s, const Schema& schema, const std::string& name,
                   bool checkKeys, Status& status) {
  // `s` is the bare schema name. The quoted form goes into SQL text, while the calls that take the
  // name as a value get `s` itself.
  const std::string q = Quote(s);
  auto fail = [&](int code, int rc, std::string text) {
    status = {code, rc, std::move(text)};
    return code;
  };
  // An engine failure while reading the structure.
  auto failSql = [&](int rc) {
    // The low byte is the primary result code; the rest refines it. SQLITE_BUSY_SNAPSHOT, 517,
    // thus falls under SQLITE_BUSY, 5.
    switch (rc & 0xFF) {
      case SQLITE_NOTADB: return fail(kInvalidFileStructure, rc, name + " is not a database file");
      case SQLITE_BUSY:
      case SQLITE_LOCKED: return fail(kAccessDenied, rc, name + " is locked by another program");
      case SQLITE_CORRUPT:
        return fail(kInvalidFileStructure, rc, name + " is damaged: " + sqlite3_errmsg(db));
      default:
        return fail(ErrorFromSqlite(rc), rc, std::string("cannot read ") + name + ": " + sqlite3_errmsg(db));
    }
  };
  // The marker table and signature.
  std::map<std::string, std::string> meta;
  {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT name, value FROM " + q + "." + Quote(kMetaTable)).c_str(),
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      // A plain SQLITE_ERROR here is what a database without the meta table gives, so the file is
      // another program's; other codes are failures of reading.
      if ((rc & 0xFF) != SQLITE_ERROR) return failSql(rc);
      return fail(kInvalidFileStructure, rc, name + " is not a data file of this program");
    }
    for (;;) {
      rc = sqlite3_step(st);
      if (rc != SQLITE_ROW) break;
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      meta[k ? k : ""] = v ? v : "";
    }
    if (rc != SQLITE_DONE) {
      // The message is built before the statement is finalized, while the connection still reports
      // the failure of the step.
      const int code = failSql(rc);
      sqlite3_finalize(st);
      return code;
    }
    sqlite3_finalize(st);
  }
  if (meta["format"] != kFormat)
    return fail(kInvalidFileStructure, 0, name + " is not a data file of this program");
  // A missing entry reads as an empty string, which no signature equals, as each begins with
  // "table ".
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
      return failSql(rc);
    }
    sqlite3_bind_text(st, 1, schema.decl().label.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, s.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t i = 0;
    bool same = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      // The count is tested first so that a file with extra columns does not index past the
      // declared ones.
      if (i >= schema.columnNames().size() || Lower(n ? n : "") != Lower(schema.columnNames()[i]) ||
          Lower(t ? t : "") != Lower(schema.columnTypes()[i]))
        same = false;
      ++i;
    }
    if (rc != SQLITE_DONE) {
      const int code = failSql(rc);
      sqlite3_finalize(st);
      return code;
    }
    sqlite3_finalize(st);
    // A missing table gives no rows rather than an error, and is caught by the count, as are
    // missing columns at the end.
    if (!same || i != schema.columnNames().size())
      return fail(kInvalidFileStructure, 0,
                  name + " has no table " + schema.decl().label + " with the declared fields");
  }
  // A file cut short still shows its first pages as they were; SQLite notices the loss only
  // when it reads a page that is gone, or reads the last one short without a word.
  {
    std::int64_t pages = -1, pageSize = -1;
    for (auto [pragma, out] : {std::pair{"page_count", &pages}, std::pair{"page_size", &pageSize}}) {
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v2(db, ("PRAGMA " + q + "." + pragma).c_str(), -1, &st, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) *out = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
      if (rc != SQLITE_ROW) return failSql(rc);
    }
    const char* file = sqlite3_db_filename(db, s.c_str());
    struct stat info {};
    // A database without a file, such as one in memory, has no name to look up and skips this
    // test, as does a file that stat cannot reach.
    if (file != nullptr && *file != '\0' && ::stat(file, &info) == 0 &&
        static_cast<std::int64_t>(info.st_size) < pages * pageSize)
      return fail(kInvalidFileStructure, 0,
                  name + " is damaged: it is cut short (" + std::to_string(info.st_size) + " of " +
                      std::to_string(pages * pageSize) + " bytes)");
  }
  // Without the key check, a file whose indexes are missing or altered still passes.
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
      // Indexes that SQLite makes by itself have no SQL text and are entered with an empty one.
      // Only declared keys are looked up below, so additional indexes do no harm.
      found[Lower(n ? n : "")] = t ? t : "";
    }
    sqlite3_finalize(st);
    for (std::size_t k = 0; k < schema.decl().keys.size(); ++k) {
      const KeyDecl& key = schema.decl().keys[k];
      auto it = found.find(Lower(key.name));
      if (it == found.end())
        return fail(kKeysNeedRebuilding, 0, name + ": the key " + key.name + " is missing");
      // The text is compared as a whole, so a change in columns, uniqueness or predicate all show
      // up. Both outcomes ask for a rebuild of the keys, not for a refusal of the file's
      // structure.
      if (it->second != schema.IndexSql(static_cast<int>(k + 1)))
        return fail(kKeysNeedRebuilding, 0, name + ": the key " + key.name + " was altered");
    }
  }
  return 0;
}


}  // namespace driver::detail
