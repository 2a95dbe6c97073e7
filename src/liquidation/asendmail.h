// ASendMail: the window of the frame's "E&nviar Liquidación por Email". It sends the month's two
// liquidation files to the organisation's billing mailbox in one e-mail, and closes once the
// message has gone. Called plainly on the frame's thread; it never sets a response.
//
// Also here, because the closing window (wincierre2.h) sends the same message: the pieces of the
// liquidation e-mail.
//
// Before anything is sent, a send is refused with a message (and nothing queued) when
//  - the liquidation files are not a finished export (CheckLiquidationFiles: missing, the export
//    cut short, or changed since);
//  - the month and year of GLO::MES / GLO::ANO, which the subject names, are not the month the
//    files hold: the message would say it carries another month than it does;
//  - the mail settings or the password cannot be had (mail_settings.h).
// The attachments are the two files by their absolute paths, Aexpfarm2.tps first.
//
// Threads: everything here runs on the thread of the window that sends.
#pragma once

#include <string>
#include <string_view>

#include "platform/netkit/email_send.h"

namespace liquidation {

void ASendMail();

// ---- The liquidation e-mail, for the two windows that send it.

// The pharmacy's name and e-mail address (UTF-8) as the message names them.
struct PharmacyContact {
  std::string name;
  std::string email;
};

// Reads the pharmacy's own record (the highest NUMERO of datafarm, which the calling window has
// open) into `contact`; without one, `contact` keeps what it held. The record buffer is cleared
// afterwards.
void ReadPharmacyContact(PharmacyContact& contact);

// "Farmacia:<name>, periodo: <month>-<year>" with the pieces' trailing blanks removed.
std::string LiquidationSubject(std::string_view pharmacyName, std::string_view month, std::string_view year);
// `lead` ("Farmacia:" or " Farmacia:"), then "<name>, email: <email>, Enviado por el sistema de
// Farmacia BRULVeK V4".
std::string LiquidationBody(std::string_view lead, std::string_view pharmacyName, std::string_view pharmacyEmail);

// True when the two texts name the same month or year: blanks around them and leading zeros do
// not count ("07 " and "7" are the same month).
bool SamePeriodPart(std::string_view a, std::string_view b);

// The checks above, then every field of `sender` that the message is made of: settings, login,
// subject for GLO::MES / GLO::ANO, body beginning with `lead`, the two attachments. False, with
// the message for the user in `problem`, when the mail must not go; the sender is then left as
// it was.
bool PrepareLiquidationMail(netkit::NetEmailSend& sender, const PharmacyContact& contact, std::string_view lead,
                            std::string* problem);

// Queues the prepared message (SendMail(2)) and wipes the password from the sender's field: the
// kit has taken its copy.
void SendPreparedMail(netkit::NetEmailSend& sender);

// The close guard of an e-mail window: true when the window may close now; while a message is
// still queued it asks the user first.
bool MayCloseWhileSending(const netkit::NetEmailSend& sender);

// Readies the sender of the e-mail window `window` before its first send: failures come to the
// sender's own ErrorTrap (no message box of the kit's), its events go to that window, the text is
// sent 7bit and HTML quoted-printable.
void SetUpMailSender(netkit::NetEmailSend& sender, rt::WindowId window);

// The message box of a failed send: "Email(s) Failed to Send" and the error text without its
// trailing blanks.
void ShowMailFailure(std::string_view errorText);

// Caption of the program's own refusals of a send.
inline constexpr const char* kMailRefusalCaption = "Envio de Liquidación";

}  // namespace liquidation
