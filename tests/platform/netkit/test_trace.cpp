// The network kit's trace: one appended line per call in a file beside the INI file, the
// logging switches of the command line, and what the trace never holds (credentials, the login
// exchange, message content).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/netkit/trace.h"
#include "support/temp_folder.h"

namespace {

// A file that does not exist gives an empty list. getline removes the LF but keeps a CR, so a
// stray CR in the trace would fail the comparisons.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The trace keeps its file, secrets, filter and switches for the whole process, so each test
// resets them before and after itself. The folder member is built before SetUp runs and becomes
// the current folder, which is where the trace goes unless a test sets another file.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { netkit::ResetForTests(); }
  void TearDown() override { netkit::ResetForTests(); }
  std::vector<std::string> Lines() const { return ReadLines(folder.path() / "brulvek.trace"); }
  testsupport::TempFolder folder;
};

TEST_F(TraceTest, EachCallAppendsOneLineToTheFileInTheCurrentFolder) {
  { std::ofstream(folder.path() / "brulvek.trace") << "from an earlier run\n"; }
  netkit::NetDebugTrace("first");
  netkit::NetDebugTrace("second\r\n");         // a trailing line break ends the line, nothing more
  netkit::NetDebugTrace("three\r\nlines\nhere");  // inner breaks stay inside the one line
  netkit::NetDebugTrace("");
  // The old line survives, so the file is appended to. Inside a text both CR LF and a lone LF
  // become the two characters backslash and n, and an empty text still gives a line of its own.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"from an earlier run", "first", "second",
                                               "three\\nlines\\nhere", ""}));
}

TEST_F(TraceTest, TurningLoggingOnFixesTheFileWhereverTheFolderGoesLater) {
  EXPECT_FALSE(netkit::LoggingOn());
  // Has to come before the second TempFolder: this call ties the trace to the folder that is
  // current now.
  netkit::NetTurnOnLogging();
  EXPECT_TRUE(netkit::LoggingOn());
  EXPECT_EQ(netkit::TraceFile(), folder.path() / "brulvek.trace");
  testsupport::TempFolder elsewhere;  // now the current folder
  netkit::NetDebugTrace("still beside the INI file");
  EXPECT_EQ(Lines(), std::vector<std::string>{"still beside the INI file"});
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "brulvek.trace"));
}

TEST_F(TraceTest, ATraceThatCannotBeWrittenIsNoFailure) {
  netkit::SetTraceFile(folder.path() / "no-such-folder" / "brulvek.trace");
  EXPECT_NO_THROW(netkit::NetDebugTrace("dropped"));
  // Mode 0500 lets the folder be entered and listed but not written to. Mode 0700 is put back at
  // the end so that the temp folder can be cleaned up.
  std::filesystem::create_directory(folder.path() / "locked");
  ::chmod((folder.path() / "locked").c_str(), 0500);
  netkit::SetTraceFile(folder.path() / "locked" / "brulvek.trace");
  EXPECT_NO_THROW(netkit::NetDebugTrace("dropped too"));
  ::chmod((folder.path() / "locked").c_str(), 0700);
}

TEST_F(TraceTest, LinesOfManyThreadsNeverMix) {
  // The thread number is read back as one digit, so kThreads may not pass 10.
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // The letter depends on the thread: number 2 writes 300 times 'c'. A line put together from
      // two threads would therefore not match its own number.
      const std::string line = "thread " + std::to_string(t) + " " + std::string(300, char('a' + t));
      for (int i = 0; i < kLines; ++i) netkit::NetDebugTrace(line);
    });
  for (auto& t : threads) t.join();
  const auto lines = Lines();
  // 8 threads with 200 lines make 1600. A lost or split line changes the count even where the
  // remaining lines look whole.
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  for (const std::string& line : lines) {
    // Seven characters for "thread ", the digit and a blank. Shorter lines stop the test before
    // line[7] is read.
    ASSERT_GE(line.size(), 9u);
    const char c = static_cast<char>('a' + (line[7] - '0'));
    EXPECT_EQ(line, "thread " + std::string(1, line[7]) + " " + std::string(300, c));
  }
}

