// What the mail sender writes, read back with the tests' own message reader: encodings that
// decode to what went in, header values that stay on their line, and the fields a message
// cannot be built without.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/netkit/email_send.h"
#include "platform/netkit/mime.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"

namespace {

using netkit::mime::Compose;
using netkit::mime::Message;

// Builds 777 bytes: the 256 byte values three times over, then a tail of 9 bytes whose lines are
// "." and "..". Those lines are the hard case for mail, since a line holding a single dot ends the
// DATA phase of SMTP.
std::string AllBytes() {
  std::string s;
  // Base64 works on groups of three bytes. The rounds start at offsets 0, 256 and 512, which leave
  // 0, 1 and 2 when divided by 3, so each byte value is encoded once in each place of a group. The
  // counter is an int because a char could not reach 256.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s + "\r\n.\r\n..\r\n";
}

// A text as it comes back from a message: a line break at its very end may have been added.
std::string Text(std::string s) {
  // Takes off one break at most, so "a\r\n\r\n" becomes "a\r\n" and a second lost or added break
  // still shows. The size test comes first because size() - 2 would wrap around on a shorter text.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return s;
}

// Every line of a message (head and body) ends in CR LF and no line passes 998 characters.
void ExpectWellFormedLines(const std::string& raw) {
  // Walks from LF to LF. A failed ASSERT leaves this helper only; the calling test goes on with
  // its next check.
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t lf = raw.find('\n', start);
    ASSERT_NE(lf, std::string::npos) << "the message does not end with a line break";
    // An empty line passes, as its LF stands one past start, behind the CR. An LF right at start
    // has no CR of its own, and raw[lf - 1] below would then look into the line before, or in
    // front of the text.
    ASSERT_GT(lf, start) << "a bare LF at " << lf;
    EXPECT_EQ(raw[lf - 1], '\r') << "a bare LF at " << lf;
    // Counts the line without its CR LF, which is how the mail format defines the limit of 998.
    EXPECT_LE(lf - 1 - start, 998u);
    // The piece searched stops before the CR that belongs to the line break, so a CR found here
    // stands alone inside the line.
    EXPECT_EQ(raw.substr(start, lf - 1 - start).find('\r'), std::string::npos) << "a bare CR";
    start = lf + 1;
  }
}

// The head of a message: its lines up to the empty one.
std::vector<std::string> HeadLines(const std::string& raw) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Ends at the empty line, or where no further CR LF is found; a last piece without a line break
  // is dropped. A folded header comes back as several entries, its continuations starting with a
  // blank or tab, so callers can check what stands at the start of each physical line.
  while (true) {
    const std::size_t end = raw.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    lines.push_back(raw.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(MimeEncodings, BodiesDecodeToExactlyWhatWentIn) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The lengths 0, 1 and 2 cover no output, two padding signs and one. The 5000 bytes make 1667
  // groups, that is 6668 characters, so the output needs at least 88 lines of 76.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"two bytes", "ab"},
      {"all byte values with dots and line breaks", AllBytes()},
      {"a long line", std::string(5000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b64 = netkit::mime::Base64Lines(c.bytes);
    EXPECT_EQ(testsupport::mailread::DecodeBase64(b64), c.bytes);
    // The last line must end in CR LF as well, or the ASSERT stops the test. For the empty body
    // the loop does not run, and only the decoding above is checked.
    for (std::size_t at = 0; at < b64.size();) {
      const std::size_t end = b64.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - at, 76u);
      at = end + 2;
    }
  }
  // Quoted-printable carries text: its line breaks come back as CR LF, everything else as it was.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Farmacia: Señora Núñez = 10%", "Farmacia: Señora Núñez = 10%\r\n"},
      {"trailing blank \nand tab\t\r\nend", "trailing blank \r\nand tab\t\r\nend\r\n"},
      {std::string(200, 'n') + "ñ" + std::string(300, '='), std::string(200, 'n') + "ñ" + std::string(300, '=') + "\r\n"},
  };
  // The first text has no line break at its end and still comes back with one. Blanks and tabs
  // before a break need encoding because mail transport may drop them. In the third text the 300
  // equal signs are escape characters themselves, so each takes three characters, and the output
  // must be broken into lines that do not split an escape.
  for (const auto& [in, out] : texts) {
    const std::string qp = netkit::mime::QuotedPrintable(in);
    EXPECT_TRUE(netkit::mime::IsAscii(qp));
    EXPECT_EQ(testsupport::mailread::DecodeQuotedPrintable(qp), out);
    ExpectWellFormedLines(qp);
  }
}

