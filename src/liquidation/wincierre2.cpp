/*
 * Builds and runs the dialog that ends a monthly liquidation and delivers its files by e-mail or
 * by copying them to a folder. AfterSetUp readies the mail sender and the text about the data
 * folder; after that OnAccepted branches on the control pressed, while BeforeEvent offers events
 * to the sender. The folder chooser and the copy share GLO::PATH, which holds Windows-1252 text,
 * so it is converted on its way in and out. The window owns one sender for all its messages, asks
 * before closing on a send under way, and shuts the sender down in BeforeKill.
 */
#include "liquidation/wincierre2.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/globals.h"
#include "app/window_procedure.h"
#include "dictionary/managers.h"
#include "liquidation/asendmail.h"
#include "liquidation/liquidation_copy.h"
#include "liquidation/liquidation_files.h"
#include "platform/rt/codepage.h"
#include "platform/rt/messagebox.h"

namespace liquidation {

namespace {

// Adds what the user sees to the base sender's work; in both overrides the base version runs
// first.
class ClosingMailSender final : public netkit::NetEmailSend {
 public:
  void MessageSent() override {
    netkit::NetEmailSend::MessageSent();
    // The notice is shown only when the queue count is 1 at this moment; with 3 in the queue, the
    // call stays silent.
    if (QueueCount() == 1) rt::Message("Email(s) Sent Successfully", "Email Sending", rt::Icon::Information);
  }

  void ErrorTrap(std::string_view errorText, std::string_view functionName) override {
    netkit::NetEmailSend::ErrorTrap(errorText, functionName);
    ShowMailFailure(errorText);
  }
};

// An error gives "." instead of an exception, so the window's text and the folder chooser still
// have a folder to use.
std::string DataFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string(".") : folder.string();
}

// LOC:CAMINO, a base of the window so that it exists before the window that binds it.
struct CaminoHolder {
  std::string camino_;
};

// Bases are built in the order written and destroyed in reverse, so the string also outlives the
// window bound to it; swapping the two would break both ends.
class Wincierre2Window final : private CaminoHolder, public app::WindowProcedure {
 public:
  // Declare has already run for the base when these members look up their controls, so the names
  // here must match the ones it gives.
  Wincierre2Window()
      : app::WindowProcedure("wincierre2", Declare(camino_)),
        salir_(window().Find("?BUTTON3")),
        lookup_(window().Find("?LOOKUPFILE")),
        copy_(window().Find("?BUTTON4")),
        send_(window().Find("?EMAILSEND")) {
    UseFile(dictionary::Relate_datafarm());
  }

  // Each branch calls the base handler exactly once and returns its level; a failed copy or a
  // refused e-mail is told to the user but does not change that level.
  abc::Level OnAccepted() override {
    if (Field() == salir_) {
      // Posting the event, instead of closing here, makes the button pass through OnWindowEvent
      // and its question about a message still being sent.
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
      return app::WindowProcedure::OnAccepted();
    }
    if (Field() == send_) {
      ReadPharmacyContact(contact_);
      const abc::Level level = app::WindowProcedure::OnAccepted();
      SyncSelections();
      std::string problem;
      if (PrepareLiquidationMail(sender_, contact_, " Farmacia:", &problem))
        SendPreparedMail(sender_);
      else
        rt::Message(problem, kMailRefusalCaption, rt::Icon::Exclamation);
      return level;
    }
    const abc::Level level = app::WindowProcedure::OnAccepted();
    if (Field() == lookup_) {
      SyncSelections();
      ChooseFolder();
      window().Display();
    } else if (Field() == copy_) {
      SyncSelections();
      // The global's bytes become UTF-8 for the copy: "ñ" is the single byte F1 in GLO::PATH and
      // the two bytes C3 B1 in the argument.
      const CopyResult copied = CopyLiquidationFiles(rt::Cp1252ToUtf8(GLO::PATH.Get().view()));
      if (copied.ok)
        rt::Message("Se Realizó Correctamente la Copia");
      else
        rt::Message(copied.problem, "Copiar Archivos", rt::Icon::Exclamation);
    }
    return level;
  }

  abc::Level OnWindowEvent() override {
    // The kind is tested first, so the question is asked for a close only. A refusal returns
    // without the base handler ever seeing the event.
    if (Event().kind == rt::EventKind::CloseWindow && !MayCloseWhileSending(sender_)) return abc::kLevelRefused;
    return app::WindowProcedure::OnWindowEvent();
  }

