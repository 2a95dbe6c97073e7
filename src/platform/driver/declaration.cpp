/*
 * Converts single fields between the raw bytes of a record buffer and rt::Value, guided by a
 * FileDecl, and turns field and key names into their 1-based numbers. The accessors look the field
 * up with FieldOf, step to its offset and branch on its type; FieldIsEmpty judges by what
 * ReadField returns. WriteField accepts text for number fields and numbers for STRING fields, and
 * converts and checks a value before it touches the buffer. No state is kept between calls, so
 * they may come in any order.
 */
#include "platform/driver/declaration.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/driver/fieldbytes.h"
#include "platform/rt/filter.h"
#include "platform/rt/types.h"
#include "platform/rt/text.h"

namespace driver {
namespace {

// `name` without the file's prefix: "exp:REGIO" -> "REGIO". nullopt when it carries another
// file's prefix.
std::optional<std::string_view> Unprefixed(const FileDecl& decl, std::string_view name) {
  // Only the first colon splits the name. The result is a view into `name`, so the caller's string
  // must outlive it.
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return name;
  if (!rt::EqualsNoCase(name.substr(0, colon), decl.prefix)) return std::nullopt;
  return name.substr(colon + 1);
}

const FieldDecl* FieldOf(const FileDecl& decl, int field) {
  // Zero and negatives are refused before the subtraction below, which would otherwise index in
  // front of the vector.
  if (field < 1 || static_cast<std::size_t>(field) > decl.fields.size()) return nullptr;
  return &decl.fields[static_cast<std::size_t>(field - 1)];
}

using fieldbytes::Load;
using fieldbytes::Store;

// Strips blanks only: tabs and NUL bytes count as content. The result still points into the
// caller's bytes.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The number a value stands for when it goes into a number field; blank text is 0.
std::optional<double> AsNumber(const rt::Value& v) {
  if (!v.isText()) return v.number;
  std::string_view t = v.text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty()) return 0.0;
  return rt::ParseNumberText(t);
}

// The range is tested after truncation: 7.9 is stored as 7, and -0.5 becomes zero, which an
// unsigned type accepts. The test must precede the cast, because converting an out-of-range double
// to an integer is undefined.
template <class T>
bool StoreInteger(unsigned char* p, double x) {
  // NaN would pass both range comparisons below, since each is false for it.
  if (!std::isfinite(x)) return false;
  const double whole = std::trunc(x);
  if (whole < static_cast<double>(std::numeric_limits<T>::min()) ||
      whole > static_cast<double>(std::numeric_limits<T>::max()))
    return false;
  Store<T>(p, static_cast<T>(whole));
  return true;
}

}  // namespace

namespace {
// DECIMAL fields come in several byte widths; rt::Decimal<N> knows the packing of each.
template <std::size_t N>
std::int64_t DecimalLoadN(const unsigned char* p) {
  rt::Decimal<N> d;
  std::memcpy(d.bytes, p, N);
  return d.hundredths();
}
template <std::size_t N>
bool DecimalStoreN(unsigned char* p, std::int64_t hundredths) {
  // Packing into a local first leaves the record bytes alone when the value is refused.
  rt::Decimal<N> d;
  if (!d.setHundredths(hundredths)) return false;
  std::memcpy(p, d.bytes, N);
  return true;
}

}  // namespace

std::int64_t fieldbytes::LoadDecimal(const unsigned char* p, std::size_t n) {
  // The width is known only at run time but the template needs a constant, hence one case per
  // width.
  switch (n) {
    case 1: return DecimalLoadN<1>(p);
    case 2: return DecimalLoadN<2>(p);
    case 3: return DecimalLoadN<3>(p);
    case 4: return DecimalLoadN<4>(p);
    case 5: return DecimalLoadN<5>(p);
    case 6: return DecimalLoadN<6>(p);
    case 7: return DecimalLoadN<7>(p);
    case 8: return DecimalLoadN<8>(p);
    case 9: return DecimalLoadN<9>(p);
    default: return 0;
  }
}

bool fieldbytes::StoreDecimal(unsigned char* p, std::size_t n, std::int64_t hundredths) {
  switch (n) {
    case 1: return DecimalStoreN<1>(p, hundredths);
    case 2: return DecimalStoreN<2>(p, hundredths);
    case 3: return DecimalStoreN<3>(p, hundredths);
    case 4: return DecimalStoreN<4>(p, hundredths);
    case 5: return DecimalStoreN<5>(p, hundredths);
    case 6: return DecimalStoreN<6>(p, hundredths);
    case 7: return DecimalStoreN<7>(p, hundredths);
    case 8: return DecimalStoreN<8>(p, hundredths);
    case 9: return DecimalStoreN<9>(p, hundredths);
    default: return false;
  }
}

std::int64_t fieldbytes::MaxDecimal(std::size_t n) {
  std::int64_t m = 1;
  // Multiplies 2n-1 times: n = 2 gives 1000, so 999. The bound of 19 stops at 10^18, which still
  // fits an int64.
  for (std::size_t i = 1; i < 2 * n && i < 19; ++i) m *= 10;
  return m - 1;
}