TEST(MimeHeaders, SubjectsComeBackUnchangedAndStayOnTheirHeader) {
  const std::vector<std::string> subjects = {
      "Farmacia:LA ESTRELLA, periodo: 7-2024",
      "Farmacia:Señora Núñez, periodo: 12-2025",
      "Farmacia:" + std::string(30, 'A') + " " + std::string(40, 'B') + " " + std::string(50, 'C') + ", periodo: 1-2024",
      "Farmacia:  two   blanks\tand a tab stay",
      "ñ" + std::string(120, 'x') + "ü",                 // encoded words split on characters
      std::string(60, 'x') + "=?not-a-word?=",            // text that looks encoded is encoded
  };
  for (const std::string& s : subjects) {
    SCOPED_TRACE(s);
    // The encoder returns only the value, so the test writes the field name in front. The second
    // CR LF is the empty line that ends the head for the reader and for HeadLines.
    const std::string raw = "Subject: " + netkit::mime::EncodeUnstructured("Subject", s) + "\r\n\r\n";
    ExpectWellFormedLines(raw);
    EXPECT_TRUE(netkit::mime::IsAscii(raw));
    const testsupport::MailPart p = testsupport::ParseMail(raw);
    EXPECT_EQ(testsupport::DecodeHeaderValue(p.Header("subject")), s);
    // A folded line may have up to 154 characters here, a much closer bound than the 998 checked
    // above.
    for (const std::string& line : HeadLines(raw)) EXPECT_LE(line.size(), 78u + 76u) << line;
  }
}

TEST(MimeHeaders, LineBreaksInAnyValueNeverStartAHeaderOfTheirOwn) {
  Message m;
  m.from = "Liquidacion <liq@org.test>\r\nBcc: spy@evil.test";
  m.to = "billing@org.test\nX-Injected: 1";
  // Nothing is left of this value once its break is gone, and the header must then be absent, not
  // empty; the reply-to count below checks that.
  m.replyTo = "\r\n";
  // Two breaks in a row would end the head and turn the rest of the subject into body text.
  m.subject = "Farmacia:X\r\nBcc: spy@evil.test\r\n\r\nbody injected";
  m.text = "hello";
  m.messageId = "<id@org.test>\r\nX-Other: 2";
  // A file name ends up in the headers of its own part, not in the head of the message, so it is
  // checked through p.parts at the end.
  m.attachments.push_back({"A\r\nX-File: 3.tps", "data"});
  const std::string raw = Compose(m);
  ExpectWellFormedLines(raw);
  for (const std::string& line : HeadLines(raw)) {
    // rfind with position 0 matches at the start of the line only. "Bcc:" may well appear further
    // along, as it does inside the subject.
    EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
    EXPECT_NE(line.rfind("X-", 0), 0u) << line;
  }
  const testsupport::MailPart p = testsupport::ParseMail(raw);
  // A run of breaks turns into one blank: both "\r\n" and "\r\n\r\n" are a single space in the
  // expected text.
  EXPECT_EQ(testsupport::DecodeHeaderValue(p.Header("subject")), "Farmacia:X Bcc: spy@evil.test body injected");
  EXPECT_TRUE(p.headers.count("reply-to") == 0);
  for (const testsupport::MailPart& part : p.parts) {
    for (const auto& [name, value] : part.headers) EXPECT_NE(name.rfind("x-", 0), 0u) << name;
  }
}

