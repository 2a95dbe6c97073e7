// The form variant of the window procedure frame: a window that inserts, changes, views or
// deletes the one record in its primary file's record buffer.
//
// The caller has put the record into the buffer (a browse read it, or primed a new one for an
// insert) and set the thread's GLO::REQUEST. On top of the frame (window_procedure.h) the form:
//  - sets up recall (the recall key on each recall field puts back that field's value from the
//    thread's recall copy, the record the form last completed on this thread), keeps a copy of
//    the restored file's buffer, and makes its cancel button answer cancelled;
//  - prepares the record: a view writes nothing, asks nothing on closing and has no OK; every
//    other request keeps a copy of the record as prepared, against which a change is detected;
//    a delete asks "Confirm Delete", deletes through the primary relation manager and never
//    shows the window;
//  - puts the caption by request before the event loop ("Ver registro", "Agregando un Registro",
//    "Cambiando un Registro", each form may give its own texts or a suffix);
//  - in a view, OK only closes the window, and the answer is always cancelled.
// OK in an insert or a change runs the library's completion and writes through PRIMARY
// (abc/windowmanager.h): the form closes completed, or stays with the data layer's message.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/window_procedure.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/toolbar.h"

namespace app {

struct FormSettings {
  abc::RelationManager* primary = nullptr;  // the file whose record the form edits
  abc::FileManager* restored = nullptr;     // its file manager (the buffer copy kept)
  void* recallCopy = nullptr;               // the thread's recall copy of the primary record
  std::vector<std::pair<int, int>> recallFields;  // (control, field number)
  int okControl = 0;
  int cancelControl = 0;
};

class FormProcedure : public WindowProcedure {
 public:
  FormProcedure(std::string name, std::unique_ptr<rt::Window> window, FormSettings settings);

  int Run() override;
  void RunEventLoop() override;
  abc::Level OnAccepted() override;

  // The caption for `request`. The default: "Ver registro", "Agregando un Registro" and
  // "Cambiando un Registro" followed by CaptionSuffix(), and "" for any other request.
  virtual std::string CaptionFor(int request) const;
  virtual std::string CaptionSuffix() const { return {}; }

 protected:
  void SetUpButtons() override;
  abc::Level PrepareForm() override;
  void AttachTargets() override;

  const FormSettings& settings() const { return settings_; }

 private:
  FormSettings settings_;
  abc::FormToolbarTarget target_;
};

}  // namespace app
