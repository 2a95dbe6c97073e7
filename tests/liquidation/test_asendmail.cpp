// The menu's liquidation e-mail window against a real SMTP server, as the pharmacy's clerk uses
// it: the message that arrives, the results it reports, the close guard, and what it refuses to
// send.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "liquidation/asendmail.h"
#include "mail_window_support.h"
#include "platform/netkit/trace.h"

namespace {

using mail_test::MailWindowTest;
using view::scripted::WindowDriver;

// Base64 as an SMTP login carries a credential.
std::string Base64(const std::string& in) {
  // Three input bytes become four letters of six bits each, and a short last group is filled up
  // with '='. The single byte "a" (0x61) gives v = 0x610000, whose top two six-bit groups are 24
  // and 16, so the result is "YQ==". An empty input gives an empty string.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = 0;
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    // Always shifts three times, with zeros for bytes past the end, so the first byte sits in bits
    // 16 to 23 whatever the group's length. The cast keeps a byte above 0x7F from being
    // sign-extended over the other bits.
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    // A group of n bytes fills n + 1 letters: k = 0 and 1 for one byte, all four for three. The
    // remaining places are padding.
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

class ASendMailTest : public MailWindowTest {
 protected:
  // Returns the thread number that WaitThreadEnd needs. The window runs on that thread while the
  // test drives it from its own.
  int Open() { return Start([] { liquidation::ASendMail(); }); }
};

TEST_F(ASendMailTest, TheLiquidationArrivesWholeAndTheWindowClosesWithoutAsking) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));

  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("ASendMail");
  EXPECT_EQ(w.Caption(), "Enviar Liquidación por ON-LINE");
  EXPECT_EQ(w.Focused(), "?EMAILSEND");
  EXPECT_EQ(w.Text("?GLO:MES"), "7");
  EXPECT_EQ(w.Text("?GLO:ANO"), "2024");
  w.Press("?EMAILSEND");
  // The program's own message comes first and the kit's second. Expect presses the default button
  // of each, and the second is waited for only after the first has been answered.
  Expect("Envio de Liquidación", "La liquidación ha sido enviada satisfactoriamente", rt::Icon::Information);
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  ui_.WaitThreadEnd(t);  // closed by the posted close, with no question in between
  EXPECT_FALSE(ui_.DialogPending());

  EXPECT_TRUE(Connected(server));
  const Received r = OnlyMessage(server);
  // The name was stored as Windows-1252 by AddContact and is compared here as UTF-8 after header
  // decoding, so a wrong conversion of the ñ fails here. The first contact, "Otra", must not be
  // the one chosen.
  EXPECT_EQ(r.subject, "Farmacia:Farmacia Peña, periodo: 7-2024");
  EXPECT_EQ(r.text, "Farmacia:Farmacia Peña, email: pena@farmacia.test, Enviado por el sistema de Farmacia BRULVeK V4");
  EXPECT_NE(r.to.find(mail_test::kRecipient), std::string::npos);
  EXPECT_NE(r.from.find(testsupport::kTestUser), std::string::npos);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].first, "Aexpfarm2.tps");
  // Compared inside EXPECT_TRUE so that a difference prints one line and not two binary strings of
  // 40 * 256 = 10240 bytes. The second file has its own length and salt, so swapped attachments
  // fail too.
  EXPECT_TRUE(r.files[0].second == cabecera_) << "Aexpfarm2.tps differs";
  EXPECT_EQ(r.files[1].first, "Aidfarma.TPS");
  EXPECT_TRUE(r.files[1].second == detalle_) << "Aidfarma.TPS differs";

  // The password went only after STARTTLS.
  const std::vector<std::string> commands = server.Commands();
  // commands.size() stands for "not seen", and each index keeps the first match only. Without
  // STARTTLS the first check below fails, since auth can't exceed the size; without AUTH the
  // second one fails.
  std::size_t starttls = commands.size(), auth = commands.size();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (starttls == commands.size() && commands[i].find("STARTTLS") != std::string::npos) starttls = i;
    if (auth == commands.size() && commands[i].find("AUTH") != std::string::npos) auth = i;
  }
  EXPECT_LT(starttls, auth);
  EXPECT_LT(auth, commands.size());
}

// Two sends before the first has gone: the first result shows nothing (another message waits)
// but still closes, which the guard stops while the second is queued; the second result reports.
TEST_F(ASendMailTest, TwoSendsReportOnlyWhenTheLastHasGone) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server(Delayed(3));  // both presses land well inside the first message's delay
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));

  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("ASendMail");
  w.Press("?EMAILSEND").Press("?EMAILSEND");
  view::scripted::MessageDriver question = ui_.WaitMessage();
  EXPECT_EQ(question.Text(), "The email is still being sent.\nAre you sure you want to quit?");
  // Must be read before the question is answered: the first message has arrived, while the second
  // is still held by the server's three seconds.
  EXPECT_EQ(server.Messages().size(), 1u);
  // No keeps the window alive for the second result. The two messages expected next belong to that
  // second send.
  question.Press(rt::Button::No);
  EXPECT_TRUE(w.IsOpen());
  Expect("Envio de Liquidación", "La liquidación ha sido enviada satisfactoriamente", rt::Icon::Information);
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(server.Messages().size(), 2u);
}

