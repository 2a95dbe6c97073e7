// Filter expressions: texts such as "glo:mes = exp:mes and glo:ano = exp:ano", parsed once and
// evaluated for every record a view reads.
//
// Grammar (keywords and names in any case; blanks, tabs and line breaks between tokens):
//   expression := and { OR and }
//   and        := comparison { AND comparison }
//   comparison := unary [ ( '=' | '<>' | '<' | '<=' | '>' | '>=' ) unary ]
//   unary      := NOT unary | primary
//   primary    := name | number | text | '(' expression ')'
//   name       := ( letter | '_' ) { letter | digit | '_' | ':' }      -- "exp:mes", "id_1:regio"
//   number     := [ '+' | '-' ] digits [ '.' digits ]  |  [ '+' | '-' ] '.' digits
//   text       := "'" { char | "''" } "'"  |  '"' { char | '""' } '"'
// So NOT binds tighter than a comparison ("not a = b" is "(not a) = b"; write "not (a = b)"),
// a comparison tighter than AND, AND tighter than OR. A comparison does not chain ("a = b = c" is
// refused). Nesting of parentheses and NOTs is limited to kMaxDepth levels.
//
// Values: a comparison gives 1 or 0; NOT, AND and OR take any value as true when it is a non-zero
// number or a text that is not blank, and give 1 or 0. The filter passes a record when the whole
// expression is true.
//
// Comparison:
// - two numbers: numerically;
// - two texts: byte by byte (case counts), trailing blanks ignored, so "3" equals "3 " and the
//   STRING(20) "3" equals a STRING(2) "3 ", but not "03";
// - a number and a text: as numbers when the text is a decimal number (blanks around it allowed;
//   a blank text is not a number), else as texts, the number written as by NumberText.
//
// Errors are values, never exceptions: a text that does not parse gives a Filter whose ok() is
// false and whose error() says where and what was expected; evaluating a name the resolver does
// not know, or evaluating a Filter that did not parse, gives an error result.
//
// A Filter is immutable after Parse; copies are cheap and any number of threads may evaluate the
// same Filter at once (the resolver runs on the evaluating thread).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/value.h"

namespace rt {

// Gives the value of a name, which is passed lower-cased ("exp:mes"); nullopt when unknown.
// A view's resolver looks at its record fields first, then at the thread's bind scopes.
using FilterResolver = std::function<std::optional<Value>(std::string_view lowerName)>;

// A resolver over the calling thread's bind scopes only (LookupBound).
FilterResolver BoundNamesResolver();

struct FilterResult {
  bool value = false;  // the expression's truth; false whenever error is set
  std::string error;   // empty when the evaluation succeeded
  bool ok() const { return error.empty(); }
};

class Filter {
 public:
  static constexpr int kMaxDepth = 200;

  Filter();  // the empty, unparsed filter: not ok, "no filter text"

  static Filter Parse(std::string_view text);

  bool ok() const { return error_.empty(); }
  // "at position 12: expected ')' but found end of text"; empty when ok.
  const std::string& error() const { return error_; }
  // 0-based byte offset in the text where the error was found.
  std::size_t errorPosition() const { return errorPos_; }
  const std::string& text() const { return text_; }
  // The distinct names the expression refers to, lower-cased, in order of first appearance.
  const std::vector<std::string>& names() const;

  FilterResult Evaluate(const FilterResolver& resolve) const;

  struct Program;  // the parsed expression, shared by copies

 private:
  std::string text_;
  std::string error_;
  std::size_t errorPos_ = 0;
  std::shared_ptr<const Program> program_;
};

// A number written as text for comparisons and text fields: decimal digits, '-' when negative,
// no exponent, and the fraction only when the number is not whole ("7", "-3", "2.5").
std::string NumberText(double n);

// The text as a decimal number ([sign] digits [. digits], blanks around it allowed), or nullopt.
std::optional<double> ParseNumberText(std::string_view text);

}  // namespace rt
