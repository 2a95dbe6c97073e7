#include "entry/expfarmacia_export.h"

#include <memory>

#include "platform/abc/browsemanager.h"
#include "platform/abc/errormanager.h"

namespace entry {

namespace {

// The list's headings; the amount goes with a picture of its own, as the kit always had it.
const ExportColumnDefinition kDefinitions[] = {
    {"Mes Fac.", "@s2", 0},
    {"Año Fac.", "@s4", 0},
    {"Nº Receta", "@n-14", 0},
    {"Suc.", "@n3", 0},
    {"Categ.", "@s2", 0},
    {"Mat.RP", "@n10.2", 0},
    {"Diagnostico", "@s50", 0},
    {"Diagnostico2", "@s50", 0},
    {"Import Facturado", "@n$-10.2", 0},
    {"Fecha Prescripción", "@d6", 0},
    {"Fecha Venta", "@d6", 0},
    {"Cant. Remedios", "@n3", 0},
};

// The kit's rows by position. Row 8 is made from row 7, which is why it starts with "1": the kit
// looks only for its words.
std::vector<exportkit::ParameterRow> ParameterRows(const exportkit::ExportGroup& group) {
  const std::string one = "1";
  const char* rows[] = {
      "1,2,3,4,5,6,7,8,9,10,11,12,",  // the columns offered
      ";",
      "Spanish",
      "",     // no output folder
      "1",    // open the result afterwards
      "",     // no output file name
      "1",
      nullptr,  // the outputs offered (row 8)
      "All",  // no direct output: the kit's window
      " 0",
      "0",    // first row of the spreadsheet: the kit's own
      "1",    // a new workbook
      "",     // no image
      "",     // no header lines
      "",
      "13",   // the spreadsheet's auto-format
      "1",    // title colours, font and size
      "2",
      "2",
      "12",
      "0",
      nullptr,  // the group's page number (row 22)
      "",     // no XML encoding
      "0",    // a spreadsheet for Excel
  };
  std::vector<exportkit::ParameterRow> out;
  out.reserve(std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (i == 7) out.push_back({one + "EXCEL|WORD|PRT|"});
    else if (i == 21) out.push_back({std::to_string(group.NROPAGE)});
    else out.push_back({rows[i]});
  }
  return out;
}

std::unique_ptr<rt::Window> DeclareWaitWindow() {
  auto w = std::make_unique<rt::Window>(rt::WindowKind::Splash, "expfarmacia", "");
  w->SetWindowFont({"Arial", 9, false, false});
  w->SetWindowRect({0, 0, 186, 44});
  w->ImageControl("?IMAGE1", "clock.ico").At({8, 8, 28, 28});
  w->StringControl("?STRING1", "Preparando datos para Exportacion").At({42, 10, 140, 10});
  w->StringControl("?STRING2", "Aguarde un instante por Favor...").At({42, 24, 140, 10});
  return w;
}

}  // namespace

void FillExportTables(const rt::ControlState& list, const std::string& procedure, ExportTables& tables) {
  tables.group = exportkit::ExportGroup{};
  tables.group.APP11 = "brulvek";
  tables.group.PROCEDURE11 = procedure + "11";

  tables.parameters = ParameterRows(tables.group);
  tables.definitions.assign(std::begin(kDefinitions), std::end(kDefinitions));

  tables.columns.clear();
  for (std::size_t n = 1; n <= list.columns.size() && n <= tables.definitions.size(); ++n) {
    const ExportColumnDefinition& d = tables.definitions[n - 1];
    exportkit::ColumnRow c;
    c.ID = static_cast<rt::SHORT>(n);
    c.NOMBRE = d.F2N;
    c.LONGITUD = static_cast<rt::SHORT>(list.columns[n - 1].width / 2);
    c.PICT = d.F2P;
    c.TOT = d.F2T;
    tables.columns.push_back(std::move(c));
  }
  tables.title = "Recetarios B.R.U.L.Ve.K.";
}

void ExportPrescriptionList(rt::Window& browse, int list, ExportedList& rows, ExportTables& tables) {
  // The wait window holds the browse while the records are read; the browse is still the window
  // the list belongs to, so the reading shows there.
  {
    std::unique_ptr<rt::Window> wait = DeclareWaitWindow();
    wait->SetCursor(rt::Cursor::Wait);
    wait->Open();
    browse.SetCursor(rt::Cursor::Wait);
    browse.Display(list);
    // Its first Accept puts it on the screen: its OpenWindow is waiting already.
    rt::Event opened;
    wait->Accept(opened);

    rows.LoadWhole();

    wait->Close();
    browse.SetCursor(rt::Cursor::Normal);
  }

  FillExportTables(browse.Control(list), abc::GlobalErrorManager().CurrentProcedure(), tables);
  rows.Reorder([&](std::vector<abc::BrowseRow>& queue) {
    exportkit::Exportar(tables.columns, queue, tables.parameters, kExportLandscape, tables.title, tables.group);
  });
}

}  // namespace entry
