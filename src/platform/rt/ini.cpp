/*
 * Reads and edits INI files while keeping the text that an edit does not touch. IniDocument stores
 * each line's original text beside its parsed kind, name and value; lookups use the parsed part,
 * and Serialize joins the texts again. IniFile caches nothing: a lookup loads and parses the file
 * anew, while a change goes through Edit, which reads, parses, applies and replaces the file under
 * one lock per path. Names are compared without regard to ASCII case, and lookups take the first
 * match.
 */
#include "platform/rt/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace rt {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Independent of the locale; bytes outside A to Z, those of accented letters included, compare
// exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// A name as it compares: ASCII letters folded.
std::string FoldedName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Fold(c);
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Parse ends a section name at the first ']', so a name like "a]b" would read back as "a".
bool ValidSection(std::string_view s) {
  s = Trim(s);
  return !s.empty() && !HasLineBreak(s) && s.find(']') == std::string_view::npos;
}

// Refuses a key whose line would read back as something else: Parse splits at the first '=', takes
// a leading '[' for a section and skips lines that start with ';' or '#'.
bool ValidKey(std::string_view k) {
  k = Trim(k);
  return !k.empty() && !HasLineBreak(k) && k.find('=') == std::string_view::npos &&
         k.front() != '[' && k.front() != ';' && k.front() != '#';
}

// Text of a line for analysis: without the CR of a CR LF ending.
std::string_view Content(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

const char* IniStatusText(IniStatus status) {
  switch (status) {
    case IniStatus::Ok: return "ok";
    case IniStatus::BadName: return "section or key name not allowed";
    case IniStatus::BadValue: return "value with a line break";
    case IniStatus::ReadFailed: return "the INI file could not be read";
    case IniStatus::WriteFailed: return "the INI file could not be written";
  }
  return "unknown";
}

// ---------------------------------------------------------------------------------------------
// IniDocument

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  if (text.empty()) return doc;
  // The first line ending decides the style of lines added later; existing lines keep their own,
  // since a CR stays in the line's text.
  const std::size_t firstLf = text.find('\n');
  if (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r')
    doc.eol_ = "\r\n";
  // The final LF is kept as a flag and cut off, because the split below would otherwise yield an
  // extra empty line: "a=1\n" is one line, "a=1\n\n" is two.
  doc.finalEol_ = text.back() == '\n';
  if (doc.finalEol_) text.remove_suffix(1);

  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    Line line;
    line.text = std::string(text.substr(start, lf == std::string_view::npos ? lf : lf - start));
    // The trimming below works on this view; line.text keeps its blanks and CR, so Serialize can
    // give the same bytes back.
    std::string_view content = Content(line.text);
    // A UTF-8 byte order mark is no part of the first line's meaning.
    if (start == 0 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    content = Trim(content);
    // A line that opens with '[' but has no ']' becomes neither a section nor an entry, even with
    // an '=' in it. Text after the ']' has no meaning but is kept.
    if (!content.empty() && content.front() == '[') {
      const std::size_t close = content.find(']');
      if (close != std::string_view::npos) {
        line.kind = Line::Kind::Section;
        line.name = std::string(Trim(content.substr(1, close - 1)));
      }
    } else if (!content.empty() && content.front() != ';' && content.front() != '#') {
      const std::size_t eq = content.find('=');
      if (eq != std::string_view::npos && !Trim(content.substr(0, eq)).empty()) {
        line.kind = Line::Kind::Entry;
        line.name = std::string(Trim(content.substr(0, eq)));
        line.value = std::string(Trim(content.substr(eq + 1)));
      }
    }
    doc.lines_.push_back(std::move(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return doc;
}

// The inverse of Parse: a document without edits yields its original bytes. Edit relies on this to
// see that nothing changed.
std::string IniDocument::Serialize() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    if (i + 1 < lines_.size() || finalEol_) out += '\n';
  }
  return out;
}

// Gives the first header of that name, or -1. Later sections with the same name are out of reach
// of Get and Set.
long IniDocument::FindSection(std::string_view section) const {
  section = Trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Kind::Section && SameName(lines_[i].name, section))
      return static_cast<long>(i);
  return -1;
}

// The half-open range of lines between this header and the next one or the end. header must be a
// real index, so callers test for -1 first.
std::pair<std::size_t, std::size_t> IniDocument::Body(long header) const {
  std::size_t first = static_cast<std::size_t>(header) + 1;
  std::size_t last = first;
  while (last < lines_.size() && lines_[last].kind != Line::Kind::Section) ++last;
  return {first, last};
}

long IniDocument::FindKey(long header, std::string_view key) const {
  key = Trim(key);
  const auto [first, last] = Body(header);
  for (std::size_t i = first; i < last; ++i)
    if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key))
      return static_cast<long>(i);
  return -1;
}

