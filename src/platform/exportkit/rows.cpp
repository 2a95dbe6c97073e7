/*
 * Gives the export kit access to a browse's rows and sorts any row queue by several columns.
 * SortRows reads each sort field once into a table of comparable keys, sorts a list of row indices
 * against that table, and hands the resulting order to the queue's Reorder. The rows themselves
 * stay where they are until that last call, because the indices in the table refer to their old
 * positions.
 */
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "platform/abc/browsemanager.h"
#include "platform/exportkit/exportkit.h"
#include "platform/exportkit/writers.h"

namespace exportkit {

std::size_t BrowseRowQueue::Records() const { return rows_->size(); }

rt::Value BrowseRowQueue::Field(std::size_t row, int field) const {
  const abc::BrowseRow& r = (*rows_)[row];
  // Fields count from 1, so field 1 is values[0]. Field 0, negative numbers and fields past the
  // row's end read as empty text instead of failing.
  if (field < 1 || static_cast<std::size_t>(field) > r.values.size()) return rt::Value::Text("");
  return r.values[static_cast<std::size_t>(field - 1)];
}

void BrowseRowQueue::Reorder(const std::vector<std::size_t>& order) {
  if (order.size() != rows_->size()) throw std::logic_error("BrowseRowQueue::Reorder: not a permutation");
  std::vector<abc::BrowseRow> sorted;
  sorted.reserve(rows_->size());
  // order[i] is the old index of the row that lands at i: {2, 0, 1} puts the third row first. Only
  // the length is checked above, so the caller must name each index exactly once, since a row is
  // moved from when it is taken.
  for (std::size_t i : order) sorted.push_back(std::move((*rows_)[i]));
  rows_->swap(sorted);
}

namespace {

// Case folding for the letters a Spanish text holds: ASCII and Latin-1 capitals.
std::u32string Folded(const std::string& utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
      // "É" is the bytes C3 89: (3 << 6) | 9 = 0xC9, which folds to 0xE9, "é". A lead byte without
      // enough bytes after it is taken as a single character, so the loop still advances.
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      n = 2;
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < utf8.size()) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      n = 3;
    } else if (b >= 0xF0 && i + 3 < utf8.size()) {
      c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
          ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      n = 4;
    }
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
    out.push_back(c);
    i += n;
  }
  return out;
}

struct Key {
  int rank = 0;  // 0 empty, 1 number or date, 2 text
  double number = 0;
  std::u32string text;
};

// Ranks decide first, so in ascending order empties come before numbers and numbers before texts.
// Texts compare by code point: "ñ" (0xF1) comes after "z" (0x7A).
int Compare(const Key& a, const Key& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  if (a.rank == 1) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
  if (a.rank == 2) return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
  return 0;
}

}  // namespace

void SortRows(RowQueue& rows, const std::vector<SortKey>& keys, const std::vector<ColumnFormat>& formats) {
  if (keys.empty() || rows.Records() < 2) return;
  const std::size_t n = rows.Records();
  std::vector<std::vector<Key>> table(n, std::vector<Key>(keys.size()));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const int field = keys[k].field;
    // `formats` is indexed by the field number itself, not by the position of the column or the
    // key.
    const ColumnFormat format = field >= 0 && static_cast<std::size_t>(field) < formats.size()
                                    ? formats[static_cast<std::size_t>(field)]
                                    : ColumnFormat{};
    for (std::size_t r = 0; r < n; ++r) {
      const Cell c = CellOf(format, rows.Field(r, field));
      Key& key = table[r][k];
      switch (c.kind) {
        case Cell::Kind::Empty: key.rank = 0; break;
        case Cell::Kind::Number:
        case Cell::Kind::Date:
          key.rank = 1;
          key.number = c.number;
          break;
        case Cell::Kind::Text:
          key.rank = 2;
          key.text = Folded(c.text);
          break;
      }
    }
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const int c = Compare(table[a][k], table[b][k]);
      // Descending flips the whole outcome, ranks included, so empty cells then come last. Ties go
      // on to the next key in both directions.
      if (c != 0) return keys[k].descending ? c > 0 : c < 0;
    }
    return false;
  });
  rows.Reorder(order);
}

}  // namespace exportkit