TEST(MimeMessages, TheLayoutOfAMessageWithItsFiles) {
  Message m;
  m.from = "liq@org.test";
  // The comma separates two recipients. Only the display name needs encoding; the addresses must
  // stay readable beside it.
  m.to = "Facturación <billing@org.test>, other@org.test";
  m.subject = "Farmacia:Núñez, periodo: 7-2024";
  m.text = "Farmacia:Núñez, email: a@b.test, Enviado\n.a line that starts with a dot";
  // The moment is 20659 whole days after 1 January 1970 plus 62400 seconds, which is 17:20:00 UTC
  // on a Saturday, as the Date header below must say.
  m.date = 1785000000;  // a fixed moment
  m.messageId = "<abc@org.test>";
  m.boundarySeed = "seed";
  m.attachments.push_back({"Aexpfarm2.tps", AllBytes()});
  m.attachments.push_back({"Aidfarma.TPS", std::string(100000, '\0')});
  const std::string raw = Compose(m);
  ExpectWellFormedLines(raw);
  EXPECT_TRUE(netkit::mime::IsAscii(raw));

  const testsupport::MailPart p = testsupport::ParseMail(raw);
  EXPECT_EQ(p.Header("date"), "Sat, 25 Jul 2026 17:20:00 +0000");
  EXPECT_EQ(p.Header("message-id"), "<abc@org.test>");
  EXPECT_EQ(p.Header("mime-version"), "1.0");
  EXPECT_EQ(testsupport::DecodeHeaderValue(p.Header("to")), "Facturación <billing@org.test>, other@org.test");
  // The text comes first and the files follow in the order they were added. This is an ASSERT
  // because the lines below index the parts.
  ASSERT_EQ(p.parts.size(), 3u);
  EXPECT_NE(p.parts[0].Header("content-type").find("text/plain"), std::string::npos);
  EXPECT_NE(p.parts[0].Header("content-type").find("utf-8"), std::string::npos);
  EXPECT_EQ(Text(p.parts[0].body), "Farmacia:Núñez, email: a@b.test, Enviado\r\n.a line that starts with a dot");
  EXPECT_EQ(p.parts[1].Param("content-disposition", "filename"), "Aexpfarm2.tps");
  EXPECT_EQ(p.parts[1].Header("content-transfer-encoding"), "base64");
  // Compared without Text(), since a file must come back byte for byte and an added line break
  // would damage it.
  EXPECT_EQ(p.parts[1].body, AllBytes());
  EXPECT_EQ(p.parts[2].Param("content-disposition", "filename"), "Aidfarma.TPS");
  EXPECT_EQ(p.parts[2].body, std::string(100000, '\0'));
}

