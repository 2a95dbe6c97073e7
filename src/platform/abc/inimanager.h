// The INI manager: the program's settings file, ".\brulvek.INI" in the current folder.
//
// It keeps each window's place under a section named by the window's procedure ("Maximize" and
// "Minimize" as "Yes" / "No", "XPos", "YPos", "Width", "Height" in the window's units), the
// library's own entries (the preview's window, saved queries), and its list of the sections it
// wrote, under the key "Sectors" of the section "__Dont_Touch_Me__" (names separated by ",").
//
// A file name in the Windows form (".\brulvek.INI") is taken with "/" for "\", so it names
// brulvek.INI in the current folder; the name keeps its case. Every fetch reads the file afresh
// and every update is written at once, whole (rt/ini.h), so a second IniManager, or the next run,
// sees what this one wrote. An unreadable or unwritable file is no failure of the program: fetches
// then give their fallback and updates are dropped (their answer says so).
//
// Threads: every member may be called on any thread; the list of sections is guarded by the
// manager's lock and the file by rt::IniFile's. Two windows of the same procedure on two threads
// share one section: the one saved last stays.
//
// The program has one INI manager, GlobalIniManager(), set up by the main routine's Init and
// written back by its Kill.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/control.h"
#include "platform/rt/ini.h"
#include "platform/rt/window.h"

namespace abc {

// A window's place and state as the INI file keeps it.
struct WindowPlace {
  rt::Rect rect;
  bool maximized = false;
  bool minimized = false;
  bool operator==(const WindowPlace&) const = default;
};

class IniManager {
 public:
  static constexpr std::string_view kListSection = "__Dont_Touch_Me__";
  static constexpr std::string_view kListKey = "Sectors";

  IniManager() = default;
  IniManager(const IniManager&) = delete;
  IniManager& operator=(const IniManager&) = delete;

  // Starts using `fileName`; `kind` 0 is an INI file (the only kind this platform has; any other
  // value is taken as 0) and `extra` is unused. Reads the list of sections.
  void Init(std::string_view fileName, int kind = 0, int extra = 0);
  // Writes the list of sections back and stops; later fetches give fallbacks, updates are
  // dropped until the next Init.
  void Kill();
  bool IsOpen() const;
  std::string Path() const;  // the file used, "" before Init

  // Entries.
  std::optional<std::string> Fetch(std::string_view section, std::string_view key) const;
  std::string Fetch(std::string_view section, std::string_view key,
                    std::string_view fallback) const;
  // An integer entry; `fallback` when missing or not a whole number.
  long FetchNumber(std::string_view section, std::string_view key, long fallback) const;
  // Writes the entry and lists the section. False when nothing was written (not initialised, a
  // name or value the file cannot hold, the file not writable).
  bool Update(std::string_view section, std::string_view key, std::string_view value);
  bool Update(std::string_view section, std::string_view key, long value);
  // The sections this manager knows it wrote (from the file at Init, plus every update since).
  std::vector<std::string> Sectors() const;

  // Window places. RestoreWindow applies the saved place to `window` (which must be on the
  // calling thread and should be open) and answers true when the section had one; a window
  // without a saved place keeps its declared place. SaveWindow writes the window's current place
  // and state. Both use the procedure name as the section.
  bool RestoreWindow(std::string_view procedure, rt::Window& window);
  bool SaveWindow(std::string_view procedure, const rt::Window& window);
  // The same on a plain place, for callers without an rt::Window (FetchPlace gives 0 for what
  // the section does not hold).
  std::optional<WindowPlace> FetchPlace(std::string_view procedure) const;
  bool UpdatePlace(std::string_view procedure, const WindowPlace& place);

 private:
  struct SavedPlace {
    std::optional<int> x, y, width, height;  // absent or unreadable: not saved
    bool maximized = false;
    bool minimized = false;
  };
  std::optional<SavedPlace> ReadPlace(std::string_view procedure) const;
  void NoteSector(std::string_view section);

  mutable std::mutex mutex_;
  std::optional<rt::IniFile> file_;
  std::vector<std::string> sectors_;
};

// The program's INI manager (the one INIMANAGER). Never destroyed.
IniManager& GlobalIniManager();

}  // namespace abc
