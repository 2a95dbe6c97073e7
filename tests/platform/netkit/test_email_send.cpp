// The mail sender against a real SMTP server (aiosmtpd on 127.0.0.1, certificates of the tests'
// own CA): what arrives, what crosses the connection before TLS, what the failures report, and
// that the call-backs arrive as events of the sending window's own thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/netkit/email_send.h"
#include "platform/netkit/mime.h"
#include "platform/netkit/trace.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"

namespace {

using testsupport::SmtpServerOptions;
using testsupport::SmtpTestServer;

constexpr const char* kProcedure = "mailtest";
constexpr const char* kSentCaption = "Email Sending";

// What the sending window's thread saw; the test reads it under the lock.
struct Seen {
  std::mutex m;
  std::vector<std::string> calls;  // "sent <queue count>", "error <code> <text>"
  bool offThread = false;          // a call-back ran on another thread than the window's
  std::size_t queueAfterSends = 0;
  std::size_t queueAtClose = 0;
  void Note(std::string s) {
    std::lock_guard<std::mutex> lock(m);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
};

// The fields of the next send, set by the test, read by the window when its button is pressed.
struct Fields {
  std::mutex m;
  std::string server = "127.0.0.1";
  std::uint16_t port = 0;
  std::string caFile;
  std::string user = testsupport::kTestUser;
  std::string password = testsupport::kTestPassword;
  long startTls = 1;
  std::string from = testsupport::kTestUser;
  std::string to = "facturacion@organizacion.test";
  std::string subject = "Farmacia:Señora Núñez, periodo: 7-2024";
  std::string text = "Farmacia:Señora Núñez, email: farmacia@x.test, Enviado por el sistema\n.dot line";
  std::vector<std::string> attachments;
  int sendsPerPress = 1;
  long timeout = 0;            // 0: the kit's
  long suppressErrorMsg = 1;
  bool killOnClose = true;     // false: the sender's destructor is left to stop it
};

class RecordingSender : public netkit::NetEmailSend {
 public:
  explicit RecordingSender(Seen& seen) : seen_(seen), thread_(std::this_thread::get_id()) {}
  void MessageSent() override {
    NetEmailSend::MessageSent();
    Check();
    seen_.Note("sent " + std::to_string(QueueCount()));
    rt::Message("Email(s) Sent Successfully", kSentCaption, rt::Icon::Information);
  }
  void ErrorTrap(std::string_view text, std::string_view function) override {
    NetEmailSend::ErrorTrap(text, function);
    Check();
    seen_.Note("error " + std::to_string(Error) + " " + std::string(text));
    rt::Message("Email(s) Failed to Send\r\n\r\n" + std::string(text), kSentCaption, rt::Icon::Exclamation);
  }

