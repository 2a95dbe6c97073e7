/*
 * Redacts lines of text, appends them to the trace file, and keeps the logging and call-back
 * switches. Redact serves both NetDebugTrace and RedactTraceLine: it applies the quiet check and
 * the hook to the whole text, then the login mask and the secrets to each piece between line
 * breaks. The file path, the secrets and the hook sit in one state shared by all threads under a
 * mutex. Login progress and quiet depth are kept per thread, so an SMTP exchange is masked
 * properly only if one thread traces it in order.
 */
#include "platform/netkit/trace.h"

#include "platform/netkit/mime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace netkit {
namespace {

constexpr std::string_view kMask = "****";

struct TraceState {
  std::mutex mutex;  // guards everything below and serialises the writes
  std::filesystem::path file;
  std::vector<std::string> secrets;  // longest first, so a longer secret is never half-masked
  TraceFilter filter;
};

TraceState& State() {
  // Never destroyed: threads still finishing at process exit may trace.
  static TraceState* state = new TraceState;
  return *state;
}

// Atomic and outside TraceState, so callers can test the switches without taking the mutex.
std::atomic<bool> gLoggingOn{false};
std::atomic<bool> gCallBacksClosed{false};

thread_local bool tlsInLogin = false;  // between an AUTH command and the server's final reply
// A depth rather than a flag, so that the end of an inner QuietTrace does not end the outer one.
thread_local int tlsQuiet = 0;

// The cast matters: tolower and isalnum are undefined for a negative char, which bytes above 127
// may be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Where the word `word` (letters) stands in `text` as a whole word, case ignored; npos if not.
std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from = 0) {
  // Adding to i instead of subtracting the word's length keeps the unsigned test right when the
  // text is shorter than the word.
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if (!EqualNoCase(text.substr(i, word.size()), word)) continue;
    const bool startOk = i == 0 || !IsAlnum(text[i - 1]);
    const std::size_t end = i + word.size();
    const bool endOk = end == text.size() || !IsAlnum(text[end]);
    if (startOk && endOk) return i;
  }
  return std::string_view::npos;
}

// An SMTP reply code standing as a word: three digits, the first 2 to 5, followed by the end,
// a blank or '-'. Answers its position, npos when there is none.
std::size_t FindReplyCode(std::string_view text) {
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    // Skips digits inside a longer word, so "1250 x" does not yield a code at "250".
    if (i > 0 && IsAlnum(text[i - 1])) continue;
    if (text[i] < '2' || text[i] > '5') continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[i + 2])))
      continue;
    const std::size_t end = i + 3;
    if (end == text.size() || IsBlank(text[end]) || text[end] == '-') return i;
  }
  return std::string_view::npos;
}

// `head` followed by " ****" when `rest` holds anything but blanks.
std::string KeepHead(std::string_view head, std::string_view rest) {
  std::string out(head);
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return !IsBlank(c); })) {
    out += ' ';
    out += kMask;
  }
  return out;
}

// The login exchange of one line, with the thread's state.
std::string MaskLogin(std::string_view line) {
  const std::size_t auth = FindWord(line, "auth");
  if (auth != std::string_view::npos) {
    std::size_t mech = auth + 4;
    // Only "auth" followed by a blank and a further word counts as a command; anything else falls
    // through to the thread's state below.
    if (mech < line.size() && IsBlank(line[mech])) {
      while (mech < line.size() && IsBlank(line[mech])) ++mech;
      std::size_t mechEnd = mech;
      while (mechEnd < line.size() && !IsBlank(line[mechEnd])) ++mechEnd;
      if (mechEnd > mech) {
        // The server's list of what it offers ("250-AUTH PLAIN LOGIN") carries no credentials.
        std::string_view before = line.substr(0, auth);
        while (!before.empty() && IsBlank(before.back())) before.remove_suffix(1);
        if (!before.empty() && before.back() == '-') before.remove_suffix(1);
        // For "250-AUTH PLAIN LOGIN", the text before the word is "250-", then "250" once the dash
        // is gone, so it is an offer. The fourth character from the end is checked so that a
        // number such as "1250" does not pass for the code.
        const bool offer = before.size() >= 3 && before.substr(before.size() - 3) == "250" &&
                           (before.size() == 3 || !IsAlnum(before[before.size() - 4]));
        if (!offer) {
          // Set before returning, because the lines that follow on this thread may be bare
          // credentials. "AUTH PLAIN abc" comes out as "AUTH PLAIN ****".
          tlsInLogin = true;
          return KeepHead(line.substr(0, mechEnd), line.substr(mechEnd));
        }
      }
    }
  }
  // Offers land here too, and outside a login they pass unchanged.
  if (!tlsInLogin) return std::string(line);
  const std::size_t code = FindReplyCode(line);
  if (code == std::string_view::npos) return std::string(kMask);
  // A challenge leaves the state set, since the client's answer comes next: "334 abc" becomes "334
  // ****".
  if (line.substr(code, 3) == "334") return KeepHead(line.substr(0, code + 3), line.substr(code + 3));
  tlsInLogin = false;  // the final reply: accepted or refused
  return std::string(line);
}

// Expects no empty secret: find would match it at every position and the loop would never end.
// AddTraceSecret keeps empty ones out.
void MaskSecrets(std::string& line, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    std::size_t at = 0;
    while ((at = line.find(s, at)) != std::string::npos) {
      line.replace(at, s.size(), kMask);
      // Steps past the mask just written, so a secret made of asterisks is not found again inside
      // it.
      at += kMask.size();
    }
  }
}

