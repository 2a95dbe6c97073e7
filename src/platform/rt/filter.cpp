/*
 * Turns a filter text into a tree of nodes once, then computes its truth against values supplied
 * by a resolver. Lexer cuts the text into tokens, Parser holds one token ahead and appends nodes
 * to a Program by recursive descent, and Filter::Parse keeps the finished Program behind a shared
 * pointer to const. Evaluate walks that tree from the root with an Evaluator of its own.
 * ParseNumberText serves both the literals of the filter and the comparison of a number with a
 * text.
 */
#include "platform/rt/filter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/rt/bind.h"

namespace rt {

// ---------------------------------------------------------------------------------------------
// The parsed form: a flat array of nodes (children refer to nodes by index), so copies share it
// and destroying it never recurses, however long the expression.

enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

// Children are added before their parent, so the root is the last node. "a = 1" gives a Name at 0,
// a Number at 1 and a Compare with children {0, 1} at 2, which is the root.
struct Filter::Program {
  enum class Kind { Number, Text, Name, Compare, Not, And, Or };
  struct Node {
    Kind kind = Kind::Number;
    CmpOp op = CmpOp::Eq;
    double number = 0;
    std::string text;          // Text: the literal; Name: the lower-cased name
    std::vector<int> children; // Compare: 2; Not: 1; And / Or: 2 or more
  };
  std::vector<Node> nodes;
  int root = -1;
  std::vector<std::string> names;
};

namespace {

using Program = Filter::Program;
using Kind = Program::Kind;

// ---------------------------------------------------------------------------------------------
// Tokens

enum class Tok { End, Name, Number, Text, LParen, RParen, Cmp, And, Or, Not, Plus, Minus };

// pos and len cover the token as it stands in the source, quotes included, while text holds the
// value after quote handling: for 'it''s' len is 7 and text is it's.
struct Token {
  Tok kind = Tok::End;
  std::size_t pos = 0;
  std::size_t len = 0;
  std::string text;  // Name: as written; Text: the literal's value
  double number = 0;
  CmpOp op = CmpOp::Eq;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct ParseError {
  std::size_t pos = 0;
  std::string message;
};

// Makes a piece of source printable for an error message: bytes outside printable ASCII become
// \xNN, so a tab shows as '\x09', and input beyond max bytes is cut and marked with three dots.
std::string Quoted(std::string_view s, std::size_t max = 20) {
  std::string out = "'";
  for (std::size_t i = 0; i < s.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (s.size() > max) out += "...";
  out += "'";
  return out;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // False with `err` set on a character that starts no token or an unterminated text.
  bool Next(Token& t, ParseError& err) {
    while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
    t = Token{};
    t.pos = i_;
    if (i_ >= s_.size()) {
      t.kind = Tok::End;
      return true;
    }
    const char c = s_[i_];
    if (IsLetter(c) || c == '_') {
      std::size_t j = i_ + 1;
      while (j < s_.size() && (IsLetter(s_[j]) || IsDigit(s_[j]) || s_[j] == '_' || s_[j] == ':'))
        ++j;
      t.text = std::string(s_.substr(i_, j - i_));
      // Keywords are matched on the whole word, so "order" and "not_x" stay names.
      const std::string lower = LowerName(t.text);
      t.kind = lower == "and" ? Tok::And : lower == "or" ? Tok::Or : lower == "not" ? Tok::Not
                                                                                   : Tok::Name;
      return Take(t, j);
    }
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) {
      std::size_t j = i_;
      while (j < s_.size() && IsDigit(s_[j])) ++j;
      if (j < s_.size() && s_[j] == '.') {
        ++j;
        while (j < s_.size() && IsDigit(s_[j])) ++j;
      }
      // Without this check "12abc" would split into the number 12 and the name abc. The position
      // reported is that of the first letter.
      if (j < s_.size() && (IsLetter(s_[j]) || s_[j] == '_')) {
        err = {j, "a number may not run into a name: " + Quoted(s_.substr(i_, j + 1 - i_))};
        return false;
      }
      t.kind = Tok::Number;
      t.number = ParseNumberText(s_.substr(i_, j - i_)).value_or(0);
      return Take(t, j);
    }
    if (c == '\'' || c == '"') {
      std::size_t j = i_ + 1;
      std::string value;
      // Runs to the first quote of the opening kind that is not doubled; the other kind of quote
      // is an ordinary character here. An unclosed text is reported at its opening quote, not at
      // the end.
      for (;;) {
        if (j >= s_.size()) {
          err = {i_, std::string("text opened with ") + c + " is not closed"};
          return false;
        }
        if (s_[j] == c) {
          if (j + 1 < s_.size() && s_[j + 1] == c) {  // doubled quote: one quote in the text
            value += c;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += s_[j++];
      }
      t.kind = Tok::Text;
      t.text = std::move(value);
      return Take(t, j);
    }
    switch (c) {
      case '(': t.kind = Tok::LParen; return Take(t, i_ + 1);
      case ')': t.kind = Tok::RParen; return Take(t, i_ + 1);
      case '+': t.kind = Tok::Plus; return Take(t, i_ + 1);
      case '-': t.kind = Tok::Minus; return Take(t, i_ + 1);
      case '=': t.kind = Tok::Cmp; t.op = CmpOp::Eq; return Take(t, i_ + 1);
      // The two-character operators are tried first; otherwise "<=" would come out as "<" and a
      // stray "=".
      case '<':
        t.kind = Tok::Cmp;
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '>') { t.op = CmpOp::Ne; return Take(t, i_ + 2); }
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') { t.op = CmpOp::Le; return Take(t, i_ + 2); }
        t.op = CmpOp::Lt;
        return Take(t, i_ + 1);
      case '>':
        t.kind = Tok::Cmp;
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') { t.op = CmpOp::Ge; return Take(t, i_ + 2); }
        t.op = CmpOp::Gt;
        return Take(t, i_ + 1);
      default: break;
    }
    err = {i_, "unexpected character " + Quoted(s_.substr(i_, 1))};
    return false;
  }

  std::string_view source(const Token& t) const { return s_.substr(t.pos, t.len); }

 private:
  bool Take(Token& t, std::size_t end) {
    t.len = end - i_;
    i_ = end;
    return true;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Recursive descent over the grammar of filter.h; the depth counter bounds the recursion.

class Parser {
 public:
  // Keeps a view of the text and a reference to prog, so both must outlive the parser.
  // Filter::Parse meets this by handing in its own copy of the text.
  Parser(std::string_view text, Program& prog) : lex_(text), prog_(prog) {}

  bool Run(ParseError& err) {
    if (!Advance()) return Fail(err);
    if (cur_.kind == Tok::End) {
      err_ = {cur_.pos, "the filter is empty: expected an expression"};
      return Fail(err);
    }
    int root = -1;
    if (!ParseOr(root)) return Fail(err);
    // ParseOr stops at the first token it cannot use, so anything but the end is an error here: "a
    // b" stops at b, "a = b = c" at the second "=".
    if (cur_.kind != Tok::End) {
      Expected(cur_.kind == Tok::Cmp ? "AND, OR or the end (comparisons do not chain)"
                                     : "AND, OR, a comparison or the end");
      return Fail(err);
    }
    prog_.root = root;
    return true;
  }

 private:
  bool Fail(ParseError& err) {
    err = err_;
    return false;
  }

  bool Advance() { return lex_.Next(cur_, err_); }

  std::string Describe(const Token& t) const {
    switch (t.kind) {
      case Tok::End: return "the end of the text";
      case Tok::Name: return "the name " + Quoted(t.text, 40);
      case Tok::Number: return "the number " + Quoted(lex_.source(t));
      case Tok::Text: return "a text";
      default: return Quoted(lex_.source(t));
    }
  }

  bool Expected(const std::string& what) {
    err_ = {cur_.pos, "expected " + what + " but found " + Describe(cur_)};
    return false;
  }

  // Hands out an index and not a pointer, because push_back may move the nodes.
  int Add(Program::Node n) {
    prog_.nodes.push_back(std::move(n));
    return static_cast<int>(prog_.nodes.size() - 1);
  }

  // Opens one level of nesting for a parenthesis or a NOT; the caller lowers depth_ again once the
  // level is complete, so "(a) and (b)" reaches depth 1, not 2. A failure leaves depth_ raised,
  // which no longer matters because parsing ends there.
  bool Enter() {
    if (++depth_ > Filter::kMaxDepth) {
      err_ = {cur_.pos, "the expression nests deeper than " + std::to_string(Filter::kMaxDepth) +
                            " levels of parentheses and NOT"};
      return false;
    }
    return true;
  }

  // Reads a chain of operands for OR and AND alike. A single operand passes through without a node
  // of its own, while "a and b and c" becomes one And node with three children. The loop handles
  // long chains, so they add no recursion depth in parsing or evaluation.
  bool ParseList(Tok op, Kind kind, bool (Parser::*operand)(int&), int& out) {
    int first = -1;
    if (!(this->*operand)(first)) return false;
    if (cur_.kind != op) {
      out = first;
      return true;
    }
    Program::Node n;
    n.kind = kind;
    n.children.push_back(first);
    while (cur_.kind == op) {
      if (!Advance()) return false;
      int next = -1;
      if (!(this->*operand)(next)) return false;
      n.children.push_back(next);
    }
    out = Add(std::move(n));
    return true;
  }

  bool ParseOr(int& out) { return ParseList(Tok::Or, Kind::Or, &Parser::ParseAnd, out); }
  bool ParseAnd(int& out) { return ParseList(Tok::And, Kind::And, &Parser::ParseCompare, out); }

  // Takes at most one comparison sign; a second one stays the current token, for Run or the check
  // for a closing parenthesis to refuse.
  bool ParseCompare(int& out) {
    int left = -1;
    if (!ParseUnary(left)) return false;
    if (cur_.kind != Tok::Cmp) {
      out = left;
      return true;
    }
    Program::Node n;
    n.kind = Kind::Compare;
    n.op = cur_.op;
    if (!Advance()) return false;
    int right = -1;
    if (!ParseUnary(right)) return false;
    n.children = {left, right};
    out = Add(std::move(n));
    return true;
  }

  // The operand of NOT is read by this same method and not by ParseCompare, so it ends before a
  // comparison sign: in "not a = b" the Not node is complete after a, and ParseCompare then takes
  // the "=".
  bool ParseUnary(int& out) {
    if (cur_.kind != Tok::Not) return ParsePrimary(out);
    if (!Enter()) return false;
    if (!Advance()) return false;
    int operand = -1;
    if (!ParseUnary(operand)) return false;
    --depth_;
    Program::Node n;
    n.kind = Kind::Not;
    n.children = {operand};
    out = Add(std::move(n));
    return true;
  }

  bool ParsePrimary(int& out) {
    Program::Node n;
    switch (cur_.kind) {
      case Tok::Name: {
        n.kind = Kind::Name;
        n.text = LowerName(cur_.text);
        bool known = false;
        for (const std::string& name : prog_.names) known = known || name == n.text;
        if (!known) prog_.names.push_back(n.text);
        break;
      }
      case Tok::Number:
        n.kind = Kind::Number;
        n.number = cur_.number;
        break;
      case Tok::Text:
        n.kind = Kind::Text;
        n.text = cur_.text;
        break;
      case Tok::Plus:
      case Tok::Minus: {
        const bool negative = cur_.kind == Tok::Minus;
        if (!Advance()) return false;
        // The sign belongs to the literal: "-5" becomes the Number -5 with no node for the minus,
        // while "-x" and "--5" are refused here.
        if (cur_.kind != Tok::Number) return Expected("a number after the sign");
        n.kind = Kind::Number;
        n.number = negative ? -cur_.number : cur_.number;
        break;
      }
      case Tok::LParen: {
        if (!Enter()) return false;
        if (!Advance()) return false;
        // Writes the inner expression's index straight to out, so parentheses leave no node; the
        // shape of the tree carries them.
        if (!ParseOr(out)) return false;
        if (cur_.kind != Tok::RParen) {
          return Expected(cur_.kind == Tok::Cmp ? "')' (comparisons do not chain)"
                                                : "')', AND, OR or a comparison");
        }
        --depth_;
        return Advance();
      }
      default:
        return Expected("a name, a number, a text or '('");
    }
    out = Add(std::move(n));
    return Advance();
  }

  Lexer lex_;
  Program& prog_;
  Token cur_;
  ParseError err_;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Evaluation

struct Val {
  bool isText = false;
  double number = 0;
  std::string text;
};

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A text is judged by whether it is blank, not by its numeric value: the text "0" is true, the
// number 0 is false.
bool Truth(const Val& v) {
  if (!v.isText) return v.number != 0;
  return !TrimRight(v.text).empty();
}

// <0, 0, >0; numbers that do not order (NaN) compare unequal to everything.
int CompareNumbers(double a, double b, bool& ordered) {
  ordered = !(std::isnan(a) || std::isnan(b));
  return a < b ? -1 : a > b ? 1 : 0;
}

bool Apply(CmpOp op, int c, bool ordered) {
  // CompareNumbers yields 0 for a NaN, which would read as equality without this test.
  if (!ordered) return op == CmpOp::Ne;
  switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Ge: return c >= 0;
  }
  return false;
}

// Operands of the same type are compared directly. In a mixed pair the text decides: 7 and " 7.0 "
// are equal as numbers, while 7 and "abc" are compared as the texts "7" and "abc".
bool Compare(CmpOp op, const Val& a, const Val& b) {
  bool ordered = true;
  if (!a.isText && !b.isText) return Apply(op, CompareNumbers(a.number, b.number, ordered), ordered);
  if (a.isText && b.isText) {
    const int c = TrimRight(a.text).compare(TrimRight(b.text));
    return Apply(op, c, true);
  }
  const Val& num = a.isText ? b : a;
  const Val& txt = a.isText ? a : b;
  if (const auto parsed = ParseNumberText(txt.text)) {
    // The operands go back into their written order, since swapping them would turn < into >. For
    // "'10' > 9" x is 10 and y is 9, which is true; as texts, "10" would come before "9".
    const double x = a.isText ? *parsed : a.number;
    const double y = a.isText ? b.number : *parsed;
    return Apply(op, CompareNumbers(x, y, ordered), ordered);
  }
  // Owns the characters that x or y views below, so it must live until the comparison is done.
  const std::string numText = NumberText(num.number);
  const std::string_view x = a.isText ? TrimRight(a.text) : std::string_view(numText);
  const std::string_view y = a.isText ? std::string_view(numText) : TrimRight(b.text);
  return Apply(op, x.compare(y), true);
}

class Evaluator {
 public:
  Evaluator(const Program& p, const FilterResolver& r) : p_(p), resolve_(r) {}

  // False with error_ set when a name is unknown. The recursion depth is that of the parsed
  // tree, which the parser bounded.
  bool Eval(int index, Val& out) {
    const Program::Node& n = p_.nodes[static_cast<std::size_t>(index)];
    switch (n.kind) {
      case Kind::Number:
        out = Val{false, n.number, {}};
        return true;
      case Kind::Text:
        out = Val{true, 0, n.text};
        return true;
      case Kind::Name: {
        // An empty resolver counts as one that knows no names; calling an empty std::function
        // would throw.
        std::optional<Value> v = resolve_ ? resolve_(n.text) : std::nullopt;
        if (!v) {
          error = "unknown name " + Quoted(n.text, 60) + " in the filter";
          return false;
        }
        out = v->isText() ? Val{true, 0, std::move(v->text)} : Val{false, v->number, {}};
        return true;
      }
      case Kind::Compare: {
        Val a, b;
        if (!Eval(n.children[0], a) || !Eval(n.children[1], b)) return false;
        out = Val{false, Compare(n.op, a, b) ? 1.0 : 0.0, {}};
        return true;
      }
      case Kind::Not: {
        Val a;
        if (!Eval(n.children[0], a)) return false;
        out = Val{false, Truth(a) ? 0.0 : 1.0, {}};
        return true;
      }
      case Kind::And:
      case Kind::Or: {
        // Every operand is evaluated, so an unknown name is reported on every record and not
        // only on those where the other operands leave the outcome open.
        bool all = true, any = false;
        for (int child : n.children) {
          Val v;
          if (!Eval(child, v)) return false;
          const bool t = Truth(v);
          all = all && t;
          any = any || t;
        }
        out = Val{false, (n.kind == Kind::And ? all : any) ? 1.0 : 0.0, {}};
        return true;
      }
    }
    return false;
  }

  std::string error;

 private:
  const Program& p_;
  const FilterResolver& resolve_;
};

// names() returns a reference, so a filter without a program needs a vector that outlives the
// call.
const std::vector<std::string>& NoNames() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

// The non-empty error makes ok() false. Parse starts from this state and clears the error on
// success.
Filter::Filter() : error_("no filter text") {}

Filter Filter::Parse(std::string_view text) {
  Filter f;
  f.text_ = std::string(text);
  auto prog = std::make_shared<Program>();
  Parser parser(f.text_, *prog);
  ParseError err;
  if (!parser.Run(err)) {
    f.errorPos_ = err.pos;
    // The message counts from 1 while errorPosition() counts from 0. For "a = " the end lies at
    // offset 4 and the message begins "at character 5".
    f.error_ = "at character " + std::to_string(err.pos + 1) + ": " + err.message;
    return f;
  }
  f.error_.clear();
  f.program_ = std::move(prog);
  return f;
}

const std::vector<std::string>& Filter::names() const {
  return program_ ? program_->names : NoNames();
}

FilterResult Filter::Evaluate(const FilterResolver& resolve) const {
  FilterResult r;
  if (!program_) {
    r.error = "the filter cannot be used: " + error_;
    return r;
  }
  Evaluator ev(*program_, resolve);
  Val v;
  if (!ev.Eval(program_->root, v)) {
    r.error = std::move(ev.error);
    return r;
  }
  r.value = Truth(v);
  return r;
}

FilterResolver BoundNamesResolver() {
  return [](std::string_view name) { return LookupBound(name); };
}

std::string NumberText(double n) {
  if (n == 0) return "0";  // also -0
  if (std::isnan(n)) return "nan";
  if (std::isinf(n)) return n < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point and the smallest need well over 300 places
  // after it; 400 holds either.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

// from_chars stops quietly at the first character it cannot use, so the whole form is checked by
// hand first: "1e5", "inf" and "12 3" give nullopt. The sign is taken off here because from_chars
// does not accept a leading '+'.
std::optional<double> ParseNumberText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Counts digits on both sides of the point, so ".5" passes with 1 and a lone "." fails with 0.
  std::size_t digits = 0, i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0 || i != text.size()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v,
                                 std::chars_format::fixed);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace rt