 private:
  void Check() {
    if (std::this_thread::get_id() != thread_) {
      std::lock_guard<std::mutex> lock(seen_.m);
      seen_.offThread = true;
    }
  }
  Seen& seen_;
  std::thread::id thread_;
};

// A window with a sender: "?Send" sends, "?Close" or the close box ends it (the sender is
// killed first, as the program's windows do).
void MailWindow(Fields& fields, Seen& seen) {
  RecordingSender sender(seen);
  rt::Window w(rt::WindowKind::Dialog, kProcedure, "Mail test");
  const int send = w.Button("?Send", "Send");
  const int close = w.Button("?Close", "Close");
  w.Open();
  {
    std::lock_guard<std::mutex> lock(fields.m);
    sender.SuppressErrorMsg = fields.suppressErrorMsg;
  }
  sender.Init(0, w.Id());
  rt::Event e;
  while (w.Accept(e)) {
    if (sender.TakeEvent(e)) continue;
    if (e.kind == rt::EventKind::Accepted && e.control == send) {
      std::lock_guard<std::mutex> lock(fields.m);
      sender.Server = fields.server;
      sender.Port = fields.port;
      sender.CaFile = fields.caFile;
      sender.AuthUser = fields.user;
      sender.AuthPassword = fields.password;
      sender.SecureEmailStartTls = fields.startTls;
      sender.From = fields.from;
      sender.ToList = fields.to;
      sender.Subject = fields.subject;
      sender.MessageText = fields.text;
      sender.Attachments = fields.attachments;
      sender.Timeout = fields.timeout;
      for (int i = 0; i < fields.sendsPerPress; ++i) sender.SendMail(2);
      std::lock_guard<std::mutex> l2(seen.m);
      seen.queueAfterSends = sender.QueueCount();
    } else if ((e.kind == rt::EventKind::Accepted && e.control == close) || e.kind == rt::EventKind::CloseWindow ||
               e.kind == rt::EventKind::CloseDown) {
      {
        std::lock_guard<std::mutex> lock(seen.m);
        seen.queueAtClose = sender.QueueCount();
      }
      break;
    }
  }
  bool kill;
  {
    std::lock_guard<std::mutex> lock(fields.m);
    kill = fields.killOnClose;
  }
  if (kill) sender.Kill();
  w.Close();
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class MailSend : public ::testing::Test {
 protected:
  MailSend() : ui_(std::chrono::seconds(30)) { netkit::ResetForTests(); }
  ~MailSend() override { netkit::ResetForTests(); }

  // The two files of a liquidation, with bytes that SMTP must carry untouched.
  void MakeAttachments() {
    std::string first;
    for (int b = 0; b < 256; ++b) first += static_cast<char>(b);
    first += "\r\n.\r\n.\n..\r\n";  // a lone dot on a line must not end the data
    files_ = {{folder_.path() / "Aexpfarm2.tps", first + RandomBytes(3000, 1)},
              {folder_.path() / "Aidfarma.TPS", RandomBytes(150000, 2)}};
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.attachments.clear();
    for (const auto& [path, bytes] : files_) {
      std::ofstream(path, std::ios::binary) << bytes;
      fields_.attachments.push_back(path.string());
    }
  }
  void Point(const SmtpTestServer& server) {
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.port = server.Port();
    fields_.caFile = server.CaFile();
  }
  view::scripted::WindowDriver Open() {
    ui_.Start([this] { MailWindow(fields_, seen_); });
    return ui_.WaitProcedure(kProcedure);
  }
  // The next message box: its caption checked, its text answered.
  std::string Answer() {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), kSentCaption);
    const std::string text = m.Text();
    m.Press(rt::Button::Ok);
    return text;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& piece) {
    for (const std::string& l : lines)
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }

  testsupport::TempFolder folder_;
  std::vector<std::pair<std::filesystem::path, std::string>> files_;
  Fields fields_;
  Seen seen_;
  view::scripted::ScriptedPresenter ui_;
};

TEST_F(MailSend, TheServerReceivesTheMessageWithItsTwoFilesOverTls) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  SmtpTestServer server;
  ASSERT_TRUE(server.Start()) << server.Failure();
  Point(server);
  MakeAttachments();

  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  EXPECT_EQ(Answer(), "Email(s) Sent Successfully");
  ASSERT_TRUE(server.WaitForMessages(1));
  w.Press("?Close").WaitClosed();

