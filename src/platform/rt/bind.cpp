/*
 * Keeps a stack of binding scopes for each thread and resolves names against it from the innermost
 * scope outwards. A BindScope enters itself on construction and leaves on destruction, while
 * LookupBound and AssignBound walk the stack and hand over to the first scope that has the name.
 * The stack holds plain pointers and owns no scope, so a scope must stay at its address while it
 * lives.
 */
#include "platform/rt/bind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rt/filter.h"
#include "platform/rt/text.h"

namespace rt {
namespace {

std::vector<BindScope*>& ThreadStack() {
  thread_local std::vector<BindScope*> stack;
  return stack;
}

}  // namespace

std::string LowerName(std::string_view name) { return LowerAscii(name); }

// The stack's address is kept so that the destructor can tell whether it runs on the same thread.
BindScope::BindScope() : stack_(&ThreadStack()) { stack_->push_back(this); }

BindScope::~BindScope() {
  if (stack_ != &ThreadStack()) {
    // The scope is in another thread's stack, which that thread may be reading right now.
    std::fputs("BindScope destroyed on a thread that did not create it\n", stderr);
    std::abort();
  }
  // Searched from the top, where the scope normally is. The base of the following reverse iterator
  // is the forward iterator to the same element, which erase needs.
  auto it = std::find(stack_->rbegin(), stack_->rend(), this);
  if (it != stack_->rend()) stack_->erase(std::next(it).base());
}

void BindScope::Bind(std::string_view name, Getter get, Setter set) {
  std::string key = LowerName(name);
  // Replacing in place keeps names unique within a scope, so find can stop at its first match.
  for (Entry& e : entries_) {
    if (e.name == key) {
      e.get = std::move(get);
      e.set = std::move(set);
      return;
    }
  }
  entries_.push_back(Entry{std::move(key), std::move(get), std::move(set)});
}

void BindScope::Unbind(std::string_view name) {
  const std::string key = LowerName(name);
  std::erase_if(entries_, [&](const Entry& e) { return e.name == key; });
}

const BindScope::Entry* BindScope::find(std::string_view name) const {
  // Names are few per scope (two or three); a linear search beats a map here.
  for (const Entry& e : entries_) {
    if (e.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      // Only the name asked for is lowered, one character at a time and without a copy; stored
      // names are lower case already.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = e.name[i] == c;
    }
    if (same) return &e;
  }
  return nullptr;
}

bool BindScope::Has(std::string_view name) const { return find(name) != nullptr; }

std::optional<Value> BindScope::Get(std::string_view name) const {
  const Entry* e = find(name);
  // A name bound with an empty getter reads like an unbound one, as calling an empty std::function
  // would throw.
  if (e == nullptr || !e->get) return std::nullopt;
  return e->get();
}

bool BindScope::Set(std::string_view name, const Value& value) const {
  const Entry* e = find(name);
  if (e == nullptr || !e->set) return false;
  return e->set(value);
}

bool BindScope::StoreText(const Value& v, char* bytes, std::size_t n) {
  // Held in a local of its own because the view below may point into it.
  const std::string digits = v.isText() ? std::string() : NumberText(v.number);
  std::string_view t = v.isText() ? std::string_view(v.text) : std::string_view(digits);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Tested after trailing blanks are cut, so "AB  " fits two bytes. A longer text is refused
  // before anything is written, leaving the variable as it was.
  if (t.size() > n) return false;
  std::memcpy(bytes, t.data(), t.size());
  // Pads with blanks and adds no terminator: "AB" in four bytes is stored as "AB  ".
  std::memset(bytes + t.size(), ' ', n - t.size());
  return true;
}

std::optional<Value> LookupBound(std::string_view name) {
  const auto& stack = ThreadStack();
  // The innermost scope that has the name decides, even if it gives no value; outer scopes are not
  // tried after it.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it)->Has(name)) return (*it)->Get(name);
  return std::nullopt;
}

bool AssignBound(std::string_view name, const Value& value) {
  const auto& stack = ThreadStack();
  // Likewise, a missing setter or a refusal ends the search, so an outer variable of the same name
  // is not changed instead.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it)->Has(name)) return (*it)->Set(name, value);
  return false;
}

std::size_t BindDepth() { return ThreadStack().size(); }

}  // namespace rt
