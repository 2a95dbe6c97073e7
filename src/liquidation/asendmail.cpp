/*
 * Mails the generated liquidation files for the chosen period. The send button reads the
 * pharmacy's name and address, PrepareLiquidationMail checks everything and fills the sender, and
 * SendPreparedMail starts the sending and wipes the password. The outcome comes back through the
 * sender's MessageSent or ErrorTrap, while BeforeEvent lets the sender see events ahead of the
 * window. The functions after the window class take any NetEmailSend, so they do not depend on
 * this window.
 */
#include "liquidation/asendmail.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "app/globals.h"
#include "app/window_procedure.h"
#include "dictionary/managers.h"
#include "liquidation/liquidation_files.h"
#include "liquidation/mail_settings.h"
#include "platform/rt/codepage.h"
#include "platform/rt/messagebox.h"

namespace liquidation {

namespace {

// Only blanks at the end go, such as the padding of fixed-length fields. The result points into
// the caller's characters and must not outlive them.
std::string_view WithoutTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Brings a month or year to a comparable form: " 03 " becomes "3". The size test keeps the last
// digit, so "00" becomes "0" and not an empty text; blank input does give an empty one.
std::string_view PeriodPart(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  return s;
}

// ---- The menu's window.

class LiquidationMailSender final : public netkit::NetEmailSend {
 public:
  explicit LiquidationMailSender(rt::Window& window) : window_(window) {}

  // The message just sent still counts in the queue here, so a count of 1 means it was the last.
  // The count is taken before the first message box and kept, so both notices follow the same
  // answer.
  void MessageSent() override {
    netkit::NetEmailSend::MessageSent();
    const bool last = QueueCount() == 1;
    if (last)
      rt::Message("La liquidación ha sido enviada satisfactoriamente", "Envio de Liquidación",
                  rt::Icon::Information);
    window_.Post(rt::Event::Window(rt::EventKind::CloseWindow));
    window_.SetCursor(rt::Cursor::Normal);
    if (last) rt::Message("Email(s) Sent Successfully", "Email Sending", rt::Icon::Information);
  }

  // No close is posted, so the window stays open after a failure and the user can try again. The
  // wait cursor set at the start of sending is put back here.
  void ErrorTrap(std::string_view errorText, std::string_view functionName) override {
    netkit::NetEmailSend::ErrorTrap(errorText, functionName);
    rt::Message("No se ha podido enviar el email");
    window_.SetCursor(rt::Cursor::Normal);
    ShowMailFailure(errorText);
  }

  void Kill() override {
    netkit::NetEmailSend::Kill();
    window_.SetCursor(rt::Cursor::Normal);
  }

 private:
  rt::Window& window_;
};

class ASendMailWindow final : public app::WindowProcedure {
 public:
  ASendMailWindow()
      : app::WindowProcedure("ASendMail", Declare()),
        sender_(window()),
        send_(window().Find("?EMAILSEND")),
        close_(window().Find("?CLOSEBUTTON")) {
    // ReadPharmacyContact reads this file when the send button is pressed.
    UseFile(dictionary::Relate_datafarm());
  }

  // On send, the contact is read before the base handles the button. A refusal returns before the
  // wait cursor is set, so there is nothing to restore on that path.
  abc::Level OnAccepted() override {
    if (Field() == send_) {
      ReadPharmacyContact(contact_);
      const abc::Level level = app::WindowProcedure::OnAccepted();
      SyncSelections();
      std::string problem;
      if (!PrepareLiquidationMail(sender_, contact_, "Farmacia:", &problem)) {
        rt::Message(problem, kMailRefusalCaption, rt::Icon::Exclamation);
        return level;
      }
      window().SetCursor(rt::Cursor::Wait);
      window().Display();
      SendPreparedMail(sender_);
      window().Display();
      return level;
    }
    const abc::Level level = app::WindowProcedure::OnAccepted();
    if (Field() == close_) {
      SyncSelections();
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    }
    return level;
  }

