// Windows-style INI files: "[Section]" lines, "key=value" lines, comments.
//
// Section and key names compare without regard to ASCII case, as on Windows; when a section or
// a key occurs twice, the first occurrence is the one read and written. Names and values are
// trimmed of blanks and tabs around them; values are otherwise taken verbatim (no quote
// stripping, no escapes). Lines starting with ';' or '#' are comments; a UTF-8 byte order mark
// at the start of the file is kept and otherwise ignored. Lines before the first
// section, comments, blank lines, unknown lines and the order of everything are kept exactly as
// they were when a file is changed; the file's line ending (LF or CR LF) is kept too, and a new
// file uses LF.
//
// A section name must not be empty or contain ']' or a line break; a key must not be empty,
// contain '=' or a line break, or start with '[', ';' or '#'; a value must not contain a line
// break. Such a name or value is refused (BadName / BadValue) rather than written, so that no
// caller can break the file's structure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

enum class IniStatus {
  Ok,
  BadName,      // section or key not allowed (see above)
  BadValue,     // value with a line break
  ReadFailed,   // the file exists but could not be read; nothing was written
  WriteFailed,  // the new file could not be written; the old one is unchanged
};

// A short English text for logs and error messages.
const char* IniStatusText(IniStatus status);

// The text of one INI file in memory. A plain value: not locked, use it on one thread at a time.
class IniDocument {
 public:
  IniDocument() = default;
  static IniDocument Parse(std::string_view text);
  // The document as file text; Parse(text).Serialize() == text for any text.
  std::string Serialize() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  // Section names as written in the file, in file order, each once.
  std::vector<std::string> Sections() const;
  // The key/value pairs of a section in file order (first occurrence of each key).
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // Changes the value of an existing key in place (the key keeps its spelling in the file), or
  // adds "key=value" after the section's last key, or adds the section at the end of the file.
  IniStatus Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key's lines (every occurrence within the section, so no older duplicate comes
  // to light); false when there was none.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes the section's header and every line up to the next section, for every occurrence
  // of the section; false when absent.
  bool RemoveSection(std::string_view section);

 private:
  struct Line {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;
    std::string text;  // the line as in the file, without its line ending
    std::string name;  // section name or key, trimmed
    std::string value; // for Entry: the value, trimmed
  };
  // Index of the section's header line, or -1 (lines before the first header form no section).
  long FindSection(std::string_view section) const;
  // [first, last) line range of the section's body.
  std::pair<std::size_t, std::size_t> Body(long header) const;
  long FindKey(long header, std::string_view key) const;
  void EndLastLine();

  std::vector<Line> lines_;
  std::string eol_ = "\n";
  bool finalEol_ = true;  // the text ended with a line ending (or was empty)
};

// One INI file on disk, e.g. ".\\brulvek.INI" in the current folder.
//
// Backslashes in the path are folder separators (the program writes its paths Windows-style); a
// relative path is resolved against the current folder when the object is constructed, so a
// later change of the current folder does not move the file.
//
// Every call reads the file afresh, so changes made by other objects or programs are seen; every
// change is a read-modify-write under a lock shared by all IniFile objects of this process that
// name the same file, written to a temporary file in the same folder and renamed over the old
// one, so the file is always either the old or the new text, never half of it. The lock covers
// the threads of this process, not other processes. A missing file
// reads as empty and is created by the first change. Any thread may use any IniFile object.
class IniFile {
 public:
  explicit IniFile(std::string path);
  const std::string& path() const { return path_; }

  // Missing file, section or key give nullopt / `fallback`; so does an unreadable file.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string Get(std::string_view section, std::string_view key,
                  std::string_view fallback) const;
  std::vector<std::string> Sections() const;
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // The whole document; ReadFailed (and an empty document) when the file exists but cannot be
  // read, Ok with an empty document when it does not exist.
  IniStatus Load(IniDocument& out) const;

  IniStatus Set(std::string_view section, std::string_view key, std::string_view value);
  // Ok also when there was nothing to remove.
  IniStatus RemoveKey(std::string_view section, std::string_view key);
  IniStatus RemoveSection(std::string_view section);

  // Several changes as one: `edit` gets the current document under the lock; when it answers
  // Ok and changed the text, the result is written in one step. Whatever else it answers is
  // returned without writing anything. `edit` must not use IniFile objects of the same file.
  IniStatus Edit(const std::function<IniStatus(IniDocument&)>& edit);

 private:
  std::string path_;
};

}  // namespace rt
