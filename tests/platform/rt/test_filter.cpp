/*
 * Checks the record filter, a small language of comparisons joined by and, or and not, together
 * with the bound names it reads. A text is parsed once into a Filter, which is then evaluated any
 * number of times with a resolver that supplies a value for each name. A table pins down results
 * and error positions, and random texts check that parsing ends in a filter or an error. The bind
 * tests then cover the stack of scopes behind BoundNamesResolver, which belongs to one thread and
 * is searched from the innermost scope outwards.
 */
#include "platform/rt/filter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/bind.h"

namespace {

using rt::Filter;
using rt::Value;

// The two errors come at different stages: a malformed text fails in Parse, an unknown name only
// in Evaluate.
enum class Want { True, False, ParseError, EvalError };

struct Case {
  std::string text;
  std::map<std::string, Value> names;  // lower-case names the resolver knows
  Want want;
  std::string errorPart = {};  // for errors: a part of the message
  std::size_t errorPos = 0;    // for parse errors: the 0-based offset
};

Value T(std::string s) { return Value::Text(std::move(s)); }
Value N(double n) { return Value::Number(n); }

// A month as the globals hold it (STRING(20) read without its padding) and a record's.
const std::map<std::string, Value> kMonth = {
    {"glo:mes", T("3")}, {"glo:ano", T("2024")}, {"exp:mes", T("3 ")}, {"exp:ano", T("2024")}};

// With an empty inner text this gives brackets around nothing, which must fail on depth before the
// missing operand is noticed.
std::string Nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '(') + inner +
         std::string(static_cast<std::size_t>(depth), ')');
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Built once and handed out by reference, as some of the texts are tens of thousands of characters
// long.
const std::vector<Case>& Cases() {
  // Error offsets count from 0 and may equal the length of the text: "(glo:mes = exp:mes" has 18
  // characters and misses its bracket at 18. Nesting may go 200 deep, so the 201st bracket fails
  // at offset 200 and the 201st "not " at 200 * 4 = 800. A flat chain of 5000 ands or ors does not
  // count as nesting. Both sides of and and or are looked at, so an unknown name is an error even
  // where the left side already decides the result.
  static const std::vector<Case> cases = {
      // The program's month filters.
      {"glo:mes = exp:mes and glo:ano = exp:ano", kMonth, Want::True},
      {"GLO:MES = EXP:MES AND Glo:Ano = Exp:Ano", kMonth, Want::True},
      {"glo:mes = exp:mes and glo:ano = exp:ano",
       {{"glo:mes", T("3")}, {"glo:ano", T("2024")}, {"exp:mes", T("03")}, {"exp:ano", T("2024")}},
       Want::False},
      {"glo:mes = exp:mes and glo:ano = exp:ano",
       {{"glo:mes", T("0")}, {"glo:ano", T("0")}, {"exp:mes", T("3 ")}, {"exp:ano", T("2024")}},
       Want::False},
      {"glo:mes = id_:mes and glo:ano = id_:ano",
       {{"glo:mes", T("12                  ")}, {"glo:ano", T("2024")},
        {"id_:mes", T("12")}, {"id_:ano", T("2024")}},
       Want::True},
      // A line whose prescription is missing: blank fields never match.
      {"glo:mes = exp:mes", {{"glo:mes", T("1")}, {"exp:mes", T("")}}, Want::False},

      // Text comparison: trailing blanks do not count, leading ones and case do.
      {"'abc' = 'abc   '", {}, Want::True},
      {"' abc' = 'abc'", {}, Want::False},
      {"'ABC' = 'abc'", {}, Want::False},
      {"'abc' < 'abd'", {}, Want::True},
      {"'ab' < 'abc'", {}, Want::True},
      {"'b' > 'abc'", {}, Want::True},
      {"'' = '   '", {}, Want::True},
      {"\"it's\" = 'it''s'", {}, Want::True},
      {"'say \"hi\"' = \"say \"\"hi\"\"\"", {}, Want::True},
      {"'\xE9' > 'z'", {}, Want::True},  // bytes compare unsigned (Windows-1252 e-acute)

      // Numbers.
      {"3 = 3.0", {}, Want::True},
      {"2.5 < 10", {}, Want::True},
      {".5 = 0.5", {}, Want::True},
      {"-2 < 1", {}, Want::True},
      {"x >= -7.25", {{"x", N(-7.25)}}, Want::True},
      {"x <> 1", {{"x", N(1)}}, Want::False},
      {"x <= 0", {{"x", N(0)}}, Want::True},
      {"x > 0", {{"x", N(0)}}, Want::False},

      // Number against text: numerically when the text is a number, else as texts.
      {"exp:regio = '7'", {{"exp:regio", N(7)}}, Want::True},
      {"exp:regio = ' 7 '", {{"exp:regio", N(7)}}, Want::True},
      {"'07' = exp:regio", {{"exp:regio", N(7)}}, Want::True},
      {"exp:regio < '10'", {{"exp:regio", N(7)}}, Want::True},
      {"exp:regio = 'siete'", {{"exp:regio", N(7)}}, Want::False},
      {"exp:regio < 'a'", {{"exp:regio", N(7)}}, Want::True},  // "7" < "a" as texts
      {"exp:regio = ''", {{"exp:regio", N(0)}}, Want::False},  // blank is not a number

      // Logic and precedence: NOT > comparison > AND > OR.
      {"1 = 1 or 1 = 2 and 1 = 2", {}, Want::True},
      {"(1 = 1 or 1 = 2) and 1 = 2", {}, Want::False},
      {"not 1 = 2", {}, Want::False},  // (not 1) = 2 -> 0 = 2
      {"not (1 = 2)", {}, Want::True},
      {"not 0 = 1", {}, Want::True},  // (not 0) = 1
      {"NOT NOT x", {{"x", T("a")}}, Want::True},
      {"x", {{"x", T("   ")}}, Want::False},
      {"x", {{"x", N(2)}}, Want::True},
      {"x and y", {{"x", N(1)}, {"y", T("")}}, Want::False},
      {"x or y", {{"x", N(0)}, {"y", T("z")}}, Want::True},
      {"a=1 AND b=2 Or c=3", {{"a", N(0)}, {"b", N(2)}, {"c", N(3)}}, Want::True},
      {" \t(glo:mes='3')\n", kMonth, Want::True},
      {Nested(150, "1 = 1"), {}, Want::True},
      {Repeat("x = 1 and ", 5000) + "x = 1", {{"x", N(1)}}, Want::True},
      {Repeat("x = 2 or ", 5000) + "x = 1", {{"x", N(1)}}, Want::True},

      // Unknown names are errors at evaluation, on every record.
      {"glo:mes = exp:mes", {{"glo:mes", T("1")}}, Want::EvalError, "'exp:mes'"},
      {"1 = 2 and nadie = 1", {}, Want::EvalError, "unknown name 'nadie'"},
      {"1 = 1 or nadie = 1", {}, Want::EvalError, "unknown name"},

      // Malformed texts.
      {"", {}, Want::ParseError, "empty", 0},
      {"   ", {}, Want::ParseError, "empty", 3},
      {"(glo:mes = exp:mes", {}, Want::ParseError, "expected ')'", 18},
      {"glo:mes = exp:mes)", {}, Want::ParseError, "found ')'", 17},
      {"()", {}, Want::ParseError, "expected a name, a number, a text or '('", 1},
      {"glo:mes =", {}, Want::ParseError, "but found the end of the text", 9},
      {"glo:mes = exp:mes and", {}, Want::ParseError, "expected a name", 21},
      {"and x = 1", {}, Want::ParseError, "found 'and'", 0},
      {"x = 1 or or y = 2", {}, Want::ParseError, "found 'or'", 9},
      {"= 1", {}, Want::ParseError, "found '='", 0},
      {"x = 'abc", {}, Want::ParseError, "not closed", 4},
      {"x = \"abc'", {}, Want::ParseError, "not closed", 4},
      {"x = 'it''", {}, Want::ParseError, "not closed", 4},
      {"x = 1 = 2", {}, Want::ParseError, "comparisons do not chain", 6},
      {"x == 1", {}, Want::ParseError, "found '='", 3},
      {"x = 1 y = 2", {}, Want::ParseError, "found the name 'y'", 6},
      {"x # 1", {}, Want::ParseError, "unexpected character '#'", 2},
      {"x = \x01", {}, Want::ParseError, "unexpected character '\\x01'", 4},
      {"3abc = 1", {}, Want::ParseError, "number may not run into a name", 1},
      {"x = -", {}, Want::ParseError, "a number after the sign", 5},
      {"x = - 'a'", {}, Want::ParseError, "a number after the sign", 6},
      {"not", {}, Want::ParseError, "expected a name", 3},
      {Nested(10000, "1 = 1"), {}, Want::ParseError, "deeper than 200", 200},
      {Nested(10000, ""), {}, Want::ParseError, "deeper than 200", 200},
      {std::string(10000, '('), {}, Want::ParseError, "deeper than 200", 200},
      {Repeat("not ", 10000) + "x", {}, Want::ParseError, "deeper than 200", 800},
      {std::string(10000, ')'), {}, Want::ParseError, "found ')'", 0},
  };
  return cases;
}

