// The listing of a billing month: every medicine line of the month, grouped by prescription,
// with a total per prescription and the month's running totals at the foot of every page,
// numbered "Pagina i de n", shown in a print preview from which it can be printed.
//
// listXmes: the window "Listado de Carga de Recetarios" of the menu item "&Listados de Carga ",
// started on a thread of its own. Its two spin boxes edit GLO::MES and GLO::ANO in place (they
// open showing what those hold now); "&Aceptar" runs listado and waits for it, the window
// staying open for another listing; "&Cancelar" closes it.
//
// listado: the report, on the process frame (app/process_procedure.h) with its progress window
// "Progreso...". It reads Detalle in the order of POR_NUMERO joined to each line's prescription
// in Cabecera (CONTROL), only the lines whose prescription is of the month taken from GLO::MES
// and GLO::ANO when it starts (a change made meanwhile in another window does not change a
// running listing), and prints them into report pages. What a page holds:
//  - header: "Listado de Facturación de Recetarios ", "Mes a Facturar:" and "Año a Facturar:"
//    with the listing's month and year;
//  - a group per prescription, in ascending number and then branch: two prescriptions that
//    share a number in two branches are two groups. Its header holds the branch, number,
//    doctor's registration and the two dates, then the column headings; a line per medicine
//    (troquel, barcode, unit price, quantity, price); its footer "Total Receta:" with the sum of
//    the prescription's prices;
//  - footer: "Monto Total:" with the prices of every line so far, "Cant. Recetas Presentación:"
//    with the prescriptions so far and "Monto Total Presentación: " with the sum of their
//    IMPORT_TOTAL (each prescription counted once however many lines it has), the note on the
//    amount, the date and time the listing started (the same on every page) and the page
//    number.
// When the month has no line the process frame's "No Records" notice is shown and nothing else;
// a Cancel in the progress window shows nothing; otherwise the pages are numbered
// (listing/numerar_paginas.h) and shown in the preview, whose place is kept under
// "_PreviewWindow_" in the INI file. Leaving the preview without printing discards the pages.
// listado leaves the process frame's answer (completed or cancelled) in the thread's
// GLO::RESPONSE.
//
// Both run on the calling thread, which must have its dictionary (every rt thread has).
#pragma once

namespace listing {

void listXmes();
void listado();

}  // namespace listing