std::optional<std::string> Redact(std::string_view text) {
  // Tested first, so a quiet thread neither calls the hook nor moves its login state.
  if (tlsQuiet > 0) return std::nullopt;
  TraceFilter filter;
  std::vector<std::string> secrets;
  {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Copied so that the hook runs without the lock. The mutex is not recursive, and a hook that
    // called a trace function would otherwise deadlock.
    filter = s.filter;
    secrets = s.secrets;
  }
  std::string filtered;
  if (filter) {
    std::optional<std::string> kept = filter(text);
    if (!kept) return std::nullopt;
    filtered = std::move(*kept);
    // The view now points into `filtered`, which therefore has to outlive the loop below.
    text = filtered;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Each piece between line breaks is a line of the exchange of its own.
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t brk = text.find_first_of("\r\n", start);
    std::string piece = MaskLogin(text.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start));
    // Runs after the login mask, on whatever that left readable.
    MaskSecrets(piece, secrets);
    out += piece;
    if (brk == std::string_view::npos) break;
    start = brk + 1;
    // CR LF counts as one break: in "a\r\nb" the break is at 1 and the next piece starts at 3, not
    // at an empty piece between the two.
    if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
    out += "\\n";
  }
  return out;
}

}  // namespace

std::optional<std::string> RedactTraceLine(std::string_view line) { return Redact(line); }

void NetDebugTrace(std::string_view line) {
  // Must come before the lock below, because Redact takes the same mutex itself.
  std::optional<std::string> text = Redact(line);
  if (!text) return;
  *text += '\n';
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::filesystem::path path = s.file.empty() ? std::filesystem::path(kTraceFileName) : s.file;
  // Opened and closed per line: the line is on disk when the call returns, and nothing is held
  // open that would keep a removed or moved folder alive.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return;
  std::fwrite(text->data(), 1, text->size(), f);
  std::fclose(f);
}

void NetTurnOnLogging() {
  {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file.empty()) {
      std::error_code ec;
      const std::filesystem::path here = std::filesystem::current_path(ec);
      // On an error the path stays empty, and writes go on using the bare file name in the current
      // folder.
      if (!ec) s.file = here / kTraceFileName;
    }
  }
  // Set last, so a thread that sees logging on also finds the file already fixed.
  gLoggingOn = true;
}

bool LoggingOn() { return gLoggingOn; }

void NetCloseCallBackWindow() { gCallBacksClosed = true; }
bool CallBacksClosed() { return gCallBacksClosed; }

bool CommandLineHasSwitch(std::string_view commandLine, std::string_view name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    std::size_t end = i;
    while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
    // Whole words are compared, so "/nettalklog" does not match "/nettalklogerrors"; LoggingTest
    // therefore lists both.
    if (end > i && EqualNoCase(commandLine.substr(i, end - i), name)) return true;
    i = end;
  }
  return false;
}

bool LoggingTest(std::string_view commandLine) {
  // Tested first so that it wins wherever it stands: "/netall /netnolog" gives false.
  if (CommandLineHasSwitch(commandLine, "/netnolog")) return false;
  for (std::string_view name : {"/nettalklog", "/nettalklogerrors", "/neterrors", "/netall"})
    if (CommandLineHasSwitch(commandLine, name)) return true;
  return false;
}

void SetTraceFile(std::filesystem::path path) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file = std::move(path);
}

std::filesystem::path TraceFile() {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.file.empty() ? std::filesystem::path(kTraceFileName) : s.file;
}

void AddTraceSecret(std::string secret) {
  if (secret.empty()) return;
  std::vector<std::string> forms{secret, mime::Base64(secret)};
  std::string bare = forms[1];
  while (!bare.empty() && bare.back() == '=') bare.pop_back();
  // The form without padding is kept as well, for text where the "=" is missing: "ab" gives "YWI="
  // and "YWI".
  if (bare != forms[1] && !bare.empty()) forms.push_back(std::move(bare));
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (std::string& f : forms)
    if (std::find(s.secrets.begin(), s.secrets.end(), f) == s.secrets.end()) s.secrets.push_back(std::move(f));
  // Sorted again on each call, since new forms are appended at the end. With "YWI" ahead of
  // "YWI=", the padded form would come out as "****=".
  std::stable_sort(s.secrets.begin(), s.secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void ClearTraceSecrets() {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.secrets.clear();
}

TraceFilter SetTraceFilter(TraceFilter filter) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // After the swap the parameter holds the replaced hook. A thread that copied that hook in Redact
  // may still call it after this returns, so what it refers to must stay alive until such calls
  // end.
  std::swap(s.filter, filter);
  return filter;
}

// The counter belongs to the thread, so the object has to be destroyed on the thread that created
// it.
QuietTrace::QuietTrace() { ++tlsQuiet; }
QuietTrace::~QuietTrace() { --tlsQuiet; }

void ResetForTests() {
  {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.clear();
    s.secrets.clear();
    s.filter = nullptr;
  }
  gLoggingOn = false;
  gCallBacksClosed = false;
  // The quiet depth is left alone: QuietTrace objects still alive will count it down themselves.
  tlsInLogin = false;
}

}  // namespace netkit
