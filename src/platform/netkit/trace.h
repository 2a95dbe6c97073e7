// The network kit's trace and logging switches.
//
// The trace is a text file of the program's own, "brulvek.trace", beside the INI file in the
// current folder. Every NetDebugTrace call appends one line to it (a line break inside the text is
// written as the two characters "\n", so a call is always one line), and the file is closed after
// each line, so a line is on disk when the call returns, even if the process dies right after.
// A trace that cannot be written (no folder, no permission, a full disk) is no failure: the line
// is dropped and the caller never learns of it.
//
// What the trace never holds. The trace is on in almost every run, so it must never carry the
// mail account's password, an SMTP login exchange, or a message's body or attachments:
//  - AddTraceSecret(s): every later occurrence of `s` (and of its base64 form, as an SMTP
//    "AUTH LOGIN" step sends it) in a line is written as "****";
//  - the login exchange is masked by the trace itself: in a line carrying an SMTP "AUTH <mech>"
//    command, everything after the mechanism becomes "****"; from there until the server's final
//    reply on the same thread, the server's "334" challenges keep only their code and every
//    other line (the client's credentials) becomes "****" as a whole. The server's list of
//    mechanisms in its "250" greeting ("250-AUTH PLAIN LOGIN") is left as it is;
//  - while a QuietTrace object lives on a thread, that thread's lines are dropped (the mail kit
//    holds one while it hands over a message's content);
//  - SetTraceFilter installs a hook that sees every line first and may rewrite or drop it; the
//    masking above is applied to what the hook returns, so no hook can let a secret through.
//
// Logging switches. The kit's logging counts as on when the command line carries none of
// "/netnolog" and at least one of "/nettalklog", "/nettalklogerrors", "/neterrors", "/netall".
// A switch is a word of the command line (separated by blanks), compared without regard to case.
// The kit's own objects trace only while LoggingOn(); NetDebugTrace itself writes whatever it is
// handed: the callers test the switches.
//
// Threads: every function may be called on any thread; lines of several threads never mix
// within a line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace netkit {

inline constexpr std::string_view kTraceFileName = "brulvek.trace";

// Appends `line` to the trace (after the filter and the masking above).
void NetDebugTrace(std::string_view line);

// Switches the kit's logging on for the rest of the run and fixes the trace file at
// kTraceFileName in the current folder (unless SetTraceFile chose another one), so that later
// changes of the current folder do not move it.
void NetTurnOnLogging();
// True once NetTurnOnLogging has run (until ResetForTests).
bool LoggingOn();

// Ends the kit's delivery of call-backs to the program's windows: results that arrive later are
// dropped. The trace stays writable. Called once, when the program's frame has returned.
void NetCloseCallBackWindow();
bool CallBacksClosed();

// The logging test on a command line (see the header comment).
bool LoggingTest(std::string_view commandLine);
// True when `commandLine` carries the switch `name` as one of its words, case ignored.
bool CommandLineHasSwitch(std::string_view commandLine, std::string_view name);

// The trace file. Empty path: kTraceFileName in the current folder at each write (the default).
void SetTraceFile(std::filesystem::path path);
std::filesystem::path TraceFile();

// ---- Redaction.
// Masks every later occurrence of `secret` and of its base64 form. An empty secret is ignored.
void AddTraceSecret(std::string secret);
void ClearTraceSecrets();

// Sees each line before the masking; answers the line to write, or nullopt to drop it. Returns
// the hook it replaces; an empty hook writes lines unchanged.
using TraceFilter = std::function<std::optional<std::string>(std::string_view line)>;
TraceFilter SetTraceFilter(TraceFilter filter);

// Drops the lines of the calling thread while it lives (nests).
class QuietTrace {
 public:
  QuietTrace();
  ~QuietTrace();
  QuietTrace(const QuietTrace&) = delete;
  QuietTrace& operator=(const QuietTrace&) = delete;
};

// The text as the trace would write it from the calling thread (filter, masking, line breaks),
// nullopt when it would be dropped; advances the thread's login-exchange state like a write.
std::optional<std::string> RedactTraceLine(std::string_view line);

// Back to the state of a fresh process: logging off, call-backs open, default file, no secrets,
// no filter, the calling thread's exchange state cleared. For tests.
void ResetForTests();

}  // namespace netkit
