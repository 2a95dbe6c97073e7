// The mail settings in brulvek.INI and the password beside them: defaults, refusals, and a
// password that is taken only from a file its owner alone can read, or from the environment.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "liquidation/asendmail.h"
#include "liquidation/mail_settings.h"
#include "platform/abc/inimanager.h"
#include "support/temp_folder.h"

namespace {

using liquidation::kMailSection;
using liquidation::LoadMailSettings;
using liquidation::MailSettings;
using liquidation::ReadMailPassword;

// Checks how mail settings are read from an INI file and how the password is obtained. The
// settings tests write entries with Set, load them with LoadMailSettings and look at the values or
// the problem text; the password tests fill a MailSettings by hand and call ReadMailPassword. The
// last test, on the message texts and the comparison of periods, needs no fixture. The secret has
// letters outside ASCII, so its bytes must come through unchanged.
constexpr const char* kSecret = "s3cr3t-Ñandú";

class MailSettingsTest : public ::testing::Test {
 protected:
  MailSettingsTest() {
    ini_.Init(".\\brulvek.INI");
    // The variable may be inherited from the shell that runs the tests; left set, it would answer
    // where a test expects no password.
    unsetenv(liquidation::kMailPasswordVariable);
  }
  ~MailSettingsTest() override { ini_.Kill(); }

  void Set(const char* key, const char* value) { ASSERT_TRUE(ini_.Update(kMailSection, key, value)); }
  void SetRequired() {
    Set("Server", "smtp.organizacion.test");
    Set("Sender", "liquidacion@organizacion.test");
    Set("Recipient", "facturacion@organizacion.test");
  }
  static void WritePasswordFile(const char* name, const std::string& text, mode_t mode) {
    // The unnamed stream is closed at the end of this statement, so the bytes are written before
    // the mode changes. The mode is set by chmod because the one a file gets at creation depends
    // on the umask.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chmod(name, mode), 0);
  }