// Servers the message cannot go through: each failure is reported with the kit's reason, the
// cursor is normal again and the window stays open; the password never goes to them.
struct FailingServerCase {
  // Also becomes the last part of the test's name, where GoogleTest accepts no spaces or
  // punctuation.
  const char* name;
  bool stopped;
  bool foreignCertificate;
  bool offersStartTls;
  // True leaves the StartTLS entry unwritten, so the program's default applies; false writes "No"
  // to the INI file.
  bool startTlsSetting = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FailingServerCase& c, std::ostream* os) { *os << c.name; }

class ASendMailFailure : public ASendMailTest, public ::testing::WithParamInterface<FailingServerCase> {};

TEST_P(ASendMailFailure, IsReportedWithItsReasonAndTheWindowStaysOpen) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  const FailingServerCase c = GetParam();
  testsupport::SmtpServerOptions options;
  options.foreignCertificate = c.foreignCertificate;
  if (!c.offersStartTls) options.startTls = testsupport::SmtpServerOptions::StartTls::Off;
  testsupport::SmtpTestServer server(options);
  ASSERT_TRUE(server.Start()) << server.Failure();
  // The server is started even for this case, because the settings need its port and CA file.
  // StartWithData can't be used here, as the stop has to come before the window is used and the
  // options vary.
  if (c.stopped) server.Stop();
  SetUpData();
  WriteSettings(server);
  if (!c.startTlsSetting) {
    ASSERT_TRUE(abc::GlobalIniManager().Update(liquidation::kMailSection, "StartTLS", "No"));
  }

  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("ASendMail");
  w.Press("?EMAILSEND");
  Expect("", "No se ha podido enviar el email", rt::Icon::None);
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Email Sending");
  EXPECT_EQ(m.Icon(), rt::Icon::Exclamation);
  const std::string text = m.Text();
  const std::string lead = "Email(s) Failed to Send\r\n\r\n";
  // rfind with position 0 matches only at the start of the text. The reason's wording is left
  // open; the next check asks only that something follows the lead.
  EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
  EXPECT_GT(text.size(), lead.size()) << "no reason given";
  m.PressDefault();
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Normal);
  w.Press("?CLOSEBUTTON");  // nothing queued any more: no question
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(server.Messages().empty());
  // Read after the window's thread has ended, so the list covers the whole attempt. The last two
  // table rows matter most here: the server can be reached but offers no encryption, and the login
  // must not be tried even with StartTLS set to "No".
  for (const std::string& line : server.Commands()) EXPECT_EQ(line.find("AUTH"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, ASendMailFailure,
                         ::testing::Values(FailingServerCase{"Stopped", true, false, true},
                                           FailingServerCase{"CertificateOfAnotherCa", false, true, true},
                                           FailingServerCase{"NoStartTls", false, false, false},
                                           FailingServerCase{"StartTlsSwitchedOff", false, false, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ASendMailTest, ClosingWhileAMessageIsInFlightAsksAndYesReturnsAtOnce) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  // Sixty seconds outlast the whole test, so the message is still in flight at both close
  // attempts.
  testsupport::SmtpTestServer server(Delayed(60));
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));

  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("ASendMail");
  w.Press("?EMAILSEND");
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Wait);
  // No has to come first, since it leaves a window that can be closed again, while Yes ends it.
  for (rt::Button answer : {rt::Button::No, rt::Button::Yes}) {
    w.CloseBox();
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), "Email Sending");
    EXPECT_EQ(m.Text(), "The email is still being sent.\nAre you sure you want to quit?");
    EXPECT_EQ(m.Icon(), rt::Icon::Question);
    EXPECT_EQ(m.Default(), rt::Button::No);
    // Replaces the fixture's 30 seconds for every later wait. If Yes waited for the server, the
    // thread would not end within five seconds and WaitThreadEnd below would time out.
    ui_.SetTimeout(std::chrono::seconds(5));  // far below the server's delay
    m.Press(answer);
    if (answer == rt::Button::No) {
      EXPECT_TRUE(w.IsOpen());
    }
  }
  ui_.WaitThreadEnd(t);
  EXPECT_TRUE(server.Messages().empty());
}

