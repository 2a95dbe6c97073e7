/*
 * Adapts a window procedure to viewing, inserting or changing a record, with REQUEST choosing the
 * behaviour and settings_ supplying the controls, files and recall fields. A view request refuses
 * all writes, closes on the OK button and reports a cancelled response; other requests go on to
 * PrepareRecord.
 */
#include "app/form_procedure.h"

#include "platform/rt/keys.h"

namespace app {

FormProcedure::FormProcedure(std::string name, std::unique_ptr<rt::Window> window, FormSettings settings)
    : WindowProcedure(std::move(name), std::move(window)), settings_(std::move(settings)), target_(*this) {}

void FormProcedure::SetUpButtons() {
  HISTORYKEY = rt::key::kRecall;
  if (settings_.restored) {
    SetRecallRecord(settings_.restored->buffer(), settings_.recallCopy, settings_.restored->bufferSize());
    AddRestoredFile(*settings_.restored);
  }
  for (const auto& [control, field] : settings_.recallFields) AddRecallField(control, field);
  if (settings_.cancelControl != 0) AddResponseButton(settings_.cancelControl, abc::kResponseCancelled);
}

abc::Level FormProcedure::PrepareForm() {
  PRIMARY = settings_.primary;
  if (REQUEST == abc::kRequestView) {
    INSERTACTION = abc::kActionRefused;
    DELETEACTION = abc::kActionRefused;
    CHANGEACTION = abc::kActionRefused;
    CANCELACTION = abc::kActionNone;
    // OnAccepted therefore tests settings_.okControl, since OKCONTROL no longer names the button
    // in a view.
    OKCONTROL = 0;
    return abc::kLevelDone;
  }
  CHANGEACTION = abc::kActionWrite;
  OKCONTROL = settings_.okControl;
  return PrepareRecord();
}

void FormProcedure::AttachTargets() { AttachToolbarTarget(target_); }

std::string FormProcedure::CaptionFor(int request) const {
  switch (request) {
    case abc::kRequestView: return "Ver registro";
    case abc::kRequestInsert: return "Agregando un Registro" + CaptionSuffix();
    case abc::kRequestChange: return "Cambiando un Registro" + CaptionSuffix();
    // Any other request, a delete for instance, gets an empty caption.
    default: return {};
  }
}

void FormProcedure::RunEventLoop() {
  window().SetCaption(CaptionFor(REQUEST));
  WindowProcedure::RunEventLoop();
}

int FormProcedure::Run() {
  const int response = WindowProcedure::Run();
  // A view changes nothing, so callers get cancelled whatever the base run answered.
  return REQUEST == abc::kRequestView ? abc::kResponseCancelled : response;
}

abc::Level FormProcedure::OnAccepted() {
  const abc::Level level = WindowProcedure::OnAccepted();
  // The base handles the press first and its level is returned unchanged; the zero test keeps a
  // form without an OK control from matching a Field() of 0.
  if (REQUEST == abc::kRequestView && settings_.okControl != 0 && Field() == settings_.okControl)
    window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
  return level;
}

}  // namespace app