std::optional<std::string> IniDocument::Get(std::string_view section,
                                            std::string_view key) const {
  const long header = FindSection(section);
  if (header < 0) return std::nullopt;
  const long at = FindKey(header, key);
  if (at < 0) return std::nullopt;
  return lines_[static_cast<std::size_t>(at)].value;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) >= 0; }

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Line& l : lines_)
    if (l.kind == Line::Kind::Section && seen.insert(FoldedName(l.name)).second) out.push_back(l.name);
  return out;
}

// Of duplicate keys the first is kept, which is the one Get returns.
std::vector<std::pair<std::string, std::string>> IniDocument::Entries(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const long header = FindSection(section);
  if (header < 0) return out;
  const auto [first, last] = Body(header);
  std::unordered_set<std::string> seen;
  for (std::size_t i = first; i < last; ++i) {
    const Line& l = lines_[i];
    if (l.kind == Line::Kind::Entry && seen.insert(FoldedName(l.name)).second)
      out.emplace_back(l.name, l.value);
  }
  return out;
}

// Appends a missing section at the end, replaces the value of an existing key in place, or inserts
// a new key into an existing section. The checks come before the first change, so a refused call
// leaves the document as it was.
IniStatus IniDocument::Set(std::string_view section, std::string_view key,
                           std::string_view value) {
  if (!ValidSection(section) || !ValidKey(key)) return IniStatus::BadName;
  if (HasLineBreak(value)) return IniStatus::BadValue;
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);
  // Serialize adds the LF, so a new line carries at most the CR in its text.
  const std::string cr = eol_ == "\r\n" ? "\r" : "";

  Line entry;
  entry.kind = Line::Kind::Entry;
  entry.name = std::string(key);
  entry.value = std::string(value);

  long header = FindSection(section);
  if (header < 0) {
    EndLastLine();
    if (!lines_.empty() && !Trim(Content(lines_.back().text)).empty())
      lines_.push_back(Line{Line::Kind::Other, cr, {}, {}});
    lines_.push_back(Line{Line::Kind::Section, "[" + std::string(section) + "]" + cr,
                          std::string(section), {}});
    entry.text = entry.name + "=" + entry.value + cr;
    lines_.push_back(std::move(entry));
    return IniStatus::Ok;
  }

  const long at = FindKey(header, key);
  if (at >= 0) {
    // Keep the line's own spelling and spacing up to the value.
    Line& line = lines_[static_cast<std::size_t>(at)];
    const bool hasCr = !line.text.empty() && line.text.back() == '\r';
    std::string_view content = Content(line.text);
    // For "Name = old" the '=' is at index 5 and valueAt moves from 6 to 7, giving "Name = new".
    // Everything after that point, trailing blanks included, is replaced.
    std::size_t valueAt = content.find('=') + 1;
    while (valueAt < content.size() && (content[valueAt] == ' ' || content[valueAt] == '\t'))
      ++valueAt;
    line.text = std::string(content.substr(0, valueAt)) + entry.value + (hasCr ? "\r" : "");
    line.value = entry.value;
    return IniStatus::Ok;
  }

  // After the section's last key, so that comments and blank lines that close the section stay
  // where they are.
  const auto [first, last] = Body(header);
  // With the header at 0, keys at 1 and 2, a blank line at 3 and a comment at 4, insertAt ends as
  // 3. In a section without keys it stays first, directly below the header.
  std::size_t insertAt = first;
  for (std::size_t i = first; i < last; ++i)
    if (lines_[i].kind == Line::Kind::Entry) insertAt = i + 1;
  if (insertAt == lines_.size()) EndLastLine();
  entry.text = entry.name + "=" + entry.value + cr;
  lines_.insert(lines_.begin() + static_cast<long>(insertAt), std::move(entry));
  return IniStatus::Ok;
}

void IniDocument::EndLastLine() {
  // A file without a final line ending gets one, in its own style, before lines follow it.
  if (finalEol_) return;
  finalEol_ = true;
  // Serialize will add just the LF, so in a CR LF file the CR has to go into the text here.
  if (eol_ == "\r\n" && !lines_.empty() &&
      (lines_.back().text.empty() || lines_.back().text.back() != '\r'))
    lines_.back().text += '\r';
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  const long header = FindSection(section);
  if (header < 0) return false;
  bool removed = false;
  // Every occurrence in the section, so that no older duplicate comes to light.
  for (long at = FindKey(header, key); at >= 0; at = FindKey(header, key)) {
    lines_.erase(lines_.begin() + at);
    removed = true;
  }
  return removed;
}