// The encoding asked for is a wish. 7bit holds only for ASCII text with lines short enough for
// mail; otherwise quoted-printable takes its place. The charset follows the characters alone, so
// the 1200 letters stay us-ascii although their encoding changes.
TEST(MimeMessages, APlainAsciiTextKeepsTheEncodingAskedForWhereItIsSafe) {
  struct Case {
    std::string text;
    std::string wanted;
    std::string charset;
    std::string encoding;
  };
  const std::vector<Case> cases = {
      {"Farmacia:LA ESTRELLA, email: x@y.test", "7bit", "us-ascii", "7bit"},
      {"Farmacia:Peña", "7bit", "utf-8", "quoted-printable"},  // 7bit cannot carry it
      {std::string(1200, 'a'), "7bit", "us-ascii", "quoted-printable"},  // nor a line this long
      {"plain", "base64", "us-ascii", "base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Message m;
    m.from = "a@b.test";
    m.to = "c@d.test";
    m.text = c.text;
    m.textEncoding = c.wanted;
    // Without attachments the text is the body of the message itself, so the checks read p and not
    // p.parts.
    const testsupport::MailPart p = testsupport::ParseMail(Compose(m));
    EXPECT_NE(p.Header("content-type").find("charset=\"" + c.charset + "\""), std::string::npos) << p.Header("content-type");
    EXPECT_EQ(p.Header("content-transfer-encoding"), c.encoding);
    EXPECT_EQ(Text(p.body), c.text);
  }
}

TEST(MimeAddresses, ListsSplitIntoMailboxes) {
  // Both the comma and the semicolon separate entries, a comma inside quotes does not, and the gap
  // between two commas yields no mailbox. That leaves three.
  const auto boxes = netkit::mime::ParseMailboxes(" a@b.test; \"Doe, John\" <john@x.test>,,Ana <ana@y.test> ");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].address, "a@b.test");
  EXPECT_EQ(boxes[1].display, "Doe, John");
  EXPECT_EQ(boxes[1].address, "john@x.test");
  EXPECT_EQ(boxes[2].address, "ana@y.test");
  // The last one would pass if only its beginning were looked at. An address goes into an SMTP
  // command line, where a line break would start another command.
  for (const char* bad : {"", "nobody", "@x.test", "a@", "a b@x.test", "a@b@c", "ñ@x.test", "a@x.test\r\nRCPT"})
    EXPECT_FALSE(netkit::mime::ValidAddress(bad)) << bad;
  EXPECT_TRUE(netkit::mime::ValidAddress("liquidacion+mes@farmacia-1.test"));
}

// The sender's own checks, before anything is queued: each names what is missing.
TEST(EmailFields, AMessageIsNotBuiltWithoutWhatItNeeds) {
  testsupport::TempFolder folder;
  const std::filesystem::path file = folder.path() / "Aexpfarm2.tps";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // message attaches it.
  std::ofstream(file) << "x";
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture the temp folder. The attachment
    // cases derive their paths from the entry already in s.Attachments.
    void (*change)(netkit::NetEmailSend&);
    const char* reason;  // a piece of the message
  };
  const std::vector<Case> cases = {
      {"no server", [](netkit::NetEmailSend& s) { s.Server = " "; }, "No mail server"},
      {"a server name with a path", [](netkit::NetEmailSend& s) { s.Server = "host/evil"; }, "not valid"},
      {"no sender", [](netkit::NetEmailSend& s) { s.From.clear(); }, "No sender"},
      {"two senders", [](netkit::NetEmailSend& s) { s.From = "a@b.test, c@d.test"; }, "not one valid"},
      {"no recipient", [](netkit::NetEmailSend& s) { s.ToList.clear(); }, "No recipient"},
      {"a bad recipient", [](netkit::NetEmailSend& s) { s.CcList = "not an address"; }, "\"not an address\""},
      {"a relative attachment", [](netkit::NetEmailSend& s) { s.Attachments = {"Aexpfarm2.tps"}; }, "absolute path"},
      {"a missing attachment",
       [](netkit::NetEmailSend& s) { s.Attachments.push_back(s.Attachments[0] + ".missing"); },
       "cannot be read: No such file"},
      {"a folder as attachment",
       [](netkit::NetEmailSend& s) { s.Attachments = {std::filesystem::path(s.Attachments[0]).parent_path().string()}; },
       "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    netkit::NetEmailSend s;
    s.Server = "127.0.0.1";
    s.From = "liq@org.test";
    s.ToList = "billing@org.test";
    s.Attachments = {file.string()};
    std::string why;
    // The untouched message must compose first. This shows that the one change made next is what
    // causes the refusal.
    ASSERT_FALSE(s.ComposeMessage(&why).empty()) << why;
    c.change(s);
    // Cleared so that the reason found below comes from the second attempt.
    why.clear();
    EXPECT_TRUE(s.ComposeMessage(&why).empty());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

}  // namespace
