// Whole-or-nothing file writes of the kit's writers. Internal to the export kit.
#pragma once

#include <filesystem>
#include <string>

namespace exportkit::detail {

// A file written under a temporary name next to its target and put in place by Commit(); a
// file not committed is removed when the object goes.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // "" when the target can be written at all (its folder exists, it is no folder itself), else
  // the reason in Spanish.
  std::string Check() const;
  const std::filesystem::path& temporary() const { return temporary_; }
  // Renames the temporary file over the target; "" or the reason in Spanish.
  std::string Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

// "No se pudo escribir el archivo <path>" with `why` after it when given.
std::string WriteFailure(const std::filesystem::path& path, const std::string& why = {});

// A text escaped for XML character data and attribute values; characters XML 1.0 does not allow
// become blanks.
void AppendXml(std::string& out, const std::string& text);

}  // namespace exportkit::detail