  testsupport::TempFolder folder_;
  abc::IniManager ini_;
};

TEST_F(MailSettingsTest, TheRequiredEntriesWithTheirDefaults) {
  SetRequired();
  std::string problem;
  const std::optional<MailSettings> s = LoadMailSettings(&problem, ini_);
  ASSERT_TRUE(s) << problem;
  EXPECT_EQ(s->server, "smtp.organizacion.test");
  EXPECT_EQ(s->port, 587);
  EXPECT_EQ(s->sender, "liquidacion@organizacion.test");
  EXPECT_EQ(s->recipient, "facturacion@organizacion.test");
  EXPECT_TRUE(s->startTls);
  EXPECT_EQ(s->caFile, "");
  EXPECT_EQ(s->passwordFile, "");
}

TEST_F(MailSettingsTest, PortStartTlsAndCaFileAreRead) {
  SetRequired();
  Set("Port", "2525");
  Set("StartTLS", "No");
  Set("CAFile", "/etc/brulvek/ca.pem");
  std::string problem;
  const std::optional<MailSettings> s = LoadMailSettings(&problem, ini_);
  ASSERT_TRUE(s) << problem;
  EXPECT_EQ(s->port, 2525);
  EXPECT_FALSE(s->startTls);
  EXPECT_EQ(s->caFile, "/etc/brulvek/ca.pem");
}

// Only an explicit "off" turns STARTTLS off; anything else keeps it on.
TEST_F(MailSettingsTest, StartTlsIsOnUnlessSaidOff) {
  SetRequired();
  const std::pair<const char*, bool> cases[] = {{"Yes", true}, {"si", true}, {"", true},   {"No", false},
                                               {"off", false}, {"0", false}, {"FALSE", false}};
  for (const auto& [value, on] : cases) {
    Set("StartTLS", value);
    std::string problem;
    const std::optional<MailSettings> s = LoadMailSettings(&problem, ini_);
    ASSERT_TRUE(s) << problem;
    EXPECT_EQ(s->startTls, on) << value;
  }
}

TEST_F(MailSettingsTest, AMissingOrWrongEntryIsNamed) {
  // A lone blank counts as a missing entry. Ports 0 and 70000 are numbers but lie outside the
  // usable TCP range of 1 to 65535.
  const struct {
    const char* key;
    const char* value;
    const char* named;
  } cases[] = {{"Server", "", "Server="},       {"Sender", "", "Sender="},  {"Recipient", " ", "Recipient="},
               {"Port", "abc", "Port=abc"},     {"Port", "0", "Port=0"},    {"Port", "70000", "Port=70000"}};
  for (const auto& c : cases) {
    // Puts back the required entry that the previous pass blanked. Port is not restored, which is
    // why its cases come last: each overwrites the one before, and no case that needs a good port
    // follows them.
    SetRequired();
    Set(c.key, c.value);
    std::string problem;
    EXPECT_FALSE(LoadMailSettings(&problem, ini_)) << c.key;
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
  }
}

TEST_F(MailSettingsTest, ThePasswordIsTheFirstLineOfItsFile) {
  // The carriage return must go along with the line feed, or it would become part of the password.
  WritePasswordFile("clave", std::string(kSecret) + "\r\nsecond line\n", 0600);
  MailSettings s;
  s.passwordFile = "clave";
  std::string problem;
  EXPECT_EQ(ReadMailPassword(s, &problem).value_or("none"), kSecret) << problem;
}

TEST_F(MailSettingsTest, APasswordFileOthersMayReadOrWriteIsRefused) {
  // The first four modes add a single bit to 0600: group read, others read, group write, others
  // write. All six keep the owner's write bit, so the next pass can rewrite the file; 0400 would
  // stop anyone but root from doing that, and so it is tried last.
  for (mode_t mode : {0640, 0604, 0620, 0602, 0644, 0666}) {
    WritePasswordFile("clave", kSecret, mode);
    MailSettings s;
    s.passwordFile = "clave";
    std::string problem;
    EXPECT_FALSE(ReadMailPassword(s, &problem)) << std::oct << mode;
    EXPECT_NE(problem.find("chmod 600"), std::string::npos) << problem;
    EXPECT_EQ(problem.find(kSecret), std::string::npos);
  }
  WritePasswordFile("clave", kSecret, 0400);  // the owner alone, read-only: fine
  MailSettings s;
  s.passwordFile = "clave";
  std::string problem;
  EXPECT_TRUE(ReadMailPassword(s, &problem)) << problem;
}

TEST_F(MailSettingsTest, APasswordFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WritePasswordFile("clave", kSecret, 0600);
  // Root can read the file whatever its owner, and 0600 passes the permission check, so the
  // refusal can come from the ownership alone.
  ASSERT_EQ(chown("clave", 65534, 65534), 0);
  MailSettings s;
  s.passwordFile = "clave";
  std::string problem;
  EXPECT_FALSE(ReadMailPassword(s, &problem));
  EXPECT_NE(problem.find("otro usuario"), std::string::npos) << problem;
}

TEST_F(MailSettingsTest, AMissingEmptyOrOddPasswordFileIsRefused) {
  WritePasswordFile("vacia", "\n", 0600);
  // Mode 0700 gives group and others nothing, so the folder has to be refused for what it is
  // rather than for its permissions.
  ASSERT_EQ(mkdir("carpeta", 0700), 0);
  for (const char* name : {"no-existe", "vacia", "carpeta"}) {
    MailSettings s;
    s.passwordFile = name;
    std::string problem;
    EXPECT_FALSE(ReadMailPassword(s, &problem)) << name;
    EXPECT_NE(problem.find(name), std::string::npos) << problem;
  }
}

TEST_F(MailSettingsTest, WithoutAPasswordFileTheEnvironmentGivesIt) {
  MailSettings s;
  std::string problem;
  EXPECT_FALSE(ReadMailPassword(s, &problem));
  EXPECT_NE(problem.find(liquidation::kMailPasswordVariable), std::string::npos) << problem;
  setenv(liquidation::kMailPasswordVariable, kSecret, 1);
  EXPECT_EQ(ReadMailPassword(s, &problem).value_or("none"), kSecret);
  // A file named in the settings wins over the environment.
  WritePasswordFile("clave", "from-the-file", 0600);
  s.passwordFile = "clave";
  // The variable is still set here, so the result shows that the file takes precedence, not just
  // that it is read.
  EXPECT_EQ(ReadMailPassword(s, &problem).value_or("none"), "from-the-file");
  unsetenv(liquidation::kMailPasswordVariable);
}

// The message names the period as the windows' spin boxes hold it; only the comparison with the
// exported month ignores blanks and leading zeros.
TEST(LiquidationMailText, SubjectBodyAndPeriod) {
  EXPECT_EQ(liquidation::LiquidationSubject("Peña   ", "7   ", "2024  "), "Farmacia:Peña, periodo: 7-2024");
  EXPECT_EQ(liquidation::LiquidationSubject("", "7", "2024"), "Farmacia:, periodo: 7-2024");
  EXPECT_EQ(liquidation::LiquidationBody(" Farmacia:", "Peña ", ""),
            " Farmacia:Peña, email: , Enviado por el sistema de Farmacia BRULVeK V4");
  // Leading zeros are ignored without losing a zero itself: "0" equals "00", while an empty part
  // does not equal "7". Setting "17" and "70" against "7" guards against matching by the ending or
  // the beginning.
  const struct {
    const char *a, *b;
    bool same;
  } periods[] = {{"7", "7", true},   {"07", "7", true}, {" 7  ", "7", true}, {"0", "00", true},
                 {"7", "8", false},  {"17", "7", false}, {"", "7", false},  {"70", "7", false}};
  for (const auto& p : periods) EXPECT_EQ(liquidation::SamePeriodPart(p.a, p.b), p.same) << p.a << " / " << p.b;
}

}  // namespace