TEST(Filter, TableOfTextsBindingsAndOutcomes) {
  for (const Case& c : Cases()) {
    // Cut to 80 characters so that a failure in one of the very long cases stays readable.
    SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
    const Filter f = Filter::Parse(c.text);
    if (c.want == Want::ParseError) {
      ASSERT_FALSE(f.ok());
      EXPECT_NE(f.error().find(c.errorPart), std::string::npos) << f.error();
      EXPECT_EQ(f.errorPosition(), c.errorPos) << f.error();
      // The message counts characters from 1 while errorPosition() counts from 0, so offset 18
      // reads "at character 19: ".
      EXPECT_EQ(f.error().rfind("at character " + std::to_string(c.errorPos + 1) + ": ", 0), 0u)
          << f.error();
      // Evaluating a filter that did not parse is allowed. It gives an error and the value false,
      // so a caller that looks at the value alone takes no record.
      const rt::FilterResult r = f.Evaluate([](std::string_view) { return std::nullopt; });
      EXPECT_FALSE(r.ok());
      EXPECT_FALSE(r.value);
      continue;
    }
    ASSERT_TRUE(f.ok()) << f.error();
    const auto resolve = [&](std::string_view name) -> std::optional<Value> {
      // The maps above hold lower-case names and are searched exactly, so a name passed on as
      // written would look unknown.
      EXPECT_EQ(rt::LowerName(name), std::string(name)) << "names reach the resolver lower-cased";
      auto it = c.names.find(std::string(name));
      if (it == c.names.end()) return std::nullopt;
      return it->second;
    };
    // Evaluate twice: a parsed filter is used for many records.
    for (int round = 0; round < 2; ++round) {
      const rt::FilterResult r = f.Evaluate(resolve);
      if (c.want == Want::EvalError) {
        EXPECT_FALSE(r.ok());
        // An error also leaves the value false, even for "1 = 1 or nadie = 1", whose left side is
        // true.
        EXPECT_FALSE(r.value);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
      } else {
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.value, c.want == Want::True);
      }
    }
  }
}

