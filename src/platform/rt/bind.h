// Names bound to variables, for filter expressions: BIND.
//
// A bind scope maps names ("glo:mes") to a getter that reads the variable's current value, and
// optionally a setter. Names are matched without regard to case (stored lower-cased). A window's
// procedure creates its scope while it runs: constructing a BindScope pushes it on the calling
// thread's stack of scopes, destroying it pops it. LookupBound searches the calling thread's
// stack, innermost scope first, so a procedure sees its own bindings before those of the
// procedures that called it on the same thread; other threads' scopes are never seen.
//
// Thread rules: a BindScope belongs to the thread that constructed it; it must be used and
// destroyed on that thread (destroying it elsewhere is a programming error and aborts). Scopes
// are normally destroyed in reverse order of construction; one destroyed out of order is taken
// out of the stack wherever it is. The getters run on the thread that looks the name up; a getter
// of a shared variable must read it whole (the shared-value wrappers do).
//
// Texts returned by getters are compared byte for byte by filters; bind record-style text
// (Windows-1252 bytes) so that it compares with record fields, which the driver gives as stored.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rt/types.h"
#include "platform/rt/value.h"

namespace rt {

class BindScope {
 public:
  using Getter = std::function<Value()>;
  // Stores the value; false when the variable cannot take it.
  using Setter = std::function<bool(const Value&)>;

  BindScope();   // pushes this scope on the calling thread's stack
  ~BindScope();  // pops it
  BindScope(const BindScope&) = delete;
  BindScope& operator=(const BindScope&) = delete;

  // Binds `name` (any case) in this scope, replacing an earlier binding of the same name.
  void Bind(std::string_view name, Getter get, Setter set = {});

  // Binds a STRING(N) variable that lives at least as long as this scope: it reads as its text
  // without trailing blanks and takes a text that fits (or a number, written as its digits).
  template <std::size_t N>
  void BindString(std::string_view name, String<N>& var) {
    Bind(
        name, [&var] { return Value::Text(var.str()); },
        [&var](const Value& v) { return StoreText(v, var.bytes, N); });
  }

  void Unbind(std::string_view name);

  // This scope only.
  bool Has(std::string_view name) const;
  std::optional<Value> Get(std::string_view name) const;
  // False when the name is not bound here, is bound without a setter, or the setter refused.
  bool Set(std::string_view name, const Value& value) const;

 private:
  struct Entry {
    std::string name;  // lower case
    Getter get;
    Setter set;
  };
  const Entry* find(std::string_view name) const;
  static bool StoreText(const Value& v, char* bytes, std::size_t n);

  std::vector<Entry> entries_;
  std::vector<BindScope*>* stack_;  // the owning thread's stack
};

// The value of `name` (any case) in the calling thread's innermost scope that binds it; nullopt
// when no scope of this thread binds it.
std::optional<Value> LookupBound(std::string_view name);

// Sets `name` through the innermost scope that binds it; false when none does or it refused.
bool AssignBound(std::string_view name, const Value& value);

// Number of scopes on the calling thread's stack.
std::size_t BindDepth();

// ASCII lower case of `name`, the form in which bound names and filter names are matched.
std::string LowerName(std::string_view name);

}  // namespace rt
