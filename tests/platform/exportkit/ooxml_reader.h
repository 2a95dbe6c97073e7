// Reads back what an office program would: the parts of a zip package and their XML, parsed by
// a small reader of its own (elements, attributes, text, the five named entities and character
// references). Written apart from the kit's writers so that a test checks the files, not the code
// that made them. Throws std::runtime_error on a broken archive or malformed XML.
#pragma once

#include <zip.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rt/codepage.h"

namespace ooxml {

// Loads a zip package into memory and turns its XML parts into trees that a test can search.
// Package reads the archive's entries into a map in its constructor; its Xml method hands one
// part's text to Parse, which runs a recursive Parser over it and returns the root Element. The
// root owns its whole tree, so the plain pointers that the lookups return stay good only while the
// root lives. Names keep their prefix as written, and no namespace is resolved.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<Element>> children;
  // An element holding x, a child, then y has the text "xy": where the child stood is not kept,
  // and indentation between children counts as text too.
  std::string text;  // character data directly inside, concatenated

  // A missing attribute and an empty one both give an empty string; look in the attributes map
  // where the difference matters.
  std::string Attr(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  // Children with this name, in order.
  std::vector<const Element*> All(const std::string& child) const {
    std::vector<const Element*> out;
    for (const auto& c : children)
      if (c->name == child) out.push_back(c.get());
    return out;
  }
  // Looks at direct children only and gives null when none has the name, so a chain of calls needs
  // a check at each step.
  const Element* First(const std::string& child) const {
    for (const auto& c : children)
      if (c->name == child) return c.get();
    return nullptr;
  }
  // Every descendant with this name, in document order.
  void Find(const std::string& descendant, std::vector<const Element*>& out) const {
    for (const auto& c : children) {
      if (c->name == descendant) out.push_back(c.get());
      c->Find(descendant, out);
    }
  }
  std::vector<const Element*> Find(const std::string& descendant) const {
    std::vector<const Element*> out;
    Find(descendant, out);
    return out;
  }
  // All text below, in document order.
  std::string AllText() const {
    std::string out = text;
    for (const auto& c : children) out += c->AllText();
    return out;
  }
};

// Reads by moving one offset, i_, through the text; each step starts where the last one stopped.
// The string is held by reference, so it must outlive the parser, while the tree copies what it
// keeps.
class Parser {
 public:
  explicit Parser(const std::string& xml) : s_(xml) {}