int FileDecl::fieldNumber(const std::string& name) const {
  const auto bare = Unprefixed(*this, name);
  if (!bare) return 0;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (rt::EqualsNoCase(fields[i].name, *bare)) return static_cast<int>(i + 1);
  return 0;
}

// File::SetOrder takes 0 as record order, so test the result before passing it on.
int FileDecl::keyNumber(const std::string& name) const {
  const auto bare = Unprefixed(*this, name);
  if (!bare) return 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (rt::EqualsNoCase(keys[i].name, *bare)) return static_cast<int>(i + 1);
  return 0;
}

std::string FileDecl::qualifiedFieldName(int number) const {
  // Unlike the accessors below, field() throws std::out_of_range for a bad number.
  return prefix + ":" + field(number).name;
}

rt::Value ReadField(const FileDecl& decl, const void* buffer, int field) {
  const FieldDecl* f = FieldOf(decl, field);
  if (f == nullptr) return rt::Value::Text({});
  const auto* p = static_cast<const unsigned char*>(buffer) + f->offset;
  switch (f->type) {
    case FieldType::Byte: return rt::Value::Number(Load<rt::BYTE>(p));
    case FieldType::Short: return rt::Value::Number(Load<rt::SHORT>(p));
    case FieldType::UShort: return rt::Value::Number(Load<rt::USHORT>(p));
    case FieldType::Long: return rt::Value::Number(Load<rt::LONG>(p));
    case FieldType::ULong: return rt::Value::Number(Load<rt::ULONG>(p));
    case FieldType::Real: return rt::Value::Number(Load<rt::REAL>(p));
    case FieldType::Decimal:
      return rt::Value::Number(static_cast<double>(fieldbytes::LoadDecimal(p, f->size)) / 100.0);
    case FieldType::String:
      return rt::Value::Text(
          std::string(TrimRight(std::string_view(reinterpret_cast<const char*>(p), f->size))));
  }
  return rt::Value::Text({});
}

bool WriteField(const FileDecl& decl, void* buffer, int field, const rt::Value& value) {
  const FieldDecl* f = FieldOf(decl, field);
  if (f == nullptr) return false;
  auto* p = static_cast<unsigned char*>(buffer) + f->offset;

  if (f->type == FieldType::String) {
    // Kept in a named string because `text` below may be a view into it.
    const std::string digits = value.isText() ? std::string() : rt::NumberText(value.number);
    const std::string_view text = TrimRight(value.isText() ? std::string_view(value.text) : digits);
    // Measured after trimming, so "AB   " fits a STRING of 2 bytes.
    if (text.size() > f->size) return false;
    std::memcpy(p, text.data(), text.size());
    // The padding also wipes what is left of a longer earlier text.
    std::memset(p + text.size(), ' ', f->size - text.size());
    return true;
  }

  const auto number = AsNumber(value);
  if (!number) return false;
  const double x = *number;
  switch (f->type) {
    case FieldType::Byte: return StoreInteger<rt::BYTE>(p, x);
    case FieldType::Short: return StoreInteger<rt::SHORT>(p, x);
    case FieldType::UShort: return StoreInteger<rt::USHORT>(p, x);
    case FieldType::Long: return StoreInteger<rt::LONG>(p, x);
    case FieldType::ULong: return StoreInteger<rt::ULONG>(p, x);
    case FieldType::Real:
      Store<rt::REAL>(p, x);
      return true;
    case FieldType::Decimal: {
      if (!std::isfinite(x)) return false;
      // Rounding absorbs binary error: 0.29 * 100 comes out just under 29, and a bare cast would
      // store 28.
      const double h = std::round(x * 100.0);
      // Beyond 18 digits no DECIMAL here can hold it, and the conversion below would overflow.
      if (std::fabs(h) >= 1e18) return false;
      // The width decides last: 10.00 is 1000 hundredths, too much for 2 bytes, which end at 999.
      return fieldbytes::StoreDecimal(p, f->size, static_cast<std::int64_t>(h));
    }
    case FieldType::String: break;
  }
  return false;
}

void ClearField(const FileDecl& decl, void* buffer, int field) {
  const FieldDecl* f = FieldOf(decl, field);
  if (f == nullptr) return;
  auto* p = static_cast<unsigned char*>(buffer) + f->offset;
  // A STRING needs blanks, not zeros: TrimRight keeps NUL bytes, so FieldIsEmpty would see a
  // zeroed text as filled.
  std::memset(p, f->type == FieldType::String ? ' ' : 0, f->size);
}

bool FieldIsEmpty(const FileDecl& decl, const void* buffer, int field) {
  const FieldDecl* f = FieldOf(decl, field);
  if (f == nullptr) return true;
  const rt::Value v = ReadField(decl, buffer, field);
  return v.isText() ? v.text.empty() : v.number == 0;
}

}  // namespace driver