  const std::vector<std::string> calls = seen_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "sent 1");  // the message is still queued while its call-back runs
  EXPECT_FALSE(seen_.offThread);
  EXPECT_EQ(seen_.queueAtClose, 0u);

  const testsupport::MailMessage m = testsupport::ParseMail(server.Messages().at(0));
  EXPECT_EQ(testsupport::DecodeHeaderValue(m.Header("subject")), fields_.subject);
  EXPECT_EQ(m.Header("from"), testsupport::kTestUser);
  EXPECT_EQ(m.Header("to"), fields_.to);
  EXPECT_FALSE(m.Header("date").empty());
  EXPECT_EQ(m.Header("message-id").front(), '<');
  ASSERT_EQ(m.parts.size(), 3u);
  std::string text = m.parts[0].body;  // a final line break may have been added
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.resize(text.size() - 2);
  EXPECT_EQ(text, "Farmacia:Señora Núñez, email: farmacia@x.test, Enviado por el sistema\r\n.dot line");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    SCOPED_TRACE(files_[i].first.filename().string());
    EXPECT_EQ(m.parts[i + 1].Param("content-disposition", "filename"), files_[i].first.filename().string());
    EXPECT_TRUE(m.parts[i + 1].body == files_[i].second) << "the attachment does not decode to the file's bytes";
  }

  // The login came after STARTTLS, inside TLS.
  const std::vector<std::string> commands = server.Commands();
  const auto starttls = std::find(commands.begin(), commands.end(), "STARTTLS");
  const auto auth = std::find(commands.begin(), commands.end(), "tls AUTH PLAIN accepted");
  ASSERT_NE(starttls, commands.end());
  ASSERT_NE(auth, commands.end());
  EXPECT_LT(starttls, auth);
  for (const std::string& c : commands) EXPECT_TRUE(c.rfind("AUTH", 0) != 0) << "a login without TLS: " << c;
}

TEST_F(MailSend, TwoMessagesQueueBehindEachOtherAndEachIsReported) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  SmtpServerOptions options;
  options.delaySeconds = 1;  // the second is queued long before the first is accepted
  SmtpTestServer server(options);
  ASSERT_TRUE(server.Start()) << server.Failure();
  Point(server);
  {
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.sendsPerPress = 2;
  }
  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  EXPECT_EQ(Answer(), "Email(s) Sent Successfully");
  EXPECT_EQ(Answer(), "Email(s) Sent Successfully");
  w.Press("?Close").WaitClosed();
  EXPECT_EQ(seen_.queueAfterSends, 2u);
  EXPECT_EQ(seen_.Calls(), (std::vector<std::string>{"sent 2", "sent 1"}));
  EXPECT_EQ(server.Messages().size(), 2u);
}

// Failures that must stop the send before the password leaves: each comes back through
// ErrorTrap with its reason, and the server never sees a login.
TEST_F(MailSend, NoPasswordReachesAServerThatIsNotTrusted) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  struct Case {
    const char* name;
    SmtpServerOptions::StartTls serverTls;
    bool foreign;
    long startTls;        // the sender's switch
    const char* reason;   // a piece of the error text
    bool connects;        // whether the sender may connect at all
  };
  const std::vector<Case> cases = {
      {"a certificate from another CA", SmtpServerOptions::StartTls::Require, true, 1, "could not be verified", true},
      {"a server without STARTTLS", SmtpServerOptions::StartTls::Off, false, 1, "does not offer STARTTLS", true},
      {"STARTTLS switched off", SmtpServerOptions::StartTls::Off, false, 0, "not encrypted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpServerOptions options;
    options.startTls = c.serverTls;
    options.foreignCertificate = c.foreign;
    SmtpTestServer server(options);
    ASSERT_TRUE(server.Start()) << server.Failure();
    Point(server);
    {
      std::lock_guard<std::mutex> lock(fields_.m);
      fields_.startTls = c.startTls;
    }
    const std::size_t before = seen_.Calls().size();
    view::scripted::WindowDriver w = Open();
    w.Press("?Send");
    const std::string shown = Answer();
    EXPECT_EQ(shown.rfind("Email(s) Failed to Send", 0), 0u) << shown;
    EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
    EXPECT_TRUE(w.IsOpen());
    w.Press("?Close").WaitClosed();
    const std::vector<std::string> calls = seen_.Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().rfind("error ", 0), 0u) << calls.back();
    EXPECT_FALSE(seen_.offThread);
    const std::vector<std::string> commands = server.Commands();
    EXPECT_FALSE(Has(commands, "AUTH")) << "the server saw a login";
    EXPECT_FALSE(Has(commands, "MAIL")) << "the server saw a message";
    EXPECT_EQ(Has(commands, "CONNECT"), c.connects);
    EXPECT_TRUE(server.Messages().empty());
  }
}

