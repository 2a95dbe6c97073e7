/*
 * Turns the entries of one INI section into a MailSettings value and fetches the mailbox's
 * password from a file or an environment variable. LoadMailSettings comes first, since
 * ReadMailPassword needs its passwordFile to choose the source. Both stop at the first thing
 * wrong, answer with nothing and leave a text for the user through Fail. Server and addresses are
 * checked only for being present, and no connection is made here, so a mistyped host name passes.
 */
#include "liquidation/mail_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace liquidation {

namespace {

// An entry of nothing but blanks becomes empty, and so counts as missing for the callers.
std::string Trimmed(std::string s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which accented bytes can be in a plain char;
  // hence the unsigned parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A null `problem` is allowed and the text is dropped. The callers ignore the false and return an
// empty optional themselves, some in the same statement with a comma.
bool Fail(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
  return false;
}

std::string Entry(const abc::IniManager& ini, const char* key) {
  return Trimmed(ini.Fetch(kMailSection, key, ""));
}

std::string Missing(const char* key, const char* what) {
  return std::string("Falta ") + what + " en la configuración del correo.|Escriba la entrada \"" + key +
         "=\" en la sección [" + kMailSection + "] del archivo brulvek.INI.";
}

// The first line of an open password file; the line end does not count.
std::optional<std::string> FirstLine(int fd, std::string* why) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (why) *why = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // The size limit keeps a large file without line breaks from being read whole into memory.
    if (text.find('\n') != std::string::npos || text.size() > 4096) break;
  }
  // Cuts at whichever line-end character comes first, so "line\r\n" gives "line". Spaces and tabs
  // stay, as they may belong to the password.
  const std::size_t eol = text.find_first_of("\r\n");
  if (eol != std::string::npos) text.resize(eol);
  // The copy read in pieces is wiped: only the returned line stays in memory.
  std::memset(chunk, 0, sizeof chunk);
  return text;
}

}  // namespace

std::optional<MailSettings> LoadMailSettings(std::string* problem, const abc::IniManager& ini) {
  MailSettings s;
  s.server = Entry(ini, "Server");
  if (s.server.empty()) return Fail(problem, Missing("Server", "el servidor de correo")), std::nullopt;

  const std::string port = Entry(ini, "Port");
  // An empty entry leaves the default port that the struct already holds.
  if (!port.empty()) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(port.c_str(), &end, 10);
    // Each test catches a different input: errno a number too big for long, `end` at the start a
    // text without digits, a character left over "587x", and the range 0 or 70000. The cast to 16
    // bits below relies on that range.
    if (errno != 0 || end == port.c_str() || *end != '\0' || value < 1 || value > 65535) {
      Fail(problem, "El puerto del servidor de correo (\"Port=" + port + "\" en la sección [" + kMailSection +
                        "] de brulvek.INI) no es un número de puerto válido.");
      return std::nullopt;
    }
    s.port = static_cast<std::uint16_t>(value);
  }

  s.sender = Entry(ini, "Sender");
  if (s.sender.empty()) return Fail(problem, Missing("Sender", "la casilla de correo remitente")), std::nullopt;
  s.recipient = Entry(ini, "Recipient");
  if (s.recipient.empty())
    return Fail(problem, Missing("Recipient", "la casilla de correo destinataria")), std::nullopt;

  const std::string tls = Lower(Entry(ini, "StartTLS"));
  // Only these four words, in upper or lower case, switch it off; a missing or misspelled entry
  // leaves STARTTLS on.
  s.startTls = !(tls == "no" || tls == "off" || tls == "0" || tls == "false");
  s.caFile = Entry(ini, "CAFile");
  s.passwordFile = Entry(ini, "PasswordFile");
  return s;
}

std::optional<std::string> ReadMailPassword(const MailSettings& settings, std::string* problem) {
  if (settings.passwordFile.empty()) {
    const char* value = std::getenv(kMailPasswordVariable);
    // A variable that is set but empty counts as not set. Unlike the INI entries, its value is
    // used without trimming.
    if (value == nullptr || *value == '\0') {
      Fail(problem, std::string("No hay contraseña para la casilla de correo.|Escriba en la sección [") + kMailSection +
                        "] de brulvek.INI la entrada \"PasswordFile=\" con el archivo que la guarda, o "
                        "defina la variable de entorno " + kMailPasswordVariable + ".");
      return std::nullopt;
    }
    return std::string(value);
  }

  const std::string& path = settings.passwordFile;
  // The kind of file is known only after opening, so O_NOCTTY keeps a terminal named here from
  // becoming the controlling one; O_CLOEXEC keeps the descriptor from programs the process may
  // execute.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Fail(problem, "No se puede abrir el archivo de la contraseña del correo " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // The checks are made on the file that was opened, not on the name, so that nothing can be
  // swapped in between.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail(problem, "El archivo de la contraseña del correo " + path + " no es un archivo común.");
    return std::nullopt;
  }
  // One such bit is enough to refuse: 0640 fails for the group's read bit, while 0600 and 0400
  // pass.
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    close(fd);
    Fail(problem, "El archivo de la contraseña del correo " + path +
                      " puede ser leído o cambiado por otros usuarios, y no se usa.|Deje que sólo su dueño "
                      "pueda leerlo (chmod 600 " + path + ") y envíe de nuevo.");
    return std::nullopt;
  }
  // The owner must be the effective user even when another user's file could be opened, as it can
  // be by root.
  if (st.st_uid != geteuid()) {
    close(fd);
    Fail(problem, "El archivo de la contraseña del correo " + path +
                      " pertenece a otro usuario, y no se usa.|Guárdelo como archivo del usuario que usa el sistema.");
    return std::nullopt;
  }
  std::string why;
  std::optional<std::string> line = FirstLine(fd, &why);
  // FirstLine has already copied the error text into `why`, so it does not matter if close changes
  // errno.
  close(fd);
  if (!line) {
    Fail(problem, "No se puede leer el archivo de la contraseña del correo " + path + ": " + why);
    return std::nullopt;
  }
  // Only the first line counts, so a file that begins with a line break is reported as empty
  // whatever follows.
  if (line->empty()) {
    Fail(problem, "El archivo de la contraseña del correo " + path + " está vacío.");
    return std::nullopt;
  }
  return line;
}

}  // namespace liquidation