TEST(Filter, NamesAreListedOnceLowerCased) {
  const Filter f = Filter::Parse("GLO:MES = exp:mes and glo:ano = EXP:ANO and glo:mes <> ''");
  ASSERT_TRUE(f.ok());
  // Five mentions make four names, in the order of their first appearance.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"glo:mes", "exp:mes", "glo:ano", "exp:ano"}));
  // A default-constructed filter holds no text and behaves like one that failed to parse.
  EXPECT_FALSE(Filter().ok());
  EXPECT_FALSE(Filter().Evaluate(rt::BoundNamesResolver()).ok());
}

// Garbage made of the filter's own characters must give a value or an error, never a crash.
TEST(Filter, GarbageNeverCrashes) {
  // Includes the letters of and, or and not, quotes, a tab and the byte 0xFF, so the random texts
  // often come close to real filters.
  const std::string alphabet = "()'\"=<>+-.0123456789 abcnotdrAND:_x\t\xff";
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 gen(12345);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 60);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = length(gen); n > 0; --n) text += alphabet[pick(gen)];
    const Filter f = Filter::Parse(text);
    if (!f.ok()) {
      // An error at the end of the text has the position size(), hence not strictly less.
      EXPECT_LE(f.errorPosition(), text.size());
      continue;
    }
    ++parsed;
    // Any name resolves to a text, so unknown names are ruled out and whatever parsed must also
    // evaluate.
    const auto r = f.Evaluate([](std::string_view) { return Value::Text("a"); });
    EXPECT_TRUE(r.ok()) << text << ": " << r.error;
  }
  // Without this the test would pass even if the parser refused all 20000 texts.
  EXPECT_GT(parsed, 0);
}

TEST(NumberText, DigitsWithoutExponentOrNeedlessFraction) {
  EXPECT_EQ(rt::NumberText(7), "7");
  EXPECT_EQ(rt::NumberText(-3), "-3");
  // Negative zero must lose its sign, or it would differ from 0 when compared as text.
  EXPECT_EQ(rt::NumberText(-0.0), "0");
  EXPECT_EQ(rt::NumberText(2.5), "2.5");
  EXPECT_EQ(rt::NumberText(7790001234567.0), "7790001234567");
  // Large whole numbers are written out in full, since ParseNumberText does not accept an exponent
  // and could not read one back.
  EXPECT_EQ(rt::NumberText(1e20), "100000000000000000000");
  EXPECT_EQ(rt::ParseNumberText(" -12.50 "), -12.5);
  EXPECT_EQ(rt::ParseNumberText("+4"), 4);
  EXPECT_EQ(rt::ParseNumberText("5."), 5);
  EXPECT_FALSE(rt::ParseNumberText(""));
  EXPECT_FALSE(rt::ParseNumberText("."));
  EXPECT_FALSE(rt::ParseNumberText("1e5"));
  EXPECT_FALSE(rt::ParseNumberText("1 2"));
  EXPECT_FALSE(rt::ParseNumberText("--1"));
}