TEST_F(MailSend, AStoppedServerIsReportedWithTheReasonAndTheNextSendStartsClean) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  SmtpTestServer server;
  ASSERT_TRUE(server.Start()) << server.Failure();
  Point(server);
  server.Stop();

  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  const std::string shown = Answer();
  EXPECT_EQ(shown.rfind("Email(s) Failed to Send", 0), 0u) << shown;
  EXPECT_NE(shown.find("No connection to the mail server 127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("refused"), std::string::npos) << "the system's reason: " << shown;
  EXPECT_TRUE(w.IsOpen());

  // The same window, the server back: the earlier error does not stop this send.
  ASSERT_TRUE(server.Start()) << server.Failure();
  w.Press("?Send");
  EXPECT_EQ(Answer(), "Email(s) Sent Successfully");
  w.Press("?Close").WaitClosed();
  const std::vector<std::string> calls = seen_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("error 7 ", 0), 0u) << calls[0];  // libcurl's "could not connect"
  EXPECT_EQ(calls[1], "sent 1");
  EXPECT_EQ(server.Messages().size(), 1u);
}

TEST_F(MailSend, FieldsThatCannotMakeAMessageComeBackThroughErrorTrap) {
  // No server needed: nothing is sent.
  {
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.to = "";
    fields_.port = 1;
  }
  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  const std::string shown = Answer();
  EXPECT_NE(shown.find("No recipient address is set."), std::string::npos) << shown;
  w.Press("?Close").WaitClosed();
  const std::vector<std::string> calls = seen_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("error " + std::to_string(netkit::kEmailErrorRecipient), 0), 0u) << calls[0];
}

TEST_F(MailSend, KillDuringATransferStopsItAndDropsItsResult) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  SmtpServerOptions options;
  options.delaySeconds = 120;  // the server holds the message far longer than any wait here
  SmtpTestServer server(options);
  ASSERT_TRUE(server.Start()) << server.Failure();
  Point(server);
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "Kill" : "the sender's destructor");
    {
      std::lock_guard<std::mutex> lock(fields_.m);
      fields_.killOnClose = kill;
    }
    const std::vector<std::string> before = server.Commands();
    const auto dataBefore = static_cast<std::size_t>(std::count(before.begin(), before.end(), "tls DATA"));
    auto dataSeen = [&] {
      const std::vector<std::string> c = server.Commands();
      return static_cast<std::size_t>(std::count(c.begin(), c.end(), "tls DATA")) > dataBefore;
    };
    view::scripted::WindowDriver w = Open();
    w.Press("?Send");
    // Wait (bounded) until the message's data is on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dataSeen() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(dataSeen());
    // Closing stops the sender; the window's thread ends well inside the presenter's wait, long
    // before the server would have answered.
    ui_.SetTimeout(std::chrono::seconds(10));
    w.Press("?Close").WaitClosed();
    EXPECT_EQ(seen_.queueAtClose, 1u);
    EXPECT_TRUE(seen_.Calls().empty());  // neither MessageSent nor ErrorTrap after the stop
  }
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailSend, AServerThatNeverAnswersRunsIntoTheTimeOut) {
  // A socket that listens and never accepts: the connection is made, no greeting ever comes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  {
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.port = ntohs(addr.sin_port);
    fields_.timeout = 1;
  }
  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  const std::string shown = Answer();
  EXPECT_NE(shown.find("did not answer in time"), std::string::npos) << shown;
  w.Press("?Close").WaitClosed();
  close(listener);
  const std::vector<std::string> calls = seen_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("error 28 ", 0), 0u) << calls[0];  // libcurl's time-out
}

