/*
 * Lays out the monthly listing on a report that is not open yet: each band is filled by a helper
 * that DeclareListingReport calls after setting font and body. The helpers store bindings rather
 * than values, so the controls show what the record buffers and the caller's month and year hold
 * while pages are printed. One set of column constants keeps headings, lines and amounts under
 * each other. The break on the prescription drives the totals: one restarts at it, two take one
 * entry per group, and the month's amount ignores it.
 */
#include "listing/listing_report.h"

#include "dictionary/binding.h"
#include "listing/numerar_paginas.h"
#include "platform/rt/codepage.h"

namespace listing {

namespace {

using abc::ReportControl;
using abc::ReportPlace;
using dictionary::BindDigitsField;
using dictionary::BindField;
using dictionary::FileId;

constexpr int kBodyWidth = 6938;
constexpr int kRow = 180;  // height of a row of text of the report's font

constexpr char kAmount[] = "@n$-15.2";

// The first `n` characters of a text the listing was given.
rt::Binding FirstOf(const std::string* text, std::size_t n) {
  // The lambda keeps the pointer, not a copy, so the text is read when the control is printed and
  // must still exist then. The cut counts UTF-8 characters: the first 4 of "2024" are the whole
  // year. The setter answers false because the report has nothing to write back.
  return rt::BindFunctions([text, n] { return rt::Value::Text(std::string(rt::Utf8Prefix(*text, n))); },
                           [](const rt::Value&, std::string&) { return false; });
}

void DeclarePageHeader(abc::Report& r, const ListingVariables& vars) {
  abc::ReportBand& h = r.PageHeader({1000, 1000, 6927, 1417});
  h.name = "HEADER1";
  h.Add(ReportControl::Text({0, 150, 6927, 260}, "Listado de Facturación de Recetarios ").Size(11).Bold().Underlined().Center());
  h.Add(ReportControl::Text({0, 800, 850, kRow}, "Mes a Facturar:"));
  h.Add(ReportControl::Value({850, 800, 300, kRow}, FirstOf(vars.mes, 2), "@s2"));
  h.Add(ReportControl::Text({1600, 800, 850, kRow}, "Año a Facturar:"));
  h.Add(ReportControl::Value({2450, 800, 500, kRow}, FirstOf(vars.ano, 4), "@s4"));
}

// The columns of the medicine lines, shared by the headings and the detail.
struct Column {
  int x, width;
  bool right;
};
// The columns leave gaps: this one ends at 1000 and the next starts at 1150. The last ends at 5200
// + 1300 = 6500, inside the body's 6938.
constexpr Column kTroquel{0, 1000, true};
constexpr Column kCodBarra{1150, 1150, true};
constexpr Column kPrecioU{2600, 1200, true};
constexpr Column kCantidad{4100, 700, true};
constexpr Column kPrecio{5200, 1300, true};

// Overwrites whatever place the control came with, which is why callers pass an empty one.
ReportControl At(const Column& c, int y, ReportControl control) {
  control.place = {c.x, y, c.width, kRow};
  if (c.right) control.Right();
  return control;
}

void DeclareGroup(abc::Report& r) {
  // Number first, then branch: number 500 in branches 1 and 2 makes two groups. The lines of a
  // prescription must arrive together, or it would break into several groups.
  r.AddBreak(kBreak, {BindField(FileId::Cabecera, "N_RECETA"), BindField(FileId::Cabecera, "REGIO")});

  abc::ReportBand& g = r.GroupHeader(kBreak, 615);
  g.name = "GROUPHEADER1";
  g.Add(ReportControl::Line({0, 20, kBodyWidth, 0}));
  constexpr int y = 60;
  g.Add(ReportControl::Text({0, y, 500, kRow}, "Sucursal:"));
  g.Add(ReportControl::Value({520, y, 220, kRow}, BindField(FileId::Cabecera, "REGIO"), "@n3"));
  g.Add(ReportControl::Text({780, y, 590, kRow}, "Nº Receta:"));
  g.Add(ReportControl::Value({1390, y, 880, kRow}, BindField(FileId::Cabecera, "N_RECETA"), "@n14"));
  g.Add(ReportControl::Text({2300, y, 730, kRow}, "Matric. Profe.:"));
  g.Add(ReportControl::Value({3050, y, 620, kRow}, BindField(FileId::Cabecera, "MATRI"), "@n10.2"));
  g.Add(ReportControl::Text({3700, y, 970, kRow}, "Fecha de Prescrip:"));
  g.Add(ReportControl::Value({4690, y, 600, kRow}, BindDigitsField(FileId::Cabecera, "FECHA_PRESCRIPCION"), "@d6"));
  g.Add(ReportControl::Text({5330, y, 850, kRow}, "Fecha de Venta:"));
  g.Add(ReportControl::Value({6200, y, 620, kRow}, BindDigitsField(FileId::Cabecera, "FECHA_VENTA"), "@d6"));
  g.Add(ReportControl::Line({0, 270, kBodyWidth, 0}));
  constexpr int headings = 320;
  g.Add(At(kTroquel, headings, ReportControl::Text({}, "Troquel")));
  g.Add(At(kCodBarra, headings, ReportControl::Text({}, "Cod. Barra")));
  g.Add(At(kPrecioU, headings, ReportControl::Text({}, "Precio U.")));
  g.Add(At(kCantidad, headings, ReportControl::Text({}, "Cantidad")));
  g.Add(At(kPrecio, headings, ReportControl::Text({}, "Precio a Fact.")));
  g.Add(ReportControl::Line({0, 560, kBodyWidth, 0}));

  abc::ReportBand& f = r.GroupFooter(kBreak, 313);
  f.name = "GROUPFOOTER1";
  f.Add(ReportControl::Text({3800, 60, 1300, kRow}, "Total Receta:").Bold());
  // Naming kBreak here restarts the sum with each prescription: lines of 100 and 50 print 150 and
  // a following prescription of 30 prints 30, while the page footer's sum of the same field goes
  // on to 180.
  f.Add(At(kPrecio, 60, ReportControl::Sum({}, BindField(FileId::Detalle, "PRECIO_PRODUCTO"), kAmount, kBreak))
            .Named(kPrescriptionTotal)
            .Bold());
  f.Add(ReportControl::Box({0, 20, kBodyWidth, 270}));
}

void DeclareDetail(abc::Report& r) {
  abc::ReportBand& d = r.AddDetail(kDetailBand, 302);
  constexpr int y = 50;
  d.Add(At(kTroquel, y, ReportControl::Value({}, BindField(FileId::Detalle, "TROQUEL"), "@n13")));
  d.Add(At(kCodBarra, y, ReportControl::Value({}, BindField(FileId::Detalle, "COD_BARRA"), "@n15")));
  d.Add(At(kPrecioU, y, ReportControl::Value({}, BindField(FileId::Detalle, "PRECIO_U"), kAmount)));
  d.Add(At(kCantidad, y, ReportControl::Value({}, BindField(FileId::Detalle, "CANTIDAD"), "@n6")));
  d.Add(At(kPrecio, y, ReportControl::Value({}, BindField(FileId::Detalle, "PRECIO_PRODUCTO"), kAmount)));
  d.Add(ReportControl::Line({0, 285, kBodyWidth, 0}));
}

void DeclarePageFooter(abc::Report& r) {
  abc::ReportBand& f = r.PageFooter({1000, 9000, 6917, 1031});
  f.name = "FOOTER1";
  f.Add(ReportControl::Text({3800, 30, 1300, kRow}, "Monto Total:").Bold());
  f.Add(At(kPrecio, 30, ReportControl::Sum({}, BindField(FileId::Detalle, "PRECIO_PRODUCTO"), kAmount))
            .Named(kMonthAmount)
            .Bold());
  f.Add(ReportControl::Text({0, 250, 6917, kRow},
                            "* El Monto NO es el valor a Facturar al B.R.U.L.Ve.K. es el 100% del costo de los medicamentos")
            .Bold()
            .Underlined());
  f.Add(ReportControl::Text({0, 470, 1600, kRow}, "Cant. Recetas Presentación:").Bold());
  // The empty argument means no restart, and kBreak makes it count groups instead of lines: two
  // prescriptions with 3 and 2 lines count as 2.
  f.Add(ReportControl::Count({1650, 470, 600, kRow}, "@n7", {}, kBreak).Named(kPrescriptionCount).Bold());
  f.Add(ReportControl::Text({3400, 470, 1500, kRow}, "Monto Total Presentación: ").Bold());
  // Counted once for each prescription, when its group starts: a prescription's amount stands
  // once in the month however many lines it has.
  f.Add(At(kPrecio, 470, ReportControl::Sum({}, BindField(FileId::Cabecera, "IMPORT_TOTAL"), kAmount, {}, kBreak))
            .Named(kPresentedAmount)
            .Bold());
  f.Add(ReportControl::Line({0, 720, 6917, 0}));
  constexpr int y = 790;
  f.Add(ReportControl::Text({0, y, 2400, 150}, "Fecha del Reporte:").Named(kStartStampControl).Face("Courier New").Size(7));
  f.Add(ReportControl::Text({2500, y, 2000, 150}, "DatoEmpresa").Named(kCompanyControl).Face("Courier New").Size(7).Center());
  // The marker is printed as it stands. NumerarPaginas later searches the finished page file for
  // these exact bytes, so a different text here would leave the page without its number.
  f.Add(ReportControl::Text({5600, y, 1317, 150}, kPageMarker).Named(kPageNumberControl).Face("Courier New").Size(7));
}

}  // namespace

void DeclareListingReport(abc::Report& report, const ListingVariables& vars) {
  report.SetFont({"Arial", 8, false, false, false});
  // The body starts at 2417 because the page header ends there (1000 + 1417); a change of the
  // header's height has to be carried over.
  report.SetBody({1000, 2417, kBodyWidth, 6594});
  DeclarePageHeader(report, vars);
  DeclareGroup(report);
  DeclareDetail(report);
  DeclarePageFooter(report);
}

}  // namespace listing
