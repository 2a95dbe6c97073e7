// Views: the listing's lines joined to their prescriptions, filtered by the month bound as
// glo:mes / glo:ano, forwards and backwards, with ranges and repositioning.
#include <gtest/gtest.h>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "driver_test_support.h"
#include "listing_files.h"
#include "platform/driver/view.h"
#include "platform/rt/bind.h"

namespace {

using dictionary::MedicineLineRecord;
using dictionary::PrescriptionRecord;
using driver::File;
using driver::View;

class DriverView : public drivertest::ListingFiles {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ListingFiles::SetUp());
    // Prescriptions: CONTROL, N_RECETA, month.
    AddPrescription(1, 300, "3");
    AddPrescription(2, 100, "3");
    AddPrescription(3, 200, "4");
    // Lines: CONTROL, N_RECETA (the line's own copy), troquel.
    AddLine(1, 300, 11);
    AddLine(2, 100, 21);
    AddLine(2, 100, 22);
    AddLine(3, 200, 31);
    AddLine(9, 150, 91);  // its prescription is missing
    AddLine(1, 300, 12);

    mes = "3";
    ano = "2024";
    cabDecl = &dictionary::CabeceraDecl();
    detDecl = &dictionary::DetalleDecl();
  }

  // The listing's view: Detalle by POR_NUMERO, joined to Cabecera on CONTROL, month filter.
  void SetUpListing(View& v) {
    v.SetOrder(detDecl->keyNumber("POR_NUMERO"));
    ASSERT_TRUE(v.Join(cab, cabDecl->keyNumber("Por_Control"),
                       {{detDecl->fieldNumber("CONTROL"), cabDecl->fieldNumber("CONTROL")}}));
    ASSERT_TRUE(v.SetFilter("glo:mes = exp:mes and glo:ano = exp:ano"));
    ASSERT_TRUE(v.Open()) << v.status().fileText;
  }

  std::vector<unsigned> Troquels(View& v, bool forward) {
    std::vector<unsigned> out;
    while (forward ? v.Next() : v.Previous()) {
      EXPECT_EQ(+p.CONTROL, +l.CONTROL) << "the prescription buffer holds the line's prescription";
      out.push_back(+l.TROQUEL);
    }
    EXPECT_EQ(v.errorCode(), driver::kEndOfFile) << v.status().fileText;
    return out;
  }

  const driver::FileDecl* cabDecl = nullptr;
  const driver::FileDecl* detDecl = nullptr;
};

TEST_F(DriverView, JoinAndMonthFilterInKeyOrderBothWays) {
  View v(det);
  SetUpListing(v);
  // Month 3: prescriptions 100 (lines 21, 22) and 300 (11, 12), in N_RECETA order; the line of
  // the missing prescription and the month-4 prescription's line are left out.
  EXPECT_EQ(Troquels(v, true), (std::vector<unsigned>{21, 22, 11, 12}));
  ASSERT_TRUE(v.SetToStart());
  EXPECT_EQ(Troquels(v, false), (std::vector<unsigned>{12, 11, 22, 21}));

  ASSERT_TRUE(v.First());
  EXPECT_EQ(+l.TROQUEL, 21u);
  ASSERT_TRUE(v.Last());
  EXPECT_EQ(+l.TROQUEL, 12u);
}

TEST_F(DriverView, TheBoundMonthIsReadAgainForEveryRecord) {
  View v(det);
  SetUpListing(v);
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 21u);
  mes = "4";  // another window changes the month meanwhile
  std::vector<unsigned> rest;
  while (v.Next()) rest.push_back(+l.TROQUEL);
  EXPECT_EQ(rest, (std::vector<unsigned>{31}));
  mes = "0";
  EXPECT_FALSE(v.First());
  EXPECT_EQ(v.errorCode(), driver::kEndOfFile);
}

TEST_F(DriverView, RepositionOnARecord) {
  View v(det);
  SetUpListing(v);
  ASSERT_TRUE(v.Next());
  ASSERT_TRUE(v.Next());
  const driver::Position at = v.position();  // troquel 22
  ASSERT_TRUE(v.Next());
  ASSERT_TRUE(v.SetToRecord(at));
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 22u);
  ASSERT_TRUE(v.SetToRecord(at));
  ASSERT_TRUE(v.Previous());
  EXPECT_EQ(+l.TROQUEL, 22u);
  ASSERT_TRUE(v.Previous());
  EXPECT_EQ(+l.TROQUEL, 21u);
}

TEST_F(DriverView, ARangeOnTheLinkingFieldReadsOnePrescriptionsLines) {
  View v(det);
  v.SetOrder(detDecl->keyNumber("Por_Control"));
  v.SetRange(1);
  ASSERT_TRUE(v.Open());
  l.CONTROL = 2;
  ASSERT_TRUE(v.SetToStart());  // takes the range value from the buffer
  std::vector<unsigned> lines;
  while (v.Next()) lines.push_back(+l.TROQUEL);
  EXPECT_EQ(lines, (std::vector<unsigned>{21, 22}));
  l.CONTROL = 1;
  ASSERT_TRUE(v.SetToStart());
  lines.clear();
  while (v.Previous()) lines.push_back(+l.TROQUEL);
  EXPECT_EQ(lines, (std::vector<unsigned>{12, 11}));
}

TEST_F(DriverView, FiltersThatCannotWorkAreReported) {
  View v(det);
  EXPECT_FALSE(v.SetFilter("glo:mes = "));
  EXPECT_EQ(v.errorCode(), driver::kFileSystemError);
  ASSERT_TRUE(v.SetFilter("nobody:knows = 1"));
  EXPECT_FALSE(v.Open());
  EXPECT_NE(v.status().fileText.find("nobody:knows"), std::string::npos);
  cab.Close();
  View w(cab);
  EXPECT_FALSE(w.Open());
  EXPECT_EQ(w.errorCode(), driver::kFileNotOpen);
}

}  // namespace
