// Shared pieces of the prescription-entry tests: the browse on a thread of its own, the clerk's
// usual moves through the prescription and medicine-line forms, and looks at the two data files
// from threads of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_test_support.h"
#include "app/globals.h"
#include "dictionary/managers.h"
#include "entry/expfarmacia.h"
#include "platform/abc/filemanager.h"

namespace prescription_test {

using view::scripted::WindowDriver;

struct StoredPrescription {
  long control = 0;
  long number = 0;
  int branch = 0;
  std::string month, year;  // without trailing blanks
  long long cents = 0;      // IMPORT_FACTURADO
  int lines = 0;            // CANTIDAD_REMEDIOS
  int pharmacy = 0;
  double doctor = 0;
};

struct StoredLine {
  long control = 0;
  long number = 0;
  int branch = 0;
  unsigned long troquel = 0;
  double price = 0;  // PRECIO_PRODUCTO
};

struct NewLine {
  const char* troquel;
  const char* quantity;
  const char* unitPrice;
};

class PrescriptionTest : public frame_test::FrameTest {
 protected:
  PrescriptionTest() {
    GLO::MES_CARGA.Set(0);
    GLO::ANO_CARGA.Set(0);
    GLO::MES_CARGA_PENDIENTE.Set(1);
  }

  int StartBrowse() { return Start([] { entry::expfarmacia(); }); }
  WindowDriver Browse() { return ui_.WaitProcedure("expfarmacia"); }
  WindowDriver Form() { return ui_.WaitProcedure("expfarmacia:Ficha1"); }
  WindowDriver LineForm() { return ui_.WaitProcedure("Id_farmacia:Ficha1"); }

  // The open windows of `procedure` once there are `count` of them (bounded by the presenter's
  // timeout; fewer when they never came).
  std::vector<WindowDriver> WaitWindows(const std::string& procedure, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + ui_.Timeout();
    std::vector<WindowDriver> found;
    do {
      found.clear();
      for (const auto& w : ui_.OpenWindows())
        if (w.Procedure() == procedure) found.push_back(w);
      if (found.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return found;
  }

  static void SetEntryMonth(unsigned month, unsigned year) {
    GLO::MES_CARGA.Set(month);
    GLO::ANO_CARGA.Set(year);
  }

  // The header fields a clerk types, number and branch first.
  static void FillHeader(WindowDriver& form, const char* branch, const char* number,
                         const char* prescribed = "12/03/2024", const char* sold = "12/03/2024") {
    form.Enter("?EXP:REGIO", branch)
        .Enter("?EXP:N_RECETA", number)
        .Enter("?EXP:N_BENEF", "A")
        .Enter("?EXP:FECHA_PRESCRIPCION", prescribed)
        .Enter("?EXP:MATRI", "1234.5")
        .Enter("?EXP:DIAGNOSTICO", "Gripe")
        .Enter("?EXP:FECHA_VENTA", sold);
  }

  // "&Agregar" in the prescription form, the line typed, "Aceptar".
  void AddLine(WindowDriver& form, const NewLine& line) {
    form.Press("?INSERT");
    WindowDriver l = LineForm();
    l.Enter("?ID_:TROQUEL", line.troquel).Enter("?ID_:CANTIDAD", line.quantity).Enter("?ID_:PRECIO_U", line.unitPrice);
    l.Press("?OK");
  }

  // A whole new prescription through the browse's "&Agregar" (the entry month already set).
  void EnterPrescription(WindowDriver& browse, const char* branch, const char* number, const std::vector<NewLine>& lines) {
    browse.Press("?INSERT:7");
    WindowDriver form = Form();
    FillHeader(form, branch, number);
    for (const NewLine& l : lines) AddLine(form, l);
    form.Press("?OK");
    form.WaitClosed();
  }

  // ---- The data files, read and written by threads of their own.
  std::vector<StoredPrescription> Prescriptions() {
    std::vector<StoredPrescription> out;
    Run([&] {
      auto& fm = dictionary::Access_Cabecera();
      fm.Open();
      auto& f = dictionary::Cabecera();
      f.SetOrder(dictionary::CabeceraDecl().keyNumber("Por_Control"));
      auto& e = dictionary::EXP;
      while (fm.TryNext() == abc::kLevelDone) {
        StoredPrescription p;
        p.control = e.CONTROL;
        p.number = e.N_RECETA;
        p.branch = e.REGIO;
        p.month = Trim(e.MES.str());
        p.year = Trim(e.ANO.str());
        p.cents = e.IMPORT_FACTURADO.hundredths();
        p.lines = e.CANTIDAD_REMEDIOS;
        p.pharmacy = e.FARMACIA;
        p.doctor = e.MATRI;
        out.push_back(p);
      }
      fm.Close();
    });
    return out;
  }

  std::vector<StoredLine> Lines() {
    std::vector<StoredLine> out;
    Run([&] {
      auto& fm = dictionary::Access_Detalle();
      fm.Open();
      dictionary::Detalle().SetOrder(dictionary::DetalleDecl().keyNumber("Por_Control"));
      auto& d = dictionary::ID_;
      while (fm.TryNext() == abc::kLevelDone) {
        StoredLine l;
        l.control = d.CONTROL;
        l.number = d.N_RECETA;
        l.branch = d.REGIO;
        l.troquel = d.TROQUEL;
        l.price = d.PRECIO_PRODUCTO;
        out.push_back(l);
      }
      fm.Close();
    });
    return out;
  }

  // A stored prescription with `lines` lines of 10.00 each, written as the forms would.
  void StorePrescription(long number, int branch, double doctor, int lines, const char* diagnosis = "") {
    Run([&] {
      auto& rm = dictionary::Relate_Cabecera();
      rm.Open();
      auto& e = dictionary::EXP;
      ASSERT_EQ(dictionary::Access_Cabecera().NewRecord(), abc::kLevelDone);
      e.N_RECETA = static_cast<rt::LONG>(number);
      e.REGIO = static_cast<rt::BYTE>(branch);
      e.MATRI = doctor;
      e.MES = "3";
      e.ANO = "2024";
      e.DIAGNOSTICO = diagnosis;
      e.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(lines);
      e.IMPORT_FACTURADO.setHundredths(1000LL * lines);
      ASSERT_EQ(rm.AddRecord(), abc::kLevelDone);
      auto& d = dictionary::ID_;
      for (int i = 1; i <= lines; ++i) {
        d.clear();
        d.CONTROL = e.CONTROL;
        d.N_RECETA = e.N_RECETA;
        d.REGIO = e.REGIO;
        d.TROQUEL = static_cast<rt::ULONG>(1000 + i);
        d.CANTIDAD = 1;
        d.PRECIO_U = 10;
        d.PRECIO_PRODUCTO = 10;
        ASSERT_EQ(dictionary::Access_Detalle().AddRecord(true), abc::kLevelDone);
      }
      rm.Close();
    });
  }

  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

}  // namespace prescription_test
