// A real SMTP server for the mail tests: scripts/smtp-test-server (Python's aiosmtpd, run with the
// system's /usr/bin/python3) on 127.0.0.1 at a free port, with certificates made here by openssl,
// plus a small reader of the messages it received.
//
//   BRULVEK_SKIP_WITHOUT_SMTP_SERVER();        // first line of a test that needs the server
//   testsupport::SmtpTestServer server;        // STARTTLS required, login kTestUser/kTestPassword
//   ASSERT_TRUE(server.Start()) << server.Failure();
//   sender.Server = "127.0.0.1"; sender.Port = server.Port(); sender.CaFile = server.CaFile();
//   ...
//   ASSERT_TRUE(server.WaitForMessages(1));
//   testsupport::MailMessage m = testsupport::ParseMail(server.Messages()[0]);
//
// Certificates: a CA of the tests and a server certificate it signed (for "localhost" and
// 127.0.0.1), and a second, foreign CA with a server certificate of its own. CaFile() is always
// the first CA, the one a client is told to trust; with `foreignCertificate` the server presents
// the foreign certificate, which that CA does not vouch for.
//
// The server runs in a process of its own with its files in a temporary folder of its own
// (removed by the destructor): the certificates, "in/" with one NNNN.eml per accepted message,
// "commands.log" with the SMTP commands it saw (never a credential: see the script) and
// "stderr.txt". The password reaches it through its environment, never its command line.
//
// Every wait here is bounded. Without aiosmtpd the tests skip, unless the environment variable
// BRULVEK_SMTP_REQUIRED is set (CI), where they fail.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

inline constexpr const char* kTestUser = "liquidacion@farmacia.test";
inline constexpr const char* kTestPassword = "Pw-7f3Kq9_zXw";

// True when /usr/bin/python3 can import aiosmtpd (asked once per process).
inline bool SmtpServerAvailable() {
  static const bool available =
      std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
  return available;
}

#define BRULVEK_SKIP_WITHOUT_SMTP_SERVER()                                                   \
  do {                                                                                       \
    if (!::testsupport::SmtpServerAvailable()) {                                             \
      if (std::getenv("BRULVEK_SMTP_REQUIRED") != nullptr)                                   \
        FAIL() << "/usr/bin/python3 cannot import aiosmtpd (install python3-aiosmtpd)";      \
      GTEST_SKIP() << "/usr/bin/python3 cannot import aiosmtpd (python3-aiosmtpd)";          \
    }                                                                                        \
  } while (0)

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct SmtpServerOptions {
  enum class StartTls { Off, Offer, Require };
  StartTls startTls = StartTls::Require;
  std::string user = kTestUser;          // empty: no login asked for
  std::string password = kTestPassword;
  bool foreignCertificate = false;       // present the certificate of the foreign CA
  double delaySeconds = 0;               // wait before accepting a message's data
};

class SmtpTestServer {
 public:
  explicit SmtpTestServer(SmtpServerOptions options = {}) : options_(std::move(options)) {
    std::string tmpl = "/tmp/brulvek-smtp-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
  }
  ~SmtpTestServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  // Makes the certificates (first call only), starts the server and waits (at most 20 s) until
  // it listens. False, with the reason in Failure(), when it did not come up.
  bool Start() {
    if (pid_ > 0) return true;
    if (!certificatesMade_ && !MakeCertificates()) return false;
    certificatesMade_ = true;
    int out[2];
    if (pipe(out) != 0) return Fail("pipe: " + std::string(std::strerror(errno)));

    std::vector<std::string> args = {"/usr/bin/python3", Script(), "--folder", (folder_ / "in").string(),
                                     "--log", LogPath().string(), "--starttls", StartTlsWord()};
    if (port_ != 0) args.insert(args.end(), {"--port", std::to_string(port_)});
    if (options_.startTls != SmtpServerOptions::StartTls::Off) {
      const char* which = options_.foreignCertificate ? "foreign-server" : "server";
      args.insert(args.end(), {"--cert", (folder_ / (std::string(which) + ".pem")).string(), "--key",
                               (folder_ / (std::string(which) + ".key")).string()});
    }
    if (!options_.user.empty()) args.insert(args.end(), {"--user", options_.user});
    if (options_.delaySeconds > 0) args.insert(args.end(), {"--delay", std::to_string(options_.delaySeconds)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "SMTP_TEST_PASSWORD=", 19) != 0) env.emplace_back(*e);
    if (!options_.user.empty()) env.push_back("SMTP_TEST_PASSWORD=" + options_.password);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string errPath = (folder_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return Fail("posix_spawn: " + std::string(std::strerror(rc)));
    }
    pid_ = pid;

    // The script prints "PORT <n>" once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
      Stop();
      return Fail("the SMTP test server did not start: " + ReadWholeFile(errPath));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    return true;
  }

  // Stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it. The port, the
  // received messages and the log stay; Start() again listens on the same port.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  bool Running() const { return pid_ > 0; }
  std::uint16_t Port() const { return port_; }
  const std::string& Failure() const { return failure_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // The CA a client should trust: it signed the server's own certificate, not the foreign one.
  std::string CaFile() const { return (folder_ / "ca.pem").string(); }
  std::string ForeignCaFile() const { return (folder_ / "foreign-ca.pem").string(); }
  std::filesystem::path LogPath() const { return folder_ / "commands.log"; }

  // The received messages' raw bytes, in the order they arrived.
  std::vector<std::string> Messages() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_ / "in", ec))
      if (e.path().extension() == ".eml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(ReadWholeFile(f));
    return out;
  }
  // Waits (bounded) until at least `count` messages have arrived.
  bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Messages().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The commands the server saw, one per line ("EHLO", "STARTTLS", "tls AUTH PLAIN accepted",
  // "tls MAIL FROM:<a@b> SIZE=12" ...), "CONNECT" at each new connection.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(LogPath()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  bool Fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }
  static std::string Script() { return std::string(BRULVEK_SOURCE_DIR) + "/scripts/smtp-test-server"; }
  std::string StartTlsWord() const {
    switch (options_.startTls) {
      case SmtpServerOptions::StartTls::Off: return "off";
      case SmtpServerOptions::StartTls::Offer: return "offer";
      default: return "require";
    }
  }

  bool Run(const std::string& command) {
    const std::string full = "cd '" + folder_.string() + "' && " + command + " >>openssl.txt 2>&1";
    if (std::system(full.c_str()) == 0) return true;
    return Fail("openssl failed: " + command + "\n" + ReadWholeFile(folder_ / "openssl.txt"));
  }
  // A CA and a server certificate it signed, under the names <prefix>ca.pem and <prefix>server.pem.
  bool MakePair(const std::string& prefix, const std::string& caName) {
    std::ofstream(folder_ / (prefix + "ext.cnf"))
        << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    return Run("openssl req -x509 " + ec + " -keyout " + prefix + "ca.key -out " + prefix +
               "ca.pem -days 3 -subj '/CN=" + caName +
               "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") &&
           Run("openssl req " + ec + " -keyout " + prefix + "server.key -out " + prefix +
               "server.csr -subj /CN=localhost") &&
           Run("openssl x509 -req -in " + prefix + "server.csr -CA " + prefix + "ca.pem -CAkey " + prefix +
               "ca.key -CAcreateserial -out " + prefix + "server.pem -days 3 -extfile " + prefix + "ext.cnf");
  }
  bool MakeCertificates() {
    return MakePair("", "Brulvek Test CA") && MakePair("foreign-", "Foreign Test CA");
  }

  SmtpServerOptions options_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool certificatesMade_ = false;
  std::string failure_;
};

// ---- Reading a received message (enough MIME for the tests; independent of the sender).

