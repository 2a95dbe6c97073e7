// Shared helpers of the driver tests: a private temporary folder per test, a small declaration
// of our own, and raw SQLite access for looking at the disk files from outside the driver.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/driver/declaration.h"
#include "platform/driver/file.h"
#include "platform/rt/types.h"
#include "support/temp_folder.h"

namespace drivertest {

using TempFolder = testsupport::TempFolder;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A record of our own with every kind of field the driver stores.
#pragma pack(push, 1)
struct Item {
  rt::LONG ID = 0;
  rt::String<10> NAME;
  rt::SHORT CODE = 0;
  rt::Decimal<4> PRICE;
  rt::REAL QTY = 0;
  rt::String<4> CAT;
  rt::BYTE FLAG = 0;
  rt::USHORT SMALL = 0;
  rt::ULONG BIG = 0;
};
#pragma pack(pop)
static_assert(sizeof(Item) == 4 + 10 + 2 + 4 + 8 + 4 + 1 + 2 + 4);

// Keys: 1 K_ID unique (ID); 2 K_NAME (NAME, no case); 3 K_CATCODE unique (CAT, CODE);
// 4 K_QTY (QTY); 5 K_ALL (CAT) keeping empty records.
inline const driver::FileDecl& ItemDecl() {
  static const driver::FileDecl decl = [] {
    using driver::FieldType;
    driver::FileDecl d;
    d.label = "Item";
    d.prefix = "it";
    d.diskName = "items.tps";
    d.recordSize = sizeof(Item);
    d.fields = {
        {"ID", FieldType::Long, offsetof(Item, ID), 4},
        {"NAME", FieldType::String, offsetof(Item, NAME), 10},
        {"CODE", FieldType::Short, offsetof(Item, CODE), 2},
        {"PRICE", FieldType::Decimal, offsetof(Item, PRICE), 4, 2},
        {"QTY", FieldType::Real, offsetof(Item, QTY), 8},
        {"CAT", FieldType::String, offsetof(Item, CAT), 4},
        {"FLAG", FieldType::Byte, offsetof(Item, FLAG), 1},
        {"SMALL", FieldType::UShort, offsetof(Item, SMALL), 2},
        {"BIG", FieldType::ULong, offsetof(Item, BIG), 4},
    };
    driver::KeyDecl kid{"K_ID", "it:K_ID", {1}, true, true};
    driver::KeyDecl kname{"K_NAME", "it:K_NAME", {2}};
    driver::KeyDecl kcat{"K_CATCODE", "it:K_CATCODE", {6, 3}, true};
    driver::KeyDecl kqty{"K_QTY", "it:K_QTY", {5}};
    driver::KeyDecl kall{"K_ALL", "it:K_ALL", {6}};
    kall.excludeEmpty = false;
    d.keys = {kid, kname, kcat, kqty, kall};
    return d;
  }();
  return decl;
}

inline Item MakeItem(int id, const char* name = "", const char* cat = "", int code = 0) {
  Item r;
  r.ID = id;
  r.NAME = name;
  r.CAT = cat;
  r.CODE = static_cast<rt::SHORT>(code);
  return r;
}

// Raw SQLite access to a disk file, bypassing the driver.
class Raw {
 public:
  explicit Raw(const std::string& path, bool readOnly = false) {
    sqlite3_open_v2(path.c_str(), &db_, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
  }
  ~Raw() { sqlite3_close_v2(db_); }
  sqlite3* db() const { return db_; }
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // First column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"<" + std::string(sqlite3_errmsg(db_)) + ">"};
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out.push_back(t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))) : "<null>");
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Creates (when missing) and opens `f`; fails the test's assertion through the returned bool.
inline bool CreateAndOpen(driver::File& f, driver::Access a = driver::Access::ReadWrite,
                          driver::Share s = driver::Share::DenyNone) {
  if (!f.Open(a, s)) {
    if (f.errorCode() != driver::kFileNotFound) return false;
    if (!f.Create()) return false;
    return f.Open(a, s);
  }
  return true;
}

}  // namespace drivertest
