// Shared pieces of the e-mail window tests: a data folder with a pharmacy and a finished
// liquidation of July 2024, the mail settings in brulvek.INI pointing at a real SMTP test server,
// the password in a file of its own, and looks at what the server received.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_test_support.h"
#include "app/globals.h"
#include "dictionary/managers.h"
#include "liquidation/liquidation_files.h"
#include "liquidation/mail_settings.h"
#include "platform/abc/inimanager.h"
#include "platform/rt/codepage.h"
#include "support/smtp_server.h"

namespace mail_test {

inline constexpr const char* kRecipient = "facturacion@organizacion.test";
inline constexpr const char* kPasswordFile = "mail-password";
// The pharmacy's name as the clerk typed it (UTF-8 here; the record holds Windows-1252).
inline constexpr const char* kPharmacyName = "Farmacia Peña";
inline constexpr const char* kPharmacyEmail = "pena@farmacia.test";

// Every byte value, so that an attachment that is not carried byte for byte shows.
inline std::string AllBytes(int repeat, char salt) {
  std::string s;
  for (int r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b ^ salt);
  return s;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class MailWindowTest : public frame_test::FrameTest {
 protected:
  MailWindowTest() : cabecera_(AllBytes(40, 0x00)), detalle_(AllBytes(25, 0x5A)) {
    ui_.SetTimeout(std::chrono::seconds(30));
    GLO::MES.Set(rt::String<20>("7"));
    GLO::ANO.Set(rt::String<20>("2024"));
    GLO::PATH.Set(rt::String<100>());
  }

  // The pharmacy, the two files marked complete for 7-2024, the password file. No server yet.
  void SetUpData() {
    AddContact(1, "Otra", "otra@farmacia.test");
    AddContact(2, kPharmacyName, kPharmacyEmail);
    WriteBytes(liquidation::kCabeceraFileName, cabecera_);
    WriteBytes(liquidation::kDetalleFileName, detalle_);
    ASSERT_TRUE(liquidation::MarkLiquidationComplete("7", "2024"));
    WriteBytes(kPasswordFile, std::string(testsupport::kTestPassword) + "\n");
    ASSERT_EQ(chmod(kPasswordFile, 0600), 0);
  }

  // Options of a server that waits `seconds` before it accepts a message's data.
  static testsupport::SmtpServerOptions Delayed(double seconds) {
    testsupport::SmtpServerOptions options;
    options.delaySeconds = seconds;
    return options;
  }

  // Starts `server`, then the data and the settings for it. Call through
  // ASSERT_NO_FATAL_FAILURE: a server that does not start ends the test.
  void StartWithData(testsupport::SmtpTestServer& server) {
    ASSERT_TRUE(server.Start()) << server.Failure();
    SetUpData();
    WriteSettings(server);
  }

  // The settings for `server` (started or stopped: its port is kept).
  void WriteSettings(const testsupport::SmtpTestServer& server) {
    auto& ini = abc::GlobalIniManager();
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "Server", "127.0.0.1"));
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "Port", static_cast<long>(server.Port())));
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "Sender", testsupport::kTestUser));
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "Recipient", kRecipient));
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "CAFile", server.CaFile()));
    ASSERT_TRUE(ini.Update(liquidation::kMailSection, "PasswordFile", kPasswordFile));
  }

  void AddContact(int number, const std::string& name, const std::string& email) {
    Run([&] {
      auto& fm = dictionary::Access_datafarm();
      fm.Open();
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      dictionary::DAT.NOMBRE = rt::Utf8ToCp1252(name);
      dictionary::DAT.DOMI = rt::Utf8ToCp1252(email);
      ASSERT_EQ(fm.AddRecord(true), abc::kLevelDone);
      fm.Close();
    });
  }

  // Checks the next message box and presses its default button.
  void Expect(const std::string& caption, const std::string& text, rt::Icon icon) {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), caption);
    EXPECT_EQ(m.Text(), text);
    EXPECT_EQ(m.Icon(), icon);
    m.PressDefault();
  }

  // The one message the server received: its subject, plain text and the two attachments
  // (name and decoded bytes) in order.
  struct Received {
    std::string subject, text, to, from;
    std::vector<std::pair<std::string, std::string>> files;
  };
  static Received OnlyMessage(const testsupport::SmtpTestServer& server) {
    Received r;
    const std::vector<std::string> raw = server.Messages();
    EXPECT_EQ(raw.size(), 1u);
    if (raw.empty()) return r;
    const testsupport::MailMessage m = testsupport::ParseMail(raw[0]);
    r.subject = testsupport::DecodeHeaderValue(m.Header("subject"));
    r.to = m.Header("to");
    r.from = m.Header("from");
    EXPECT_EQ(m.parts.size(), 3u) << raw[0].substr(0, 2000);
    for (std::size_t i = 0; i < m.parts.size(); ++i) {
      if (i == 0)
        r.text = m.parts[i].body;
      else
        r.files.emplace_back(m.parts[i].Param("content-disposition", "filename"), m.parts[i].body);
    }
    while (!r.text.empty() && (r.text.back() == '\n' || r.text.back() == '\r')) r.text.pop_back();
    return r;
  }

  // True when the server saw any connection at all.
  static bool Connected(const testsupport::SmtpTestServer& server) {
    for (const std::string& line : server.Commands())
      if (line.find("CONNECT") != std::string::npos) return true;
    return false;
  }

  std::string cabecera_, detalle_;
};

}  // namespace mail_test