struct MailPart {
  std::map<std::string, std::string> headers;  // names in lower case, values unfolded
  std::string body;                            // decoded (base64, quoted-printable or as is)
  std::vector<MailPart> parts;                 // the parts of a multipart, in order
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  // A parameter of a header ("filename" of Content-Disposition), quotes removed.
  std::string Param(const std::string& lowerName, const std::string& param) const {
    const std::string v = Header(lowerName);
    std::string lower = v;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t at = 0;
    while ((at = lower.find(param + "=", at)) != std::string::npos) {
      if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t') break;
      at += param.size();
    }
    if (at == std::string::npos) return {};
    std::size_t start = at + param.size() + 1;
    if (start < v.size() && v[start] == '"') {
      const std::size_t end = v.find('"', start + 1);
      return v.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    const std::size_t end = v.find(';', start);
    std::string out = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
  }
};
using MailMessage = MailPart;

namespace mailread {

inline int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
inline std::string DecodeBase64(std::string_view in) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = Base64Value(c);
    if (v < 0) continue;
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}
inline int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
inline std::string DecodeQuotedPrintable(std::string_view in, bool header = false) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (header && c == '_') {
      out += ' ';
    } else if (c == '=' && i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
      ++i;  // soft line break
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '=' && i + 2 < in.size() && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
      out += static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mailread

// A header value with its encoded words (=?charset?B|Q?...?=) decoded; the blanks between two
// encoded words go, as the rule for them says.
inline std::string DecodeHeaderValue(std::string_view v) {
  std::string out;
  std::string pendingBlank;
  bool lastWasWord = false;
  std::size_t i = 0;
  while (i < v.size()) {
    if (v.substr(i, 2) == "=?") {
      const std::size_t q1 = v.find('?', i + 2);
      const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('?', q1 + 1);
      const std::size_t end = q2 == std::string_view::npos ? q2 : v.find("?=", q2 + 1);
      if (end != std::string_view::npos) {
        const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(v[q1 + 1])));
        const std::string_view text = v.substr(q2 + 1, end - q2 - 1);
        if (!lastWasWord) out += pendingBlank;
        out += enc == 'B' ? mailread::DecodeBase64(text) : mailread::DecodeQuotedPrintable(text, true);
        pendingBlank.clear();
        lastWasWord = true;
        i = end + 2;
        continue;
      }
    }
    if (v[i] == ' ' || v[i] == '\t') {
      pendingBlank += v[i++];
      continue;
    }
    out += pendingBlank;
    pendingBlank.clear();
    out += v[i++];
    lastWasWord = false;
  }
  return out + pendingBlank;
}

// Parses a message (or a part) with CR LF or LF line ends.
inline MailPart ParseMail(std::string_view raw) {
  MailPart part;
  // Header block: up to the first empty line.
  std::size_t pos = 0;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    const std::size_t colon = current.find(':');
    if (colon != std::string::npos) {
      std::string name = current.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = current.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      part.headers[name] = value;
    }
    current.clear();
  };
  while (pos < raw.size()) {
    std::size_t eol = raw.find('\n', pos);
    if (eol == std::string_view::npos) eol = raw.size();
    std::string_view line = raw.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !current.empty()) {
      current += line;  // unfolding: the line break goes, the blank stays
    } else {
      flush();
      current = std::string(line);
    }
  }
  flush();
  const std::string_view body = pos < raw.size() ? raw.substr(pos) : std::string_view();

  const std::string type = part.Header("content-type");
  std::string lowerType = type;
  std::transform(lowerType.begin(), lowerType.end(), lowerType.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowerType.rfind("multipart/", 0) == 0) {
    const std::string boundary = "--" + part.Param("content-type", "boundary");
    std::size_t at = body.find(boundary);
    while (at != std::string_view::npos) {
      std::size_t start = at + boundary.size();
      if (body.substr(start, 2) == "--") break;  // the closing delimiter
      start = body.find('\n', start);
      if (start == std::string_view::npos) break;
      ++start;
      std::size_t next = body.find("\n" + boundary, start);
      if (next == std::string_view::npos) break;
      std::size_t end = next;
      if (end > start && body[end - 1] == '\r') --end;
      part.parts.push_back(ParseMail(body.substr(start, end - start)));
      at = next + 1;
    }
    return part;
  }
  std::string cte = part.Header("content-transfer-encoding");
  std::transform(cte.begin(), cte.end(), cte.begin(), [](unsigned char c) { return std::tolower(c); });
  if (cte == "base64") {
    part.body = mailread::DecodeBase64(body);
  } else if (cte == "quoted-printable") {
    part.body = mailread::DecodeQuotedPrintable(body);
  } else {
    part.body = std::string(body);
  }
  return part;
}

}  // namespace testsupport
