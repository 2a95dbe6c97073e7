// The mail-submission settings of the liquidation e-mail, and its password.
//
// The settings are entries of the section "Mail" of brulvek.INI (the program's INI manager):
//
//   [Mail]
//   Server=smtp.organizacion.example      host name of the submission server (required)
//   Port=587                              TCP port; 587 when missing
//   Sender=liquidacion@organizacion.example    the liquidation mailbox: From and login (required)
//   Recipient=facturacion@organizacion.example the billing mailbox (required)
//   StartTLS=Yes                          "No" (or "Off", "0") switches STARTTLS off; on otherwise
//   CAFile=/etc/brulvek/ca.pem            CA certificates to verify the server with; the
//                                         system's CA store when missing
//   PasswordFile=/home/farmacia/.brulvek-mail    file holding the mailbox's password
//
// The password is never an entry of the INI file. It is the first line of PasswordFile (a
// relative name is taken in the data folder), a file that only its owner may read or write: a
// file that its group or other users may read or write is refused with a message saying how to
// fix it. Without PasswordFile it is the value of the environment variable
// BRULVEK_MAIL_PASSWORD. No message here ever contains the password.
//
// With STARTTLS switched off the connection stays unencrypted (the liquidation's submission
// never starts with TLS), and the mail kit then refuses to send the password: the send fails
// with that reason. There is no way to send the password in the clear, and no setting that turns
// off the verification of the server's certificate.
//
// Any thread may call these; they read the INI file and the password file afresh on each call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/abc/inimanager.h"

namespace liquidation {

inline constexpr const char* kMailSection = "Mail";
inline constexpr const char* kMailPasswordVariable = "BRULVEK_MAIL_PASSWORD";
inline constexpr std::uint16_t kDefaultMailPort = 587;

struct MailSettings {
  std::string server;
  std::uint16_t port = kDefaultMailPort;
  std::string sender;
  std::string recipient;
  bool startTls = true;
  std::string caFile;        // empty: the system's CA store
  std::string passwordFile;  // empty: the environment variable
};

// The settings, or nothing with `problem` saying, for the user, which entry is missing or wrong.
std::optional<MailSettings> LoadMailSettings(std::string* problem,
                                             const abc::IniManager& ini = abc::GlobalIniManager());

// The password for `settings`, or nothing with `problem` saying why (no password configured, the
// file missing, unreadable, empty, or readable by others).
std::optional<std::string> ReadMailPassword(const MailSettings& settings, std::string* problem);

}  // namespace liquidation
