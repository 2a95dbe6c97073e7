// Principal: the application frame "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K."
// with the menu from which every part of the work starts, and a toolbar with the version.
//
// When it opens it checks that the pharmacy's own data exist (the datafarm record with the
// highest NUMERO, with a name): when they do not, it says "Deberá agregar los Datos de la
// Farmacia" and runs the pharmacy-data browse on its own thread before its event loop starts.
// Its first event starts the welcome window on a thread of its own. Menu items start their
// window on a new thread (25000 bytes asked), or call it on the frame's thread (the liquidation
// and its e-mail), as the menu says; items whose window is not part of this build are disabled.
// Closing the frame ends the program once every other window has closed (app/window_procedure.h).
//
// Called by ProgramMain on the first thread.
#pragma once

namespace entry {

void Principal();

// The stack every window started from the menu asks for.
inline constexpr unsigned kMenuThreadStack = 25000;

}  // namespace entry
