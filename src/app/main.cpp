// The program: the real screen, the network kit's logging switch around the main routine, and
// the application frame as the main routine's frame.
#include "app/net_logging.h"
#include "app/program_main.h"
#include "entry/principal.h"
#include "platform/view/qt/application.h"

int main(int argc, char** argv) {
  app::SetCommandLine(app::JoinArguments(argc, argv));
  int code = 0;
  {
    app::NetLoggingSwitch netLogging;
    code = view::qt::RunApplication(argc, argv, [] { app::ProgramMain(entry::Principal); });
  }
  return code;
}