  std::unique_ptr<Element> Document() {
    Misc();
    if (!Peek('<')) Fail("no root element");
    auto root = ElementAt();
    Misc();
    if (i_ != s_.size()) Fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("XML: " + why + " at offset " + std::to_string(i_));
  }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Starts(const char* t) const { return s_.compare(i_, std::char_traits<char>::length(t), t) == 0; }
  void Spaces() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  void Skip(const char* end) {
    const std::size_t at = s_.find(end, i_);
    if (at == std::string::npos) Fail(std::string("unterminated, no ") + end);
    i_ = at + std::char_traits<char>::length(end);
  }
  void Misc() {
    for (;;) {
      Spaces();
      if (Starts("<?")) Skip("?>");
      else if (Starts("<!--")) Skip("-->");
      else if (Starts("<!DOCTYPE")) Fail("DOCTYPE not expected");
      else return;
    }
  }
  std::string Name() {
    const std::size_t b = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '>' && s_[i_] != '/' && s_[i_] != '=' && s_[i_] != '\n' &&
           s_[i_] != '\t' && s_[i_] != '\r')
      ++i_;
    if (i_ == b) Fail("name expected");
    return s_.substr(b, i_ - b);
  }
  // i_ stays at the start of the raw text while this runs, so an error's offset points there and
  // not at the bad character.
  std::string Decode(const std::string& raw) {
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '<') Fail("'<' in character data");
      if (raw[k] != '&') {
        out += raw[k];
        continue;
      }
      const std::size_t semi = raw.find(';', k);
      if (semi == std::string::npos) Fail("unterminated entity");
      // What stands between the '&' and the ';'. For #x41 the digits after the x are read in base
      // 16 and give 65, the letter A; #65 is read in base 10 from its second character and gives
      // the same.
      const std::string e = raw.substr(k + 1, semi - k - 1);
      if (e == "amp") out += '&';
      else if (e == "lt") out += '<';
      else if (e == "gt") out += '>';
      else if (e == "quot") out += '"';
      else if (e == "apos") out += '\'';
      else if (!e.empty() && e[0] == '#')
        rt::AppendUtf8(out, static_cast<char32_t>(e.size() > 1 && e[1] == 'x'
                                                      ? std::strtoul(e.c_str() + 2, nullptr, 16)
                                                      : std::strtoul(e.c_str() + 1, nullptr, 10)));
      else Fail("unknown entity &" + e + ";");
      k = semi;
    }
    return out;
  }
  // Starts on the '<' and ends just past the element's last '>'. Attributes come first, and an
  // element without content returns there; the second loop calls this method again for each child,
  // so the call depth follows the nesting.
  std::unique_ptr<Element> ElementAt() {
    ++i_;  // '<'
    auto e = std::make_unique<Element>();
    e->name = Name();
    for (;;) {
      Spaces();
      if (Starts("/>")) {
        i_ += 2;
        return e;
      }
      if (Peek('>')) {
        ++i_;
        break;
      }
      const std::string key = Name();
      Spaces();
      if (!Peek('=')) Fail("'=' expected");
      ++i_;
      Spaces();
      if (!Peek('"') && !Peek('\'')) Fail("quoted value expected");
      const char q = s_[i_++];
      const std::size_t end = s_.find(q, i_);
      if (end == std::string::npos) Fail("unterminated attribute");
      if (e->attributes.count(key)) Fail("attribute twice: " + key);
      e->attributes[key] = Decode(s_.substr(i_, end - i_));
      i_ = end + 1;
    }
    for (;;) {
      if (i_ >= s_.size()) Fail("unterminated element " + e->name);
      if (Starts("</")) {
        i_ += 2;
        const std::string closing = Name();
        if (closing != e->name) Fail("</" + closing + "> closes <" + e->name + ">");
        Spaces();
        if (!Peek('>')) Fail("'>' expected");
        ++i_;
        return e;
      }
      // Comments, CDATA and processing instructions open with '<' as well, so they must be tried
      // before the branch that takes '<' for a child.
      if (Starts("<!--")) Skip("-->");
      else if (Starts("<![CDATA[")) {
        i_ += 9;
        const std::size_t end = s_.find("]]>", i_);
        if (end == std::string::npos) Fail("unterminated CDATA");
        // CDATA goes in as it stands: an '&' inside it is a plain character and is not decoded.
        e->text += s_.substr(i_, end - i_);
        i_ = end + 3;
      } else if (Starts("<?")) Skip("?>");
      else if (Peek('<')) e->children.push_back(ElementAt());
      else {
        const std::size_t end = s_.find('<', i_);
        if (end == std::string::npos) Fail("unterminated element " + e->name);
        e->text += Decode(s_.substr(i_, end - i_));
        i_ = end;
      }
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

inline std::unique_ptr<Element> Parse(const std::string& xml) { return Parser(xml).Document(); }

// The parts of a zip package by name.
class Package {
 public:
  explicit Package(const std::string& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive and refuse it when
    // they fail, so opening is itself a test of the file.
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) throw std::runtime_error("not a zip archive: " + path + " (libzip error " + std::to_string(error) + ")");
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      if (!f) {
        zip_discard(z);
        throw std::runtime_error(std::string("unreadable part ") + st.name);
      }
      std::string data(static_cast<std::size_t>(st.size), '\0');
      const zip_int64_t got = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
      zip_fclose(f);
      if (got != static_cast<zip_int64_t>(data.size())) {
        zip_discard(z);
        throw std::runtime_error(std::string("short part ") + st.name);
      }
      parts_[st.name] = std::move(data);
    }
    zip_discard(z);
  }
  bool Has(const std::string& name) const { return parts_.count(name) != 0; }
  // Refers into parts_, so it lasts as long as the Package. A missing part throws instead of
  // reading as empty; ask Has first where a part is optional.
  const std::string& Part(const std::string& name) const {
    auto it = parts_.find(name);
    if (it == parts_.end()) throw std::runtime_error("no part " + name);
    return it->second;
  }
  std::unique_ptr<Element> Xml(const std::string& name) const { return Parse(Part(name)); }

 private:
  std::map<std::string, std::string> parts_;
};

}  // namespace ooxml
