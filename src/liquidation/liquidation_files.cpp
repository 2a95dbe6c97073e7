/*
 * Ties the two liquidation files to a small text mark in the same folder, so that a later call can
 * tell whether they are still the ones that were exported. MarkLiquidationComplete takes a
 * fingerprint of each file and swaps the new mark in by rename; CheckLiquidationFiles parses the
 * mark, takes the fingerprints again and accepts only equal ones. Nothing is kept in memory
 * between calls: the mark on disk is the shared state, so its writer and ReadMark must agree on
 * the order and form of the lines.
 */
#include "liquidation/liquidation_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace liquidation {

namespace {

// ReadMark compares this line whole, so changing the text makes every mark already on disk count
// as not whole until the next export.
constexpr const char* kMarkFormat = "brulvek liquidacion 1";
// Closes the mark: a text cut off before this line is refused even when both file lines were read.
constexpr const char* kMarkEnd = "fin";
constexpr const char* kAgain = "|Genere la liquidación de nuevo antes de enviarla.";

struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

// When the current folder cannot be found out, the result is the relative "./name" instead of an
// exception.
std::string InFolder(const char* name) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  if (ec) folder = ".";
  return (folder / name).string();
}

// Size and FNV-1a hash of a file's bytes; nothing when it cannot be read (errno tells why).
std::optional<Fingerprint> Take(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  Fingerprint out;
  // An empty file keeps this starting value with size 0, so it too has a fingerprint and is not
  // taken for unreadable.
  out.hash = 14695981039346656037ull;
  unsigned char chunk[1 << 16];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    out.size += n;
    for (size_t i = 0; i < n; ++i) {
      // FNV-1a mixes the byte in before it multiplies; the other order gives different hashes. The
      // product wraps modulo 2^64, which is well defined for unsigned numbers.
      out.hash ^= chunk[i];
      out.hash *= 1099511628211ull;
    }
  }
  // fread answers 0 at the end of the file and on an error alike; ferror tells them apart and must
  // be asked before fclose.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return std::nullopt;
  return out;
}

// Makes a rename or removal in the data folder durable.
bool SyncFolder() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may take less than it is offered: if 60 of 100 bytes go out, the next round offers the
    // 40 that start at offset 60.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The mark is read back line by line, so a line break inside the month or year would push the
// later lines out of place.
bool OneLine(std::string_view s) { return s.find('\n') == std::string_view::npos && s.find('\r') == std::string_view::npos; }

struct Mark {
  std::string month, year;
  Fingerprint files[2];
};

// The mark as written, or nothing when it is missing or not whole.
std::optional<Mark> ReadMark(bool& missing) {
  missing = false;
  std::ifstream in(kMarkFileName, std::ios::binary);
  if (!in) {
    missing = true;
    return std::nullopt;
  }
  std::string line;
  Mark mark;
  if (!std::getline(in, line) || line != kMarkFormat) return std::nullopt;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // "mes 7" leaves "7" after its four characters.
  if (!std::getline(in, line) || line.rfind("mes ", 0) != 0) return std::nullopt;
  mark.month = line.substr(4);
  if (!std::getline(in, line) || line.rfind("ano ", 0) != 0) return std::nullopt;
  mark.year = line.substr(4);
  const char* names[2] = {kCabeceraFileName, kDetalleFileName};
  for (int i = 0; i < 2; ++i) {
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream fields(line);
    std::string name, hash;
    std::uint64_t size = 0;
    if (!(fields >> name >> size >> hash) || name != names[i]) return std::nullopt;
    char* end = nullptr;
    // strtoull reports overflow through errno without clearing it on success, so an old value
    // would look like a failure.
    errno = 0;
    const unsigned long long h = strtoull(hash.c_str(), &end, 16);
    if (errno != 0 || end == hash.c_str() || *end != '\0') return std::nullopt;
    mark.files[i] = {size, h};
  }
  if (!std::getline(in, line) || line != kMarkEnd) return std::nullopt;
  return mark;
}

}  // namespace

std::array<std::string, 2> LiquidationFilePaths() {
  return {InFolder(kCabeceraFileName), InFolder(kDetalleFileName)};
}

LiquidationState CheckLiquidationFiles() {
  LiquidationState state;
  const std::array<std::string, 2> paths = LiquidationFilePaths();
  bool missing = false;
  const std::optional<Mark> mark = ReadMark(missing);
  if (!mark) {
    std::error_code ec;
    // Only the lack of both the mark and the files means that nothing was generated; a file
    // without a mark is reported as an unfinished export.
    const bool anyFile = std::filesystem::exists(paths[0], ec) || std::filesystem::exists(paths[1], ec);
    if (missing && !anyFile)
      state.problem = "Todavía no se generó ninguna liquidación.|Genere la liquidación antes de enviarla.";
    else
      state.problem = std::string("Los archivos de la liquidación no están completos: la última "
                                  "exportación no terminó.") + kAgain;
    return state;
  }
  for (int i = 0; i < 2; ++i) {
    const std::optional<Fingerprint> now = Take(paths[i]);
    if (!now) {
      state.problem = (errno == ENOENT ? "Falta el archivo de liquidación " : "No se puede leer el archivo de liquidación ") +
                      paths[i] + "." + kAgain;
      return state;
    }
    if (!(*now == mark->files[i])) {
      state.problem = "El archivo de liquidación " + paths[i] + " cambió después de la exportación." + kAgain;
      return state;
    }
  }
  state.complete = true;
  state.month = mark->month;
  state.year = mark->year;
  return state;
}

bool MarkLiquidationIncomplete() {
  std::error_code ec;
  const std::string temporary = std::string(kMarkFileName) + ".tmp";
  std::filesystem::remove(temporary, ec);
  // Removing a mark that does not exist answers false with no error, and that counts as success;
  // only false with `ec` set is a failure.
  if (!std::filesystem::remove(kMarkFileName, ec) && ec) return false;
  return SyncFolder();
}

bool MarkLiquidationComplete(std::string_view month, std::string_view year) {
  if (!OneLine(month) || !OneLine(year)) return false;
  const std::array<std::string, 2> paths = LiquidationFilePaths();
  const char* names[2] = {kCabeceraFileName, kDetalleFileName};
  std::string text = std::string(kMarkFormat) + "\nmes " + std::string(month) + "\nano " + std::string(year) + "\n";
  for (int i = 0; i < 2; ++i) {
    const std::optional<Fingerprint> f = Take(paths[i]);
    if (!f) return false;
    // The longest line is 39 characters (a space, 20 digits, a space, 16 hex digits and the line
    // end), so it is never cut.
    char line[64];
    snprintf(line, sizeof line, " %" PRIu64 " %016" PRIx64 "\n", f->size, f->hash);
    text += names[i];
    text += line;
  }
  text += kMarkEnd;
  text += "\n";

  const std::string temporary = std::string(kMarkFileName) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The bytes are synced before the rename; otherwise a crash could leave the final name on a mark
  // whose content never reached the disk.
  const bool written = WriteWhole(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), kMarkFileName) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return SyncFolder();
}

}  // namespace liquidation
