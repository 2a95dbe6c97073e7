#include "liquidation/liquidation_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "liquidation/liquidation_files.h"

namespace liquidation {

namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Reason(int error) { return std::strerror(error); }

// Copies `source` into a new temporary file of `folder` and syncs it. Answers the temporary
// file's path, or "" with the message in `problem` (nothing is left behind then).
std::string CopyToTemporary(const std::string& source, const fs::path& folder, const char* name,
                            std::string* problem) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *problem = "No se pudo leer " + source + ": " + Reason(errno);
    return {};
  }
  std::string temporary = (folder / ("." + std::string(name) + ".copia-XXXXXX")).string();
  const int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    close(in);
    *problem = std::string("No se pudo copiar ") + name + " en " + folder.string() + ": " + Reason(error);
    return {};
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      error = errno;
      break;
    }
  }
  // mkostemp makes the file readable by its owner alone; the copy is for others to read. A
  // folder that keeps no permissions (a FAT stick refuses the change) takes the file as it is.
  if (error == 0) (void)fchmod(out, 0644);
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  if (error != 0) {
    unlink(temporary.c_str());
    *problem = std::string("No se pudo copiar ") + name + " en " + folder.string() + ": " + Reason(error);
    return {};
  }
  return temporary;
}

// Makes the renames durable. A file system that cannot sync a folder (EINVAL: some network and
// FUSE file systems) is not a failure: the files themselves were synced before the renames.
bool SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

}  // namespace

CopyResult CopyLiquidationFiles(std::string_view destination) {
  CopyResult result;
  const std::string wanted = Trimmed(destination);
  if (wanted.empty()) {
    result.problem = "Elija la carpeta donde copiar los archivos de la liquidación.";
    return result;
  }
  const fs::path folder = fs::absolute(fs::path(wanted));
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    result.problem = "La carpeta " + folder.string() + " no existe.";
    return result;
  }
  if (!fs::is_directory(status)) {
    result.problem = folder.string() + " no es una carpeta.";
    return result;
  }
  if (fs::equivalent(folder, fs::current_path(ec), ec)) {
    result.problem = "La carpeta elegida es la carpeta de los datos del sistema.|Elija otra carpeta para la copia.";
    return result;
  }

  const LiquidationState state = CheckLiquidationFiles();
  if (!state.complete) {
    result.problem = state.problem;
    return result;
  }

  // Aidfarma.TPS (the lines) first, then Aexpfarm2.tps, as the liquidation has always been copied.
  const std::array<std::string, 2> paths = LiquidationFilePaths();
  const std::string sources[2] = {paths[1], paths[0]};
  const char* names[2] = {kDetalleFileName, kCabeceraFileName};

  std::string temporary[2];
  for (int i = 0; i < 2; ++i) {
    temporary[i] = CopyToTemporary(sources[i], folder, names[i], &result.problem);
    if (temporary[i].empty()) {
      if (i == 1) unlink(temporary[0].c_str());
      return result;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const fs::path target = folder / names[i];
    if (rename(temporary[i].c_str(), target.c_str()) != 0) {
      const int error = errno;
      unlink(temporary[i].c_str());
      if (i == 0) {
        unlink(temporary[1].c_str());
      } else {
        // The lines just renamed in place belong to a liquidation whose prescriptions did not
        // arrive: they go, rather than stand beside an older Aexpfarm2.tps.
        unlink((folder / names[0]).c_str());
      }
      SyncFolder(folder);
      result.problem = std::string("No se pudo copiar ") + names[i] + " en " + folder.string() + ": " + Reason(error);
      return result;
    }
  }
  if (!SyncFolder(folder)) {
    result.problem = "Los archivos se copiaron en " + folder.string() +
                     ", pero no se pudo confirmar que quedaran guardados en el disco: " + Reason(errno);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace liquidation
