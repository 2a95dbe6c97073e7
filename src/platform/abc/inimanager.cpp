/*
 * Keeps settings and window places in an INI file, along with a list of the sections it has
 * written. Methods copy the file object under the mutex and do the reading or writing after
 * releasing it, so slow disk work does not block other threads. Successful updates note their
 * section in memory, and that list reaches the file only when Kill runs. Init must come first:
 * until then, and again after Kill, reads find nothing and updates answer false. Window places go
 * through the same file as six entries in a section named after the procedure.
 */
#include "platform/abc/inimanager.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace abc {
namespace {

constexpr std::string_view kMaximize = "Maximize";
constexpr std::string_view kMinimize = "Minimize";
constexpr std::string_view kXPos = "XPos";
constexpr std::string_view kYPos = "YPos";
constexpr std::string_view kWidth = "Width";
constexpr std::string_view kHeight = "Height";

// Ignores case for the letters A to Z only, whatever the locale. Other bytes, including accented
// letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Accepts a whole decimal number with blanks or tabs around it: " 42 " gives 42 and "-5" gives -5.
// "12px", "+5", an empty text and a value too large for long give nothing, so callers can tell
// unreadable from zero.
std::optional<long> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound is inclusive so the item after the last comma is handled too; start then becomes
  // size + 1 and ends the loop. Empty items are dropped: "A, B,,C" gives A, B and C.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

// A section name this manager can keep in its comma-separated list.
bool Listable(std::string_view section) {
  // A comma would split the name in two on the next load, and the list's own section must not list
  // itself.
  return !section.empty() && section.find(',') == std::string_view::npos &&
         !SameName(section, IniManager::kListSection);
}

}  // namespace

void IniManager::Init(std::string_view fileName, int /*kind*/, int /*extra*/) {
  std::string path(fileName);
  // Backslashes become slashes, so a path written in Windows style also works where only the slash
  // separates folders.
  std::replace(path.begin(), path.end(), '\\', '/');
  rt::IniFile file(path);
  std::vector<std::string> sectors;
  if (std::optional<std::string> list = file.Get(kListSection, kListKey)) {
    for (std::string& s : SplitList(*list)) {
      const bool known = std::any_of(sectors.begin(), sectors.end(),
                                     [&](const std::string& k) { return SameName(k, s); });
      // Repeats that differ only in case are dropped and the first spelling is kept, the same rule
      // NoteSector applies later.
      if (!known && Listable(s)) sectors.push_back(std::move(s));
    }
  }
  // The file is read before the lock is taken, so other threads wait only for the swap. A second
  // Init replaces the in-memory list without writing the earlier one.
  std::lock_guard<std::mutex> lock(mutex_);
  file_.emplace(std::move(file));
  sectors_ = std::move(sectors);
}

void IniManager::Kill() {
  std::optional<rt::IniFile> file;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    // Taking the file out under the lock closes the manager to new calls at once and lets the list
    // be written outside it. A second Kill finds no file and returns. A call that copied the file
    // earlier can still finish with its copy.
    file.swap(file_);
    list = JoinList(sectors_);
    sectors_.clear();
  }
  file->Set(kListSection, kListKey, list);
}

bool IniManager::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_.has_value();
}

std::string IniManager::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ ? file_->path() : std::string();
}

std::optional<std::string> IniManager::Fetch(std::string_view section,
                                             std::string_view key) const {
  std::optional<rt::IniFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file = file_;
  }
  if (!file) return std::nullopt;
  return file->Get(section, key);
}

std::string IniManager::Fetch(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
  std::optional<std::string> value = Fetch(section, key);
  // The fallback replaces a missing entry only; an entry stored with an empty value comes back
  // empty.
  return value ? *value : std::string(fallback);
}

long IniManager::FetchNumber(std::string_view section, std::string_view key,
                             long fallback) const {
  std::optional<std::string> value = Fetch(section, key);
  if (!value) return fallback;
  // Unlike the text version, this also falls back when the entry exists but is not a whole number.
  return ParseNumber(*value).value_or(fallback);
}

void IniManager::NoteSector(std::string_view section) {
  if (!Listable(section)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& s : sectors_)
    if (SameName(s, section)) return;
  sectors_.emplace_back(section);
}

bool IniManager::Update(std::string_view section, std::string_view key, std::string_view value) {
  std::optional<rt::IniFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file = file_;
  }
  if (!file) return false;
  if (file->Set(section, key, value) != rt::IniStatus::Ok) return false;
  // Reached only after a successful write, so a failed one does not list its section. NoteSector
  // takes the mutex itself, and since that mutex is not recursive, the call must stay outside the
  // locked block above.
  NoteSector(section);
  return true;
}

bool IniManager::Update(std::string_view section, std::string_view key, long value) {
  return Update(section, key, std::to_string(value));
}

std::vector<std::string> IniManager::Sectors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sectors_;
}

