// The program's global values and the request and response codes of called windows.
//
// Shared values (one for the process, seen by every thread): GLO::MES, GLO::ANO (billing month
// and year of the listing, liquidation and history steps, text compared blank-padded with the
// records' MES and ANO), GLO::MES_CARGA, GLO::ANO_CARGA (entry month and year for new
// prescriptions; 0 while unset), GLO::MES_CARGA_PENDIENTE (2 while an entry month just chosen
// waits to be stamped into a new prescription, else 1) and GLO::PATH (the copy folder of the
// liquidation files). Every read and write is whole (rt::Shared): a reader sees the old or the
// new value, never a mixture. Nothing is saved: each run starts with the values below.
//
// Per-thread values (one for each thread, 0 in every new thread whatever other threads hold):
// GLO::REQUEST (the request for the next window called on this thread), GLO::RESPONSE (the
// answer of the last window that returned on this thread), GLO::VCRREQUEST (the record
// navigation asked by a form's toolbar). Only their own thread touches them.
#pragma once

#include "platform/abc/windowmanager.h"
#include "platform/rt/types.h"
#include "platform/rt/values.h"

namespace GLO {

extern rt::Shared<rt::String<20>> MES;           // "1" blank-padded at start
extern rt::Shared<rt::String<20>> ANO;           // "2024" blank-padded at start
extern rt::Shared<rt::ULONG> MES_CARGA;          // 0 at start
extern rt::Shared<rt::ULONG> ANO_CARGA;          // 0 at start
extern rt::Shared<rt::BYTE> MES_CARGA_PENDIENTE; // 1 at start
extern rt::Shared<rt::String<100>> PATH;         // blanks at start

extern rt::PerThread<rt::BYTE> REQUEST;
extern rt::PerThread<rt::BYTE> RESPONSE;
extern rt::PerThread<rt::LONG> VCRREQUEST;

}  // namespace GLO

// Requests a window can be called with (values of GLO::REQUEST; 0 is none) and the answers of a
// called window (values of GLO::RESPONSE; 0 while it runs, and counts as cancelled): the window
// manager's codes, as the thread's byte values carry them.
inline constexpr rt::BYTE REQUEST_INSERT = abc::kRequestInsert;
inline constexpr rt::BYTE REQUEST_CHANGE = abc::kRequestChange;
inline constexpr rt::BYTE REQUEST_DELETE = abc::kRequestDelete;
inline constexpr rt::BYTE REQUEST_SELECT = abc::kRequestSelect;
inline constexpr rt::BYTE REQUEST_VIEW = abc::kRequestView;

inline constexpr rt::BYTE RESPONSE_COMPLETED = abc::kResponseCompleted;
inline constexpr rt::BYTE RESPONSE_CANCELLED = abc::kResponseCancelled;