 protected:
  void AfterSetUp() override {
    SetUpMailSender(sender_, window().Id());
    camino_ = std::string("Los archivos de la liquidación, ") + kCabeceraFileName + " y " + kDetalleFileName +
              ", están en la carpeta " + DataFolder();
    // Declare bound the text box while camino_ was still empty; this shows the text just set.
    window().Display();
  }
  // An event that the sender takes as its own is answered as refused, any other as done.
  abc::Level BeforeEvent() override { return sender_.TakeEvent(Event()) ? abc::kLevelRefused : abc::kLevelDone; }
  void BeforeKill() override { sender_.Kill(); }

 private:
  // GLO::PATH takes the chosen folder, blank after a cancel. A folder whose name GLO::PATH
  // cannot hold whole (more than its 100 characters, or characters outside Windows-1252) is
  // refused rather than cut: a cut name could name another, existing folder.
  void ChooseFolder() {
    const std::string start = rt::Cp1252ToUtf8(GLO::PATH.Get().view());
    const std::optional<std::string> chosen =
        rt::ChooseFolder("Select A File", start.empty() ? DataFolder() : start, {{"All Files", "A*.TPS"}});
    // Starts blank and is stored whatever happens below, so a refused name clears the earlier
    // folder just as a cancel does.
    rt::String<100> path;
    if (chosen) {
      const std::string bytes = rt::Utf8ToCp1252(*chosen);
      // The length is that of the converted bytes: 60 letters "ñ" are 120 bytes in UTF-8 but 60
      // here, and fit. Converting back and comparing finds letters that Windows-1252 lacks, and
      // the last test refuses a name made only of spaces, which would pass for no folder.
      if (bytes.size() <= path.size() && rt::Cp1252ToUtf8(bytes) == *chosen && bytes.find_first_not_of(' ') != std::string::npos) {
        path = bytes;
      } else {
        rt::Message("El nombre de la carpeta elegida es demasiado largo o tiene letras que no se pueden "
                    "guardar:|" + *chosen + "|Elija otra carpeta o escriba su nombre.",
                    "Copiar Archivos", rt::Icon::Exclamation);
      }
    }
    GLO::PATH.Set(path);
  }

  // Static because it runs while the base is being constructed, before this class's own members
  // exist; the string to bind therefore comes in as a parameter.
  static std::unique_ptr<rt::Window> Declare(std::string& camino) {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "wincierre2", "Operación Terminada");
    w->SetWindowRect({0, 0, 300, 252});
    w->Prompt("?PROMPT1", "Proceso de Liquidación Finalizada\n").Font({"", 12, true, false}).At({10, 6, 280, 22});
    w->Prompt("?LOC:CAMINO:PROMPT", "LOC : CAMINO:").Hide().At({0, 0, 0, 0});
    w->TextBox("?LOC:CAMINO", rt::Bind(camino)).ReadOnly().At({10, 130, 280, 32});
    w->Button("?BUTTON3", "Salir").Icon("salir.ico").At({115, 224, 70, 20});
    w->Button("?LOOKUPFILE", "...").At({268, 180, 22, 13});
    w->Prompt("?GLO:PATH:PROMPT", "Selecionar Directorio a Copiar Archivos").At({10, 168, 280, 10});
    // The picture admits 100 characters, the same length as the value ChooseFolder stores.
    w->Entry("?GLO:PATH", "@s100", rt::Bind(GLO::PATH)).At({10, 180, 254, 13});
    w->Button("?BUTTON4", "Copiar Archivos").At({10, 198, 90, 16});
    w->Add(rt::ControlKind::Line, "?LINE1").At({10, 60, 280, 1});
    w->Add(rt::ControlKind::Line, "?LINE2").At({10, 108, 280, 1});
    w->Prompt("?PROMPT2",
              "Los datos enviados serán procesadon juntamente con la documentación impresa por el sistema y los "
              "recetarios originales  con su respectiva comprobante de compra. \n")
        .At({10, 30, 280, 28});
    w->Button("?EMAILSEND", "Enviar Liquidación ON - LINE").Icon("mail.ico").Tip("Send Email Now").At({10, 82, 150, 20});
    w->StringControl("?STRING1", "Opcion 1 - Enviar Liquidación On line\n").Font({"", 0, true, false}).At({10, 64, 280, 17});
    w->StringControl("?STRING1:2", "Opcion 2 - Enviar Liquidación por email \n").Font({"", 0, true, false}).At({10, 112, 280, 17});
    return w;
  }

  ClosingMailSender sender_;
  PharmacyContact contact_;
  // Control numbers looked up once by the constructor, for OnAccepted to compare with Field().
  const int salir_;
  const int lookup_;
  const int copy_;
  const int send_;
};

}  // namespace

void wincierre2() { app::RunProcedure<Wincierre2Window>(); }

}  // namespace liquidation
