/*
 * Lets a writer build its output under a temporary name and swap it in whole, and supplies the
 * failure text and XML escaping that go with it. Check comes first, then the writer fills
 * temporary(), then Commit renames it. Without a successful Commit the destructor removes the
 * partial file.
 */
#include "platform/exportkit/files.h"

#include <atomic>
#include <system_error>
#include <unistd.h>

namespace exportkit::detail {

namespace {
std::atomic<unsigned> counter{0};
}

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target)) {
  // Hidden, in the target's own folder (a rename never crosses file systems), unique per process
  // and call so that two exports at once never share it.
  const std::string name = "." + target_.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  // For /tmp/a.docx, process 41 and counter 0 this gives /tmp/.a.docx.part-41-0. A bare file name
  // has an empty parent, so its temporary lands in the current folder.
  temporary_ = target_.parent_path() / name;
}

PendingFile::~PendingFile() {
  if (!committed_) {
    std::error_code ec;
    // The error_code form does not throw, and a file that was never created is no error.
    std::filesystem::remove(temporary_, ec);
  }
}

std::string PendingFile::Check() const {
  std::error_code ec;
  if (target_.filename().empty()) return WriteFailure(target_, "falta el nombre del archivo");
  const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
  if (!std::filesystem::is_directory(folder, ec)) return WriteFailure(target_, "la carpeta no existe");
  if (std::filesystem::is_directory(target_, ec)) return WriteFailure(target_, "es una carpeta");
  return {};
}

std::string PendingFile::Commit() {
  std::error_code ec;
  std::filesystem::rename(temporary_, target_, ec);
  if (ec) return WriteFailure(target_, ec.message());
  // Set only after the rename worked, so that a failed one still leaves the destructor to remove
  // the temporary file.
  committed_ = true;
  return {};
}

std::string WriteFailure(const std::filesystem::path& path, const std::string& why) {
  std::string out = "No se pudo escribir el archivo " + path.string();
  if (!why.empty()) out += ": " + why;
  return out;
}

void AppendXml(std::string& out, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += ' ';
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
          out += ' ';
          // Two here and one from the loop pass the three bytes, which become a single blank.
          i += 2;
        } else
          out += static_cast<char>(c);
    }
  }
}

}  // namespace exportkit::detail