// Leaves each number unset when it is missing or unreadable, so FetchPlace and RestoreWindow can
// each choose their own substitute. The result is empty only when no usable entry was found.
std::optional<IniManager::SavedPlace> IniManager::ReadPlace(std::string_view procedure) const {
  std::optional<rt::IniFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file = file_;
  }
  if (!file) return std::nullopt;
  // One read of the section, so the six values come from the same version of the file.
  bool any = false;
  SavedPlace place;
  for (const auto& [key, value] : file->Entries(procedure)) {
    if (SameName(key, kMaximize)) {
      // Anything but "Yes" in either case counts as no, yet the entry still makes the place count
      // as saved.
      place.maximized = SameName(value, "Yes");
      any = true;
    } else if (SameName(key, kMinimize)) {
      place.minimized = SameName(value, "Yes");
      any = true;
    } else if (std::optional<long> n = ParseNumber(value)) {
      // Clamped before the cast, because a long may not fit an int: 9999999 becomes 1000000.
      // Below, a width or height of zero or less is skipped as if it were missing, while negative
      // positions are kept, as monitors left of or above the main one need them.
      const int v = static_cast<int>(std::clamp<long>(*n, -1000000, 1000000));
      if (SameName(key, kXPos)) place.x = v, any = true;
      else if (SameName(key, kYPos)) place.y = v, any = true;
      else if (SameName(key, kWidth) && v > 0) place.width = v, any = true;
      else if (SameName(key, kHeight) && v > 0) place.height = v, any = true;
    }
  }
  if (!any) return std::nullopt;
  return place;
}

std::optional<WindowPlace> IniManager::FetchPlace(std::string_view procedure) const {
  std::optional<SavedPlace> saved = ReadPlace(procedure);
  if (!saved) return std::nullopt;
  WindowPlace place;
  // Missing numbers become 0 here, so a width of 0 means that none was saved. RestoreWindow keeps
  // the declared size instead.
  place.rect = {saved->x.value_or(0), saved->y.value_or(0), saved->width.value_or(0),
                saved->height.value_or(0)};
  place.maximized = saved->maximized;
  place.minimized = saved->minimized;
  return place;
}

bool IniManager::UpdatePlace(std::string_view procedure, const WindowPlace& place) {
  std::optional<rt::IniFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file = file_;
  }
  if (!file) return false;
  // All six entries are set in one Edit, the counterpart of the single read in ReadPlace, instead
  // of six separate updates that a reader could catch halfway. The first entry that fails ends the
  // callback with its status.
  const rt::IniStatus status = file->Edit([&](rt::IniDocument& doc) {
    const std::pair<std::string_view, std::string> entries[] = {
        {kMaximize, place.maximized ? "Yes" : "No"},
        {kMinimize, place.minimized ? "Yes" : "No"},
        {kXPos, std::to_string(place.rect.x)},
        {kYPos, std::to_string(place.rect.y)},
        {kWidth, std::to_string(place.rect.width)},
        {kHeight, std::to_string(place.rect.height)},
    };
    for (const auto& [key, value] : entries) {
      const rt::IniStatus s = doc.Set(procedure, key, value);
      if (s != rt::IniStatus::Ok) return s;
    }
    return rt::IniStatus::Ok;
  });
  if (status != rt::IniStatus::Ok) return false;
  NoteSector(procedure);
  return true;
}

bool IniManager::RestoreWindow(std::string_view procedure, rt::Window& window) {
  std::optional<SavedPlace> place = ReadPlace(procedure);
  if (!place) return false;
  // What the file does not hold (or holds unreadable) stays as declared.
  rt::Rect rect = window.Props().rect;
  rect.x = place->x.value_or(rect.x);
  rect.y = place->y.value_or(rect.y);
  rect.width = place->width.value_or(rect.width);
  rect.height = place->height.value_or(rect.height);
  window.SetWindowRect(rect);
  // Maximized wins if the file says Yes to both. With neither, the window's current show state is
  // left alone.
  if (place->maximized)
    window.SetShow(rt::WindowShow::Maximized);
  else if (place->minimized)
    window.SetShow(rt::WindowShow::Minimized);
  return true;
}

bool IniManager::SaveWindow(std::string_view procedure, const rt::Window& window) {
  const rt::WindowProps& props = window.Props();
  WindowPlace place;
  place.rect = props.rect;
  place.maximized = props.show == rt::WindowShow::Maximized;
  place.minimized = props.show == rt::WindowShow::Minimized;
  return UpdatePlace(procedure, place);
}

IniManager& GlobalIniManager() {
  // Created on first use, which C++ makes thread-safe, and deliberately not deleted, so it stays
  // usable while other statics are destroyed at exit. No destructor runs for it, so the section
  // list is saved only if Kill is called.
  static IniManager* manager = new IniManager;
  return *manager;
}

}  // namespace abc
