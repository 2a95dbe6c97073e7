#include "platform/rt/binding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/rt/bytes.h"
#include "platform/rt/codepage.h"

namespace rt {

namespace {

constexpr const char* kDoesNotFit = "El valor no cabe en el campo";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

class FunctionBinder final : public Binder {
 public:
  FunctionBinder(std::function<Value()> get, std::function<bool(const Value&, std::string&)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  Value Get() const override { return get_(); }
  bool Set(const Value& value, std::string& error) override { return set_(value, error); }

 private:
  std::function<Value()> get_;
  std::function<bool(const Value&, std::string&)> set_;
};

// Whole-number variables: the value is rounded to the nearest integer and must lie in the type's
// range; a value that does not is refused rather than wrapped, so a typed 300 never becomes 44.
// Number variables are reached through their bytes: a field of a packed record buffer need not
// be aligned for its type, so it is copied in and out, never read through a reference.
using bytes::Load;
using bytes::Store;

// Whole-number variables: the value is rounded to the nearest integer and must lie in the type's
// range; a value that does not is refused rather than wrapped, so a typed 300 never becomes 44.
template <class T>
class IntegerBinder final : public Binder {
 public:
  explicit IntegerBinder(unsigned char* at) : at_(at) {}
  Value Get() const override { return Value::Number(static_cast<double>(Load<T>(at_))); }
  bool Set(const Value& value, std::string& error) override {
    const double d = std::nearbyint(detail::AsNumber(value));
    if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d > static_cast<double>(std::numeric_limits<T>::max())) {
      error = kDoesNotFit;
      return false;
    }
    Store<T>(at_, static_cast<T>(d));
    return true;
  }

 private:
  unsigned char* at_;
};

class RealBinder final : public Binder {
 public:
  explicit RealBinder(unsigned char* at) : at_(at) {}
  Value Get() const override { return Value::Number(Load<REAL>(at_)); }
  bool Set(const Value& value, std::string& error) override {
    const double d = detail::AsNumber(value);
    if (!std::isfinite(d)) {
      error = kDoesNotFit;
      return false;
    }
    Store<REAL>(at_, d);
    return true;
  }

 private:
  unsigned char* at_;
};

template <class T>
unsigned char* BytesOf(T& v) {
  return reinterpret_cast<unsigned char*>(&v);
}

class StdStringBinder final : public Binder {
 public:
  explicit StdStringBinder(std::string& v) : v_(&v) {}
  Value Get() const override { return Value::Text(*v_); }
  bool Set(const Value& value, std::string&) override {
    *v_ = detail::AsText(value);
    return true;
  }

 private:
  std::string* v_;
};

// A record string: Windows-1252 bytes, blank-padded. In `digits` mode it holds a number written in
// decimal digits (blank for 0) and reads as a Number.
class StringBytesBinder final : public Binder {
 public:
  StringBytesBinder(char* bytes, std::size_t size, bool digits)
      : bytes_(bytes), size_(size), digits_(digits) {}

  Value Get() const override {
    std::size_t n = size_;
    while (n > 0 && bytes_[n - 1] == ' ') --n;
    const std::string_view raw(bytes_, n);
    if (digits_) return Value::Number(detail::AsNumber(Value::Text(std::string(raw))));
    return Value::Text(Cp1252ToUtf8(raw));
  }

  bool Set(const Value& value, std::string& error) override {
    std::string bytes;
    if (digits_) {
      const double d = detail::AsNumber(value);
      if (!std::isfinite(d)) {
        error = kDoesNotFit;
        return false;
      }
      bytes = detail::DigitsOf(d);
      if (bytes.size() > size_) {
        error = kDoesNotFit;
        return false;
      }
    } else {
      bytes = Utf8ToCp1252(detail::AsText(value));
      if (bytes.size() > size_) bytes.resize(size_);
    }
    std::memcpy(bytes_, bytes.data(), bytes.size());
    std::memset(bytes_ + bytes.size(), ' ', size_ - bytes.size());
    return true;
  }

 private:
  char* bytes_;
  std::size_t size_;
  bool digits_;
};

}  // namespace

namespace detail {

double AsNumber(const Value& v) {
  if (!v.isText()) return v.number;
  std::string_view s = Trim(v.text);
  if (s.empty()) return 0;
  std::string copy(s);
  for (char& c : copy)
    if (c == ',') c = '.';
  double d = 0;
  const char* first = copy.data();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, copy.data() + copy.size(), d);
  if (ec != std::errc() || ptr != copy.data() + copy.size()) return 0;
  return d;
}

std::string DigitsOf(double number) {
  if (number == 0) return {};
  char buf[64];
  if (std::fabs(number - std::nearbyint(number)) < 1e-9 && std::fabs(number) < 1e17) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::nearbyint(number)));
    return buf;
  }
  // Shortest text that reads back as the same double.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, ptr);
}

std::string AsText(const Value& v) {
  if (v.isText()) return v.text;
  if (v.number == 0) return "0";
  return DigitsOf(v.number);
}

Binding BindStringBytes(char* bytes, std::size_t size, bool digits) {
  return std::make_shared<StringBytesBinder>(bytes, size, digits);
}

bool SetHundredths(const Value& v, std::int64_t max, std::int64_t& out, std::string& error) {
  const double d = std::nearbyint(AsNumber(v) * 100.0);
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(max)) {
    error = kDoesNotFit;
    return false;
  }
  out = static_cast<std::int64_t>(d);
  return true;
}

}  // namespace detail

Binding Bind(BYTE& variable) { return std::make_shared<IntegerBinder<BYTE>>(BytesOf(variable)); }
Binding Bind(SHORT& variable) { return std::make_shared<IntegerBinder<SHORT>>(BytesOf(variable)); }
Binding Bind(USHORT& variable) { return std::make_shared<IntegerBinder<USHORT>>(BytesOf(variable)); }
Binding Bind(LONG& variable) { return std::make_shared<IntegerBinder<LONG>>(BytesOf(variable)); }
Binding Bind(ULONG& variable) { return std::make_shared<IntegerBinder<ULONG>>(BytesOf(variable)); }
Binding Bind(REAL& variable) { return std::make_shared<RealBinder>(BytesOf(variable)); }

Binding BindNumberAt(NumberType type, void* address) {
  auto* at = static_cast<unsigned char*>(address);
  switch (type) {
    case NumberType::Byte: return std::make_shared<IntegerBinder<BYTE>>(at);
    case NumberType::Short: return std::make_shared<IntegerBinder<SHORT>>(at);
    case NumberType::UShort: return std::make_shared<IntegerBinder<USHORT>>(at);
    case NumberType::Long: return std::make_shared<IntegerBinder<LONG>>(at);
    case NumberType::ULong: return std::make_shared<IntegerBinder<ULONG>>(at);
    case NumberType::Real: return std::make_shared<RealBinder>(at);
  }
  return nullptr;
}
Binding Bind(std::string& variable) { return std::make_shared<StdStringBinder>(variable); }

Binding BindFunctions(std::function<Value()> get,
                      std::function<bool(const Value&, std::string&)> set) {
  return std::make_shared<FunctionBinder>(std::move(get), std::move(set));
}

}  // namespace rt