TEST_F(MailSend, WithoutSuppressionTheKitShowsTheErrorInABoxOfItsOwnFirst) {
  {
    std::lock_guard<std::mutex> lock(fields_.m);
    fields_.suppressErrorMsg = 0;
    fields_.from = "";
  }
  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  view::scripted::MessageDriver kit = ui_.WaitMessage();
  EXPECT_EQ(kit.Caption(), "Email Error");
  EXPECT_EQ(kit.Text(), "No sender address is set.");
  kit.Press(rt::Button::Ok);
  EXPECT_EQ(Answer(), "Email(s) Failed to Send\r\n\r\nNo sender address is set.");
  w.Press("?Close").WaitClosed();
}

// A sender that was never given a window has nowhere to post: the failure comes at once.
TEST(EmailSender, SendingBeforeInitFailsThroughErrorTrapAtOnce) {
  struct Sender : netkit::NetEmailSend {
    std::vector<std::string> traps;
    void ErrorTrap(std::string_view text, std::string_view function) override {
      traps.push_back(std::string(function) + ": " + std::string(text));
    }
  } s;
  s.Server = "127.0.0.1";
  s.From = "a@b.test";
  s.ToList = "c@d.test";
  s.SendMail(2);
  ASSERT_EQ(s.traps.size(), 1u);
  EXPECT_EQ(s.Error, netkit::kEmailErrorNotReady);
  EXPECT_EQ(s.QueueCount(), 0u);
  EXPECT_FALSE(s.TakeEvent(rt::Event::KitEvent(netkit::kEmailEventCode, 5)));  // not its own
  EXPECT_FALSE(s.TakeEvent(rt::Event::Window(rt::EventKind::CloseWindow)));
}

TEST_F(MailSend, ThePasswordAndTheMessageNeverReachTheTraceOrAnyFile) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  SmtpTestServer server;
  ASSERT_TRUE(server.Start()) << server.Failure();
  Point(server);
  MakeAttachments();
  netkit::SetTraceFile(folder_.path() / "brulvek.trace");
  netkit::NetTurnOnLogging();

  // The process's own output goes to files of the folder while the message is sent.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
  const int outFile = open((folder_.path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFile = open((folder_.path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(savedOut >= 0 && savedErr >= 0 && outFile >= 0 && errFile >= 0);
  dup2(outFile, STDOUT_FILENO);
  dup2(errFile, STDERR_FILENO);
  view::scripted::WindowDriver w = Open();
  w.Press("?Send");
  const std::string shown = Answer();
  w.Press("?Close").WaitClosed();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  for (int fd : {savedOut, savedErr, outFile, errFile}) close(fd);
  EXPECT_EQ(shown, "Email(s) Sent Successfully");
  ASSERT_TRUE(server.WaitForMessages(1));

  const std::string trace = testsupport::ReadWholeFile(folder_.path() / "brulvek.trace");
  // The trace shows the dialogue ...
  EXPECT_NE(trace.find("STARTTLS"), std::string::npos) << trace;
  EXPECT_NE(trace.find("> AUTH PLAIN"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\n****\n"), std::string::npos) << "the credentials' line, masked: " << trace;
  EXPECT_NE(trace.find("MAIL FROM:<" + std::string(testsupport::kTestUser) + ">"), std::string::npos) << trace;
  // ... and none of what it must not hold.
  const std::string password = testsupport::kTestPassword;
  const std::string plain = std::string(1, '\0') + testsupport::kTestUser + '\0' + password;
  const std::vector<std::string> secrets = {
      password, netkit::mime::Base64(password), netkit::mime::Base64(plain),
      netkit::mime::Base64(plain).substr(0, 24), "Señora Núñez", "Enviado por el sistema",
      netkit::mime::Base64(files_[1].second.substr(0, 300)).substr(0, 40)};
  for (const std::string& s : secrets) EXPECT_EQ(trace.find(s), std::string::npos) << "trace holds " << s;

  // No file of the run holds the password: not the test's folder (with the process's output),
  // not the server's.
  for (const std::filesystem::path& root : {folder_.path(), server.Folder()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string content = testsupport::ReadWholeFile(entry.path());
      EXPECT_EQ(content.find(password), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(netkit::mime::Base64(plain)), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
