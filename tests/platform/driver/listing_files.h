// A prescription file and a medicine-line file in a temporary folder, with the month bound as
// glo:mes and glo:ano: the files the listing's view reads, for the view tests.
#pragma once

#include <gtest/gtest.h>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"
#include "platform/rt/bind.h"

namespace drivertest {

class ListingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateAndOpen(cab));
    ASSERT_TRUE(CreateAndOpen(det));
    bind.BindString("glo:mes", mes);
    bind.BindString("glo:ano", ano);
  }

  // A prescription of branch 1, `month` of 2024.
  void AddPrescription(int control, int receta, const char* month) {
    p = {};
    p.CONTROL = control;
    p.N_RECETA = receta;
    p.REGIO = 1;
    p.MES = month;
    p.ANO = "2024";
    ASSERT_TRUE(cab.Add()) << cab.fileErrorText();
  }
  // A line of branch 1 stamped 3/2024 (the views here judge the month by the prescription's).
  void AddLine(int control, int receta, unsigned troquel) {
    l = {};
    l.CONTROL = control;
    l.N_RECETA = receta;
    l.REGIO = 1;
    l.TROQUEL = troquel;
    l.MES = "3";
    l.ANO = "2024";
    ASSERT_TRUE(det.Add()) << det.fileErrorText();
  }

  TempFolder folder;
  dictionary::PrescriptionRecord p{};
  dictionary::MedicineLineRecord l{};
  driver::File cab{dictionary::CabeceraDecl(), &p};
  driver::File det{dictionary::DetalleDecl(), &l};
  rt::BindScope bind;
  rt::String<20> mes, ano;
};

}  // namespace drivertest