  // A refused close never reaches the base, so the window stays and the sending goes on.
  abc::Level OnWindowEvent() override {
    if (Event().kind == rt::EventKind::CloseWindow && !MayCloseWhileSending(sender_)) return abc::kLevelRefused;
    return app::WindowProcedure::OnWindowEvent();
  }

 protected:
  void AfterSetUp() override {
    SetUpMailSender(sender_, window().Id());
  }
  // An event the sender takes as its own is refused here, so the window does not handle it as
  // well.
  abc::Level BeforeEvent() override { return sender_.TakeEvent(Event()) ? abc::kLevelRefused : abc::kLevelDone; }
  void BeforeKill() override { sender_.Kill(); }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "ASendMail", "Enviar Liquidación por ON-LINE");
    w->SetWindowRect({0, 0, 220, 96});
    w->Button("?EMAILSEND", "&Enviar liquidacion ON- LINE").Icon("mail.ico").Tip("Send Email Now").At({10, 58, 120, 22});
    w->Button("?CLOSEBUTTON", "Cerrar").Icon("cancelar.ico").Tip("Close this window").At({140, 58, 70, 22});
    w->Prompt("?GLO:MES:PROMPT", "Mes Liquidación:").At({10, 12, 70, 10});
    w->Spin("?GLO:MES", "@s20", rt::Bind(GLO::MES), 1, 12).At({90, 10, 50, 12});
    w->Prompt("?GLO:ANO:PROMPT", "Año Liquidación:").At({10, 32, 70, 10});
    w->Spin("?GLO:ANO", "@s20", rt::Bind(GLO::ANO), 2001, 2050).At({90, 30, 50, 12});
    return w;
  }

  LiquidationMailSender sender_;
  PharmacyContact contact_;
  const int send_;
  const int close_;
};

}  // namespace

void ASendMail() { app::RunProcedure<ASendMailWindow>(); }

// ---- The liquidation e-mail.

void ReadPharmacyContact(PharmacyContact& contact) {
  auto& fm = dictionary::Access_datafarm();
  auto& file = dictionary::datafarm();
  if (fm.Use(abc::kUseOperate) == abc::kLevelDone) {
    dictionary::DAT.clear();
    // 32767 is the highest signed 16-bit number. Positioning there in key order and reading
    // backwards gives the record with the highest NUMERO: with 4 and 12 in the file, 12 is read.
    dictionary::DAT.NUMERO = 32767;
    file.SetOrder(1);
    file.SetToKeyValue();
    // The contact changes only when a record was read; otherwise it keeps what the caller had in
    // it.
    if (fm.TryPrevious() == abc::kLevelDone) {
      contact.name = rt::Cp1252ToUtf8(dictionary::DAT.NOMBRE.view());
      contact.email = rt::Cp1252ToUtf8(dictionary::DAT.DOMI.view());
    }
  }
  // Runs on every path, so the record read here does not linger in the shared buffer.
  dictionary::DAT.clear();
}

// "Sol  ", "3 " and "2024" give "Farmacia:Sol, periodo: 3-2024". Leading zeros stay, unlike in the
// period comparison.
std::string LiquidationSubject(std::string_view pharmacyName, std::string_view month, std::string_view year) {
  std::string s = "Farmacia:";
  s += WithoutTrailingBlanks(pharmacyName);
  s += ", periodo: ";
  s += WithoutTrailingBlanks(month);
  s += "-";
  s += WithoutTrailingBlanks(year);
  return s;
}

std::string LiquidationBody(std::string_view lead, std::string_view pharmacyName, std::string_view pharmacyEmail) {
  std::string s(lead);
  s += WithoutTrailingBlanks(pharmacyName);
  s += ", email: ";
  s += WithoutTrailingBlanks(pharmacyEmail);
  s += ", Enviado por el sistema de Farmacia BRULVeK V4";
  return s;
}

bool SamePeriodPart(std::string_view a, std::string_view b) { return PeriodPart(a) == PeriodPart(b); }