// The program's own checks: nothing is sent, the server is not even called.
struct RefusalCase {
  const char* name;
  // A plain function pointer, so the table's lambdas can't capture anything. They work on files,
  // settings and globals that StartWithData has already put in order.
  void (*spoil)();
  const char* says;  // part of the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ASendMailRefusal : public ASendMailTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ASendMailRefusal, SaysWhyAndSendsNothing) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  // Spoils one thing in a setup that could otherwise send, after the data is marked complete and
  // before the window opens, so the refusal can only come from that one change.
  GetParam().spoil();

  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("ASendMail");
  w.Press("?EMAILSEND");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), liquidation::kMailRefusalCaption);
  EXPECT_NE(m.Text().find(GetParam().says), std::string::npos) << m.Text();
  EXPECT_EQ(m.Text().find(testsupport::kTestPassword), std::string::npos);
  m.PressDefault();
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Normal);
  w.Press("?CLOSEBUTTON");
  ui_.WaitThreadEnd(t);
  // Stronger than an empty message list: the refusal has to come before any connection is opened.
  EXPECT_FALSE(Connected(server));
  EXPECT_TRUE(server.Messages().empty());
}

// The month and year cases change only the globals, so the first number in "(8-2024) ... (7-2024)"
// is the window's and the second the one marked at export. The fixture's constructor sets both
// globals again for each test.
INSTANTIATE_TEST_SUITE_P(
    Table, ASendMailRefusal,
    ::testing::Values(
        RefusalCase{"NotMarkedComplete", [] { ASSERT_TRUE(liquidation::MarkLiquidationIncomplete()); }, "no están completos"},
        RefusalCase{"ChangedAfterTheExport", [] { mail_test::WriteBytes(liquidation::kDetalleFileName, "otro"); }, "cambió"},
        RefusalCase{"AFileMissing", [] { std::filesystem::remove(liquidation::kCabeceraFileName); }, "Falta el archivo"},
        RefusalCase{"AnotherMonth", [] { GLO::MES.Set(rt::String<20>("8")); }, "(8-2024) no es el de los archivos de la liquidación (7-2024)"},
        RefusalCase{"AnotherYear", [] { GLO::ANO.Set(rt::String<20>("2023")); }, "no es el de los archivos"},
        RefusalCase{"PasswordFileReadableByOthers",
                    [] { ASSERT_EQ(chmod(mail_test::kPasswordFile, 0644), 0); }, "chmod 600"},
        RefusalCase{"NoServerSetting",
                    [] { ASSERT_TRUE(abc::GlobalIniManager().Update(liquidation::kMailSection, "Server", "")); },
                    "\"Server=\""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ASendMailTest, TheSameMonthWrittenWithALeadingZeroIsTheExportedMonth) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  // Set after the files were marked with "7", so the check has to treat "07" and "7" as the same
  // month. The subject still carries the month as typed.
  GLO::MES.Set(rt::String<20>("07"));

  const int t = Open();
  ui_.WaitProcedure("ASendMail").Press("?EMAILSEND");
  Expect("Envio de Liquidación", "La liquidación ha sido enviada satisfactoriamente", rt::Icon::Information);
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  ui_.WaitThreadEnd(t);
  EXPECT_EQ(OnlyMessage(server).subject, "Farmacia:Farmacia Peña, periodo: 07-2024");
}

// With the kit's trace on, the password shows nowhere: not in the trace, the INI file, the data
// folder, the server's log, the messages shown or the program's output.
TEST_F(ASendMailTest, ThePasswordStaysInItsOwnFile) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  netkit::ResetForTests();
  netkit::NetTurnOnLogging();
  // Capturing starts before the window opens, so whatever is printed during the send is included.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  const int t = Open();
  ui_.WaitProcedure("ASendMail").Press("?EMAILSEND");
  Expect("Envio de Liquidación", "La liquidación ha sido enviada satisfactoriamente", rt::Icon::Information);
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  ui_.WaitThreadEnd(t);
  const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  netkit::ResetForTests();

  const std::string password = testsupport::kTestPassword;
  const std::string user = testsupport::kTestUser;
  // The password in plain, as a login step of its own, and inside the PLAIN login's user and
  // password joined by zero bytes, without and with a leading identity. The joined forms need
  // their own entries because Base64 works in groups of three bytes, so the password's letters
  // change with its offset.
  const std::vector<std::string> forms = {password, Base64(password),
                                          Base64(std::string(1, '\0') + user + '\0' + password),
                                          Base64(user + '\0' + user + '\0' + password)};
  auto check = [&](const std::string& where, const std::string& text) {
    for (const std::string& f : forms) EXPECT_EQ(text.find(f), std::string::npos) << where;
  };
  check("output", output);
  for (const rt::MessageRequest& m : ui_.MessagesShown()) check("message " + m.text, m.text + m.caption);
  int traced = 0;
  for (const auto& root : {folder_.path(), server.Folder()})
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      // The password's own file is the one place that must hold it. All other regular files under
      // both folders are read whole, whatever their type.
      if (!e.is_regular_file() || e.path().filename() == mail_test::kPasswordFile) continue;
      const std::string text = testsupport::ReadWholeFile(e.path());
      // Remembers the trace's size, so that a trace that is missing or empty fails the test below
      // and doesn't pass as one without the password.
      if (e.path().filename() == "brulvek.trace") traced = static_cast<int>(text.size());
      check(e.path().string(), text);
    }
  EXPECT_GT(traced, 0) << "the trace was not written: the check above proves nothing";
}

}  // namespace
