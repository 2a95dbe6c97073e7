// One clerk's working day at the prescription browse: the entry month asked once, prescriptions
// entered with their lines, found again, changed and deleted.
#include <gtest/gtest.h>

#include "entry/prescription_test_support.h"
#include "platform/rt/keys.h"

namespace {

using prescription_test::NewLine;
using prescription_test::PrescriptionTest;
using view::scripted::WindowDriver;

TEST_F(PrescriptionTest, AWorkingDay) {
  AddPharmacy(1, "Uno");
  AddPharmacy(3, "Tres");
  GLO::MES.Set(rt::String<20>("5"));
  const int t = StartBrowse();
  WindowDriver browse = Browse();
  EXPECT_EQ(browse.Caption(), "Carga de Recetarios de Farmacia B.R.U.L.Ve.K.");
  EXPECT_EQ(GLO::MES.Get().str(), rt::String<20>("0").str());
  EXPECT_EQ(GLO::ANO.Get().str(), rt::String<20>("0").str());
  EXPECT_TRUE(browse.Rows("?BROWSE:6").empty());
  EXPECT_TRUE(browse.Disabled("?CHANGE:7"));
  EXPECT_TRUE(browse.Disabled("?DELETE:7"));
  EXPECT_FALSE(browse.Disabled("?EVOEXPORTAR"));
  EXPECT_TRUE(browse.Hidden("?SELECT:4"));

  // The first "&Agregar" asks the entry month, then opens the form.
  browse.Press("?INSERT:7");
  WindowDriver month = ui_.WaitProcedure("cargames");
  month.Enter("?GLO:MES_CARGA", "3").Enter("?GLO:ANO_CARGA", "2024").Press("?OKBUTTON");
  WindowDriver form = Form();
  EXPECT_EQ(form.Caption(), "Agregando un Registro  (New)");
  EXPECT_EQ(form.Text("?EXP:MES"), "3");
  EXPECT_EQ(form.Text("?EXP:ANO"), "2024");
  EXPECT_EQ(form.Focused(), "?EXP:REGIO");
  EXPECT_EQ(GLO::MES_CARGA_PENDIENTE.Get(), 1);
  FillHeader(form, "1", "100");
  AddLine(form, {"111", "3", "0.15"});  // 0.44999999999999996 as a double: 0.45, never 0.44
  EXPECT_EQ(form.Text("?EXP:IMPORT_FACTURADO"), "0.45");
  EXPECT_TRUE(form.Disabled("?EXP:REGIO"));
  EXPECT_TRUE(form.Disabled("?EXP:N_RECETA"));
  AddLine(form, {"222", "1", "40.50"});
  EXPECT_EQ(form.Text("?EXP:IMPORT_FACTURADO"), "40.95");
  EXPECT_EQ(form.Rows("?LIST").size(), 2u);
  form.Press("?OK");
  form.WaitClosed();

  auto stored = Prescriptions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].cents, 4095);
  EXPECT_EQ(stored[0].lines, 2);
  EXPECT_EQ(stored[0].pharmacy, 3);
  EXPECT_EQ(stored[0].month, "3");
  EXPECT_EQ(stored[0].year, "2024");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.control, stored[0].control);
    EXPECT_EQ(l.number, 100);
    EXPECT_EQ(l.branch, 1);
  }
  ASSERT_EQ(browse.Rows("?BROWSE:6").size(), 1u);
  EXPECT_EQ(browse.Rows("?LIST").size(), 2u);

  // A later "&Agregar" opens the form at once.
  EnterPrescription(browse, "2", "100", {{"111", "1", "5"}});
  EXPECT_EQ(ui_.MessagesShown().size(), 0u);
  ASSERT_EQ(Prescriptions().size(), 2u);

  // Highlighting the other prescription refills the line list with its lines only.
  browse.SelectRow("?BROWSE:6", 1);
  EXPECT_EQ(browse.Rows("?LIST").size(), 2u);
  browse.SelectRow("?BROWSE:6", 2);
  EXPECT_EQ(browse.Rows("?LIST").size(), 1u);

  // A change shows the control number and writes the change.
  browse.SelectRow("?BROWSE:6", 1).Press("?CHANGE:7");
  form = Form();
  EXPECT_EQ(form.Caption(), "Cambiando un Registro  (" + std::to_string(stored[0].control) + ")");
  form.Enter("?EXP:DIAGNOSTICO", "Angina").Press("?OK");
  form.WaitClosed();

  // A delete asks "Confirm Delete" and takes the prescription with its lines only.
  browse.SelectRow("?BROWSE:6", 1).Press("?DELETE:7");
  Answer("Confirm Delete", rt::Button::Yes);
  EXPECT_EQ(Prescriptions().size(), 1u);
  lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].branch, 2);

  browse.Press("?CLOSE");
  ui_.WaitThreadEnd(t);
}

}  // namespace