// Returns false at the first check that fails, in the order files, period, settings, password. The
// sender is untouched until all have passed. `problem` must not be null, as it is written through
// directly.
bool PrepareLiquidationMail(netkit::NetEmailSend& sender, const PharmacyContact& contact, std::string_view lead,
                            std::string* problem) {
  const LiquidationState files = CheckLiquidationFiles();
  if (!files.complete) {
    *problem = files.problem;
    return false;
  }
  const std::string month = rt::Cp1252ToUtf8(GLO::MES.Get().view());
  const std::string year = rt::Cp1252ToUtf8(GLO::ANO.Get().view());
  // Guards against mailing files generated for another period under the chosen period's subject.
  // "03" against "3" passes; "4" against "3" is refused, and the message names both periods.
  if (!SamePeriodPart(month, files.month) || !SamePeriodPart(year, files.year)) {
    *problem = "El período elegido (" + std::string(PeriodPart(month)) + "-" + std::string(PeriodPart(year)) +
               ") no es el de los archivos de la liquidación (" + files.month + "-" + files.year +
               ").|Elija el período " + files.month + "-" + files.year +
               " para enviarlos, o genere antes la liquidación del período elegido.";
    return false;
  }
  const std::optional<MailSettings> settings = LoadMailSettings(problem);
  if (!settings) return false;
  std::optional<std::string> password = ReadMailPassword(*settings, problem);
  if (!password) return false;

  sender.Server = settings->server;
  sender.Port = settings->port;
  sender.AuthUser = settings->sender;
  // Moved, not copied, so no second copy is deliberately kept in this function.
  sender.AuthPassword = std::move(*password);
  sender.Helo.clear();
  sender.Ssl = 0;
  sender.SecureEmailStartTls = settings->startTls ? 1 : 0;
  sender.CaFile = settings->caFile;
  sender.From = settings->sender;
  // The same sender serves every press of the button, so unused fields are emptied to keep earlier
  // values out of this mail.
  sender.ReplyTo.clear();
  sender.ToList = settings->recipient;
  sender.CcList.clear();
  sender.BccList.clear();
  sender.Subject = LiquidationSubject(contact.name, month, year);
  const std::array<std::string, 2> paths = LiquidationFilePaths();
  sender.Attachments = {paths[0], paths[1]};
  sender.EmbedList.clear();
  sender.MessageText = LiquidationBody(lead, contact.name, contact.email);
  sender.MessageHtml.clear();
  return true;
}

// The characters are overwritten before clear(), which by itself need only reset the length. The
// password is gone afterwards, so each send needs a new PrepareLiquidationMail.
void SendPreparedMail(netkit::NetEmailSend& sender) {
  sender.SendMail(2);
  std::fill(sender.AuthPassword.begin(), sender.AuthPassword.end(), '\0');
  sender.AuthPassword.clear();
}

// Needs an existing window, whose id Init receives. The encodings are set after Init, so they hold
// whatever Init itself sets.
void SetUpMailSender(netkit::NetEmailSend& sender, rt::WindowId window) {
  sender.SuppressErrorMsg = 1;
  sender.Init(0, window);
  sender.OptionsMimeTextTransferEncoding = "7bit";
  sender.OptionsMimeHtmlTransferEncoding = "quoted-printable";
}

void ShowMailFailure(std::string_view errorText) {
  rt::Message("Email(s) Failed to Send\r\n\r\n" + std::string(WithoutTrailingBlanks(errorText)), "Email Sending",
              rt::Icon::Exclamation);
}

// An empty queue closes without a question. Otherwise only an explicit Yes allows it.
bool MayCloseWhileSending(const netkit::NetEmailSend& sender) {
  if (sender.QueueCount() == 0) return true;
  return rt::Message("The email is still being sent.|Are you sure you want to quit?", "Email Sending",
                     rt::Icon::Question, rt::Button::Yes | rt::Button::No, rt::Button::No) == rt::Button::Yes;
}

}  // namespace liquidation