// ---------------------------------------------------------------------------------------------
// BIND: scopes on the calling thread's stack, innermost first.

TEST(BindScope, InnermostScopeWinsAndPopsOnDestruction) {
  // Both variables are declared ahead of the scopes that refer to them, so they outlive the
  // bindings.
  rt::String<20> mes("3");
  rt::String<20> inner("9");
  EXPECT_FALSE(rt::LookupBound("glo:mes"));
  {
    rt::BindScope outer;
    outer.BindString("GLO:MES", mes);
    // Bound with a getter only: the name can be read, but AssignBound refuses it further down.
    outer.Bind("glo:ano", [] { return Value::Text("2024"); });
    ASSERT_EQ(rt::BindDepth(), 1u);
    EXPECT_EQ(rt::LookupBound("glo:mes")->text, "3");
    {
      rt::BindScope called;
      called.BindString("glo:mes", inner);
      EXPECT_EQ(rt::LookupBound("Glo:Mes")->text, "9");
      EXPECT_EQ(rt::LookupBound("glo:ano")->text, "2024");  // falls through to the outer scope
      // The assignment goes to the innermost binding. The number is stored as text and padded to
      // 20 characters, two digits and 18 blanks, while the outer variable keeps its "3".
      EXPECT_TRUE(rt::AssignBound("glo:mes", Value::Number(11)));
      EXPECT_EQ(inner.raw(), std::string("11") + std::string(18, ' '));
      EXPECT_FALSE(rt::AssignBound("glo:ano", Value::Text("x")));  // bound without a setter
    }
    EXPECT_EQ(rt::BindDepth(), 1u);
    EXPECT_EQ(rt::LookupBound("glo:mes")->text, "3");
    // 21 characters do not fit into 20. The call reports that and leaves the variable as it was
    // instead of cutting the text.
    EXPECT_FALSE(outer.Set("glo:mes", Value::Text(std::string(21, 'x'))));  // does not fit
    EXPECT_EQ(mes.str(), "3");

    // The variable is read at every lookup, so a filter sees the current month.
    const Filter f = Filter::Parse("glo:mes = '5'");
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(f.Evaluate(rt::BoundNamesResolver()).value);
    // Changed after the filter was parsed. The same Filter object now gives true, so parsing has
    // stored the name and not its value.
    mes = "5";
    EXPECT_TRUE(f.Evaluate(rt::BoundNamesResolver()).value);

    outer.Unbind("glo:mes");
    EXPECT_FALSE(rt::LookupBound("glo:mes"));
  }
  EXPECT_EQ(rt::BindDepth(), 0u);
  EXPECT_FALSE(rt::LookupBound("glo:ano"));
}

TEST(BindScope, ScopesDestroyedOutOfOrderLeaveTheStack) {
  // Held by pointers so that the older scope can be destroyed first, which nested blocks cannot
  // do.
  auto first = std::make_unique<rt::BindScope>();
  auto second = std::make_unique<rt::BindScope>();
  first->Bind("a", [] { return Value::Number(1); });
  second->Bind("b", [] { return Value::Number(2); });
  first.reset();
  // Removing the older scope takes out that one and not the top of the stack: "b" must still be
  // found.
  EXPECT_EQ(rt::BindDepth(), 1u);
  EXPECT_FALSE(rt::LookupBound("a"));
  EXPECT_EQ(rt::LookupBound("b")->number, 2);
  second.reset();
  EXPECT_EQ(rt::BindDepth(), 0u);
}

TEST(BindScope, OtherThreadsDoNotSeeAScope) {
  rt::BindScope scope;
  scope.Bind("glo:mes", [] { return Value::Text("3"); });
  // Both start with values that would fail the checks, so the test passes only if the thread has
  // really set them.
  bool seenElsewhere = true;
  std::size_t depthElsewhere = 99;
  std::thread other([&] {
    seenElsewhere = rt::LookupBound("glo:mes").has_value();
    rt::BindScope own;
    own.Bind("glo:mes", [] { return Value::Text("4"); });
    // One, not two: the scope of the first thread does not count here.
    depthElsewhere = rt::BindDepth();
  });
  other.join();
  EXPECT_FALSE(seenElsewhere);
  EXPECT_EQ(depthElsewhere, 1u);
  EXPECT_EQ(rt::LookupBound("glo:mes")->text, "3");
}

TEST(BindScopeDeathTest, DestroyedOnAnotherThreadAborts) {
  // The statement starts a thread, so the child process is launched afresh instead of being forked
  // from the running test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child only, so the abort does not end the test program. The last
  // argument is a pattern that must be found in what the child writes to stderr.
  EXPECT_DEATH(
      {
        auto* scope = new rt::BindScope;
        std::thread([scope] { delete scope; }).join();
      },
      "did not create it");
}

}  // namespace