TEST(LoggingSwitches, TheTestOnTheCommandLine) {
  struct Case {
    const char* line;
    bool on;
  } cases[] = {
      {"", false},
      {"brulvek.exe", false},
      {"brulvek.exe /nettalklog", true},
      {"brulvek.exe /nettalklogerrors", true},
      {"brulvek.exe /neterrors", true},
      {"brulvek.exe /NETALL", true},                      // case does not count
      {"brulvek.exe /netall /netnolog", false},           // /netnolog wins wherever it stands
      {"brulvek.exe /NetNoLog /nettalklog", false},
      {"brulvek.exe /netdebugtrace /netdlllogall", false},  // read by the kit alone
      {"brulvek.exe /netallx /xnetall", false},           // a switch is a whole word
      {"brulvek.exe\t/netall", true},
  };
  // The switches are looked for in the whole command line, so neither their order nor a tab
  // between the words matters.
  for (const Case& c : cases) EXPECT_EQ(netkit::LoggingTest(c.line), c.on) << c.line;
  EXPECT_TRUE(netkit::CommandLineHasSwitch("a /X b", "/x"));
  // An empty switch matches nothing; otherwise it could be found in any command line.
  EXPECT_FALSE(netkit::CommandLineHasSwitch("a /X b", ""));
}

TEST_F(TraceTest, SecretsAndTheirBase64FormAreMaskedInEveryLaterLine) {
  netkit::NetDebugTrace("before: s3cr3t!");  // not yet known
  // Only lines written from now on are masked. The one above is already in the file and stays as
  // it is.
  netkit::AddTraceSecret("s3cr3t!");
  netkit::AddTraceSecret("");  // ignored: it would mask everything
  // This secret begins with the first one. The longer must be masked first, or "****-long" would
  // stay in the trace and give its end away.
  netkit::AddTraceSecret("s3cr3t!-long");
  netkit::NetDebugTrace("password s3cr3t! twice s3cr3t!");
  netkit::NetDebugTrace("longer one s3cr3t!-long");
  netkit::NetDebugTrace("as a login step sends it: czNjcjN0IQ==");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"before: s3cr3t!", "password **** twice ****",
                                               "longer one ****", "as a login step sends it: ****"}));
}

// The steps are one conversation and their order matters, because RedactTraceLine remembers
// between calls that a login is under way. From AUTH on, the client's lines are masked whole and a
// 334 reply keeps just its code. A final reply such as 235 or 535 ends this, so MAIL FROM and QUIT
// pass unchanged.
TEST(TraceRedaction, TheLoginExchangeIsMaskedLineByLine) {
  netkit::ResetForTests();
  struct Step {
    const char* in;
    const char* out;
  } steps[] = {
      {"S: 250-smtp.example.org", "S: 250-smtp.example.org"},
      {"S: 250-AUTH PLAIN LOGIN", "S: 250-AUTH PLAIN LOGIN"},  // what the server offers
      {"S: 250 AUTH LOGIN", "S: 250 AUTH LOGIN"},
      {"C: AUTH PLAIN AHVzZXIAcGFzcw==", "C: AUTH PLAIN ****"},  // initial response
      {"S: 235 2.7.0 Authentication successful", "S: 235 2.7.0 Authentication successful"},
      {"C: MAIL FROM:<farmacia@example.org>", "C: MAIL FROM:<farmacia@example.org>"},
      {"C: auth login", "C: auth login"},
      {"S: 334 VXNlcm5hbWU6", "S: 334 ****"},
      {"C: ZmFybWFjaWE=", "****"},
      {"S: 334 UGFzc3dvcmQ6", "S: 334 ****"},
      {"C: c2VjcmV0", "****"},
      {"S: 535 5.7.8 Authentication credentials invalid", "S: 535 5.7.8 Authentication credentials invalid"},
      {"C: QUIT", "C: QUIT"},
      {"> AUTH CRAM-MD5\r\n< 334 PDQxOTI5NDIzNDEuMTI4Mjg0NzJAc291cmNlZm91ci5hbmRyZXcuY211LmVkdT4=\r\n"
       "> dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n< 235 Authentication successful\r\n",
       "> AUTH CRAM-MD5\\n< 334 ****\\n****\\n< 235 Authentication successful"},
  };
  // The last step holds a whole exchange in one call. Its lines are masked one at a time and then
  // joined by a backslash and n, without the break at the end.
  for (const Step& s : steps) EXPECT_EQ(netkit::RedactTraceLine(s.in), std::optional<std::string>(s.out)) << s.in;
}