bool IniDocument::RemoveSection(std::string_view section) {
  bool removed = false;
  // Takes out every section of that name, each with its comments and blank lines up to the next
  // header.
  for (long header = FindSection(section); header >= 0; header = FindSection(section)) {
    const auto [first, last] = Body(header);
    (void)first;
    lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(last));
    removed = true;
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// IniFile

namespace {

// One lock per file for the whole process. Never destroyed, so that threads still busy at
// process exit do not find it gone.
std::mutex& FileLock(const std::string& absolutePath) {
  static auto* guard = new std::mutex;
  static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  // Guards the map during the lookup and is released on return, so work on one file does not hold
  // up another. The map holds pointers and drops no entry, so the returned reference stays valid.
  std::lock_guard<std::mutex> lock(*guard);
  auto& slot = (*locks)[absolutePath];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

IniStatus ReadText(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file reads as empty text with status Ok, which lets the first Set create it.
  if (fd < 0) return errno == ENOENT ? IniStatus::Ok : IniStatus::ReadFailed;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return IniStatus::ReadFailed;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return IniStatus::Ok;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from what is done.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Temporary file in the same folder, flushed to disk, then renamed over the old file: the file
// is at every moment the complete old text or the complete new one.
IniStatus WriteText(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp puts the real name into temp, which rename and unlink use later. The temporary file
  // shares the target's folder because rename cannot cross file systems.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return IniStatus::WriteFailed;

  struct stat st{};
  // mkstemp gives the new file access for its owner alone, so the old file's permission bits are
  // carried over, or 0644 is used when stat finds no file.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even after a failure.
  // Its own failure counts too, since a late write error may show there.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return IniStatus::WriteFailed;
  }
  // Make the rename itself durable; a folder that cannot be synced is no failure of the write.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return IniStatus::Ok;
}

}  // namespace

IniFile::IniFile(std::string path) {
  namespace fs = std::filesystem;
  // The program names its files Windows-style (".\\brulvek.INI").
  for (char& c : path)
    if (c == '\\') c = '/';
  std::error_code ec;
  // Fixed at construction, so a later change of the working directory has no effect. "a/../b.ini"
  // and "b.ini" end up with the same path_ and hence the same lock.
  fs::path absolute = fs::absolute(fs::path(path), ec);
  path_ = ec ? path : absolute.lexically_normal().string();
}

// On a read failure out becomes an empty document. The getters below drop the status, so an
// unreadable file looks to them like one without entries.
IniStatus IniFile::Load(IniDocument& out) const {
  std::lock_guard<std::mutex> lock(FileLock(path_));
  std::string text;
  const IniStatus status = ReadText(path_, text);
  out = IniDocument::Parse(text);
  return status;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  IniDocument doc;
  Load(doc);
  return doc.Get(section, key);
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         std::string_view fallback) const {
  auto value = Get(section, key);
  return value ? *value : std::string(fallback);
}

std::vector<std::string> IniFile::Sections() const {
  IniDocument doc;
  Load(doc);
  return doc.Sections();
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(
    std::string_view section) const {
  IniDocument doc;
  Load(doc);
  return doc.Entries(section);
}

// One lock spans reading and writing, so two edits in this process cannot lose each other's
// change. edit runs with that lock held, and std::mutex is not recursive: the callback must not
// call an IniFile method for the same path.
IniStatus IniFile::Edit(const std::function<IniStatus(IniDocument&)>& edit) {
  std::lock_guard<std::mutex> lock(FileLock(path_));
  std::string before;
  // A file that exists but cannot be read is never replaced: that would lose its content.
  if (IniStatus s = ReadText(path_, before); s != IniStatus::Ok) return s;
  IniDocument doc = IniDocument::Parse(before);
  if (IniStatus s = edit(doc); s != IniStatus::Ok) return s;
  std::string after = doc.Serialize();
  // Removing a key that is not there, for example, leaves the file untouched on disk.
  if (after == before) return IniStatus::Ok;
  return WriteText(path_, after);
}

IniStatus IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  return Edit([&](IniDocument& doc) { return doc.Set(section, key, value); });
}

// Gives Ok for an absent key as well, because the document's bool result is dropped; a failure
// comes from reading or writing.
IniStatus IniFile::RemoveKey(std::string_view section, std::string_view key) {
  return Edit([&](IniDocument& doc) {
    doc.RemoveKey(section, key);
    return IniStatus::Ok;
  });
}

IniStatus IniFile::RemoveSection(std::string_view section) {
  return Edit([&](IniDocument& doc) {
    doc.RemoveSection(section);
    return IniStatus::Ok;
  });
}

}  // namespace rt