TEST(TraceRedaction, TheLoginStateBelongsToItsThread) {
  netkit::ResetForTests();
  EXPECT_EQ(netkit::RedactTraceLine("AUTH LOGIN"), std::optional<std::string>("AUTH LOGIN"));
  std::optional<std::string> other;
  // Runs while this thread is in the middle of a login. If the state were shared, the harmless
  // line would come back masked. The join makes the result safe to read.
  std::thread([&] { other = netkit::RedactTraceLine("window 3 opened"); }).join();
  EXPECT_EQ(other, std::optional<std::string>("window 3 opened"));
  // This thread is still in its login although the other one has traced a line meanwhile. The 235
  // after it ends the exchange.
  EXPECT_EQ(netkit::RedactTraceLine("dXNlcg=="), std::optional<std::string>("****"));
  EXPECT_EQ(netkit::RedactTraceLine("235 ok"), std::optional<std::string>("235 ok"));
}

TEST_F(TraceTest, TheFilterSeesEachLineFirstAndCannotLetASecretThrough) {
  netkit::AddTraceSecret("hunter2");
  netkit::SetTraceFilter([](std::string_view line) -> std::optional<std::string> {
    // A filter that returns nullopt drops the line altogether, so nothing is written for it.
    if (line.rfind("BODY ", 0) == 0) return std::nullopt;
    return "[mail] " + std::string(line);
  });
  netkit::NetDebugTrace("BODY Recetas del mes");
  netkit::NetDebugTrace("password hunter2");
  // The prefix the filter adds does not hide the login: the line is still masked after "AUTH
  // PLAIN". The 235 that follows ends the exchange, which lets "plain again" through later.
  netkit::NetDebugTrace("AUTH PLAIN AGZhcm0AaHVudGVyMg==");
  netkit::NetDebugTrace("235 accepted");
  // Setting a filter hands back the one before it, so a caller can restore it. A null filter
  // switches filtering off.
  const netkit::TraceFilter previous = netkit::SetTraceFilter(nullptr);
  EXPECT_TRUE(previous);
  netkit::NetDebugTrace("plain again");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[mail] password ****", "[mail] AUTH PLAIN ****",
                                               "[mail] 235 accepted", "plain again"}));
}

TEST_F(TraceTest, AQuietThreadWritesNothingWhileItHoldsTheGuard) {
  {
    netkit::QuietTrace quiet;
    netkit::NetDebugTrace("Subject: Farmacia: Central 3/2024");
    {
      netkit::QuietTrace nested;
      netkit::NetDebugTrace("Content-Disposition: attachment; filename=Aexpfarm2.tps");
    }
    // The inner guard is gone but the outer one still holds, so the end of a nested guard must not
    // switch the trace on again.
    netkit::NetDebugTrace("UEsDBBQAAAAIA");
    // Quiet applies to the thread that made the guard. This line is written, and the join puts it
    // ahead of the "queued" line.
    std::thread([] { netkit::NetDebugTrace("other thread"); }).join();
  }
  netkit::NetDebugTrace("250 2.0.0 queued");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"other thread", "250 2.0.0 queued"}));
}

TEST(NetCallBacks, ClosingTheCallBackWindowIsRemembered) {
  netkit::ResetForTests();
  EXPECT_FALSE(netkit::CallBacksClosed());
  netkit::NetCloseCallBackWindow();
  EXPECT_TRUE(netkit::CallBacksClosed());
  // The flag would otherwise stay set for the tests that run after this one in the same process.
  netkit::ResetForTests();
}

}  // namespace
