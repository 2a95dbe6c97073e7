// Views whose join comes with the primary's reads: every record read is exactly what looking up
// each line's prescription on its own gives, in every order, direction and read-ahead setting; a
// prescription changed during the reading shows; the prescription's file stands on the record
// joined, so that it can be changed; among equal link values the first in key order is joined.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
using driver::Position;
using driver::View;

class JoinAhead : public drivertest::ListingFiles {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ListingFiles::SetUp());
    // Prescriptions (CONTROL, N_RECETA, month); the lines (CONTROL, N_RECETA, troquel) of a
    // prescription are not added together, so key order and record order differ.
    const struct {
      int control, receta;
      const char* mes;
    } prescriptions[] = {{1, 300, "3"}, {2, 100, "3"}, {3, 200, "4"}, {4, 250, "3"}, {5, 50, "3"}};
    for (const auto& x : prescriptions) AddPrescription(x.control, x.receta, x.mes);
    const struct {
      int control, receta;
      unsigned troquel;
    } lines[] = {{1, 300, 11}, {2, 100, 21}, {4, 250, 41}, {2, 100, 22}, {3, 200, 31},
                 {9, 150, 91}, {1, 300, 12}, {5, 50, 51},  {0, 0, 1},   {4, 250, 42}};
    for (const auto& x : lines) AddLine(x.control, x.receta, x.troquel);
    mes = "3";
  }

  int CabKey(const char* name) const { return dictionary::CabeceraDecl().keyNumber(name); }
  int DetKey(const char* name) const { return dictionary::DetalleDecl().keyNumber(name); }
  int CabField(const char* name) const { return dictionary::CabeceraDecl().fieldNumber(name); }
  int DetField(const char* name) const { return dictionary::DetalleDecl().fieldNumber(name); }

  void OpenListing(View& v, int order) {
    v.SetOrder(order);
    ASSERT_TRUE(v.Join(cab, CabKey("Por_Control"), {{DetField("CONTROL"), CabField("CONTROL")}}));
    ASSERT_TRUE(v.SetFilter("glo:mes = exp:mes"));
    ASSERT_TRUE(v.Open()) << v.status().fileText;
  }

  // What the view must give: each line of Detalle in `order`, with its prescription looked up on
  // its own through other instances, kept when the prescription exists and is of the month.
  struct Pair {
    Position line, prescription;
    unsigned troquel;
    int receta;
    bool operator==(const Pair&) const = default;
  };
  std::vector<Pair> Expected(int order, bool forward) {
    MedicineLineRecord l2{};
    PrescriptionRecord p2{};
    File det2{dictionary::DetalleDecl(), &l2};
    File cab2{dictionary::CabeceraDecl(), &p2};
    EXPECT_TRUE(det2.Open());
    EXPECT_TRUE(cab2.Open());
    det2.SetOrder(order);
    std::vector<Pair> out;
    while (forward ? det2.Next() : det2.Previous()) {
      p2.CONTROL = +l2.CONTROL;
      if (!cab2.GetByKey(CabKey("Por_Control"))) continue;
      if (std::string(p2.MES.view()) != std::string(mes.view())) continue;
      out.push_back({det2.position(), cab2.position(), +l2.TROQUEL, +p2.N_RECETA});
    }
    return out;
  }
  std::vector<Pair> Read(View& v, bool forward) {
    std::vector<Pair> out;
    while (forward ? v.Next() : v.Previous()) {
      EXPECT_EQ(+p.CONTROL, +l.CONTROL);
      out.push_back({det.position(), cab.position(), +l.TROQUEL, +p.N_RECETA});
    }
    EXPECT_EQ(v.errorCode(), driver::kEndOfFile) << v.status().fileText;
    return out;
  }

};

TEST_F(JoinAhead, ReadsExactlyWhatALookupOfEachLineGives) {
  const struct {
    const char* order;  // nullptr: record order
    const char* quickScan;
  } cases[] = {{"POR_NUMERO", "QUICKSCAN=on"}, {"POR_NUMERO", "QUICKSCAN=off"},
               {"Por_Control", "QUICKSCAN=on"}, {nullptr, "QUICKSCAN=on"}, {nullptr, "QUICKSCAN=off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order ? c.order : "record order") + " " + c.quickScan);
    const int order = c.order ? DetKey(c.order) : 0;
    det.Send(c.quickScan);
    cab.Send(c.quickScan);
    View v(det);
    OpenListing(v, order);
    const std::vector<Pair> forward = Expected(order, true);
    EXPECT_EQ(forward.size(), 7u);
    EXPECT_EQ(Read(v, true), forward);
    ASSERT_TRUE(v.SetToStart());
    EXPECT_EQ(Read(v, false), Expected(order, false));
    // From the middle, both ways, as a browse page does.
    ASSERT_TRUE(v.SetToRecord(forward[3].line));
    ASSERT_TRUE(v.Next());
    EXPECT_EQ(det.position(), forward[3].line);
    EXPECT_EQ(cab.position(), forward[3].prescription);
    ASSERT_TRUE(v.Previous());
    EXPECT_EQ(det.position(), forward[2].line);
    EXPECT_EQ(cab.position(), forward[2].prescription);
  }
}

TEST_F(JoinAhead, APrescriptionChangedDuringTheReadingShows) {
  det.Send("QUICKSCAN=on");
  View v(det);
  OpenListing(v, DetKey("POR_NUMERO"));
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 51u);  // N_RECETA 50
  // Through the view's own prescription instance: 100 leaves the month, 200 joins it.
  for (const auto& [control, month] : {std::pair{2, "4"}, std::pair{3, "3"}}) {
    p.CONTROL = control;
    ASSERT_TRUE(cab.GetByKey(CabKey("Por_Control")));
    p.MES = month;
    ASSERT_TRUE(cab.Change()) << cab.fileErrorText();
  }
  std::vector<unsigned> rest;
  while (v.Next()) rest.push_back(+l.TROQUEL);
  EXPECT_EQ(rest, (std::vector<unsigned>{31, 41, 42, 11, 12}));

  // Through another thread's connection, between two reads of a view that reads no page ahead.
  det.Send("QUICKSCAN=off");
  ASSERT_TRUE(v.SetToStart());
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 51u);
  std::thread other([&] {
    PrescriptionRecord q{};
    File cab3{dictionary::CabeceraDecl(), &q};
    ASSERT_TRUE(cab3.Open());
    q.CONTROL = 4;  // N_RECETA 250 leaves the month
    ASSERT_TRUE(cab3.GetByKey(CabKey("Por_Control")));
    q.MES = "4";
    ASSERT_TRUE(cab3.Change()) << cab3.fileErrorText();
  });
  other.join();
  rest.clear();
  while (v.Next()) rest.push_back(+l.TROQUEL);
  EXPECT_EQ(rest, (std::vector<unsigned>{31, 11, 12}));
}

TEST_F(JoinAhead, ThePrescriptionFileStandsOnTheJoinedRecord) {
  det.Send("QUICKSCAN=on");
  View v(det);
  OpenListing(v, DetKey("POR_NUMERO"));
  ASSERT_TRUE(v.Next());
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 21u);
  EXPECT_EQ(cab.order(), CabKey("Por_Control"));
  EXPECT_EQ(cab.range(), 1);
  // The record read is the one a change goes to, and nothing else is in its range.
  ASSERT_TRUE(p.IMPORT_TOTAL.setHundredths(1250));
  ASSERT_TRUE(cab.Change()) << cab.fileErrorText();
  EXPECT_FALSE(cab.Next());
  EXPECT_EQ(cab.errorCode(), driver::kEndOfFile);
  PrescriptionRecord q{};
  File cab2{dictionary::CabeceraDecl(), &q};
  ASSERT_TRUE(cab2.Open());
  q.CONTROL = 2;
  ASSERT_TRUE(cab2.GetByKey(CabKey("Por_Control")));
  EXPECT_EQ(q.IMPORT_TOTAL.hundredths(), 1250);
  // The view reads on after the change.
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(+l.TROQUEL, 22u);
  EXPECT_EQ(p.IMPORT_TOTAL.hundredths(), 1250);
}

TEST_F(JoinAhead, AmongEqualLinkValuesTheFirstInKeyOrderIsJoined) {
  // Each prescription with its first line (Detalle's Por_Control holds duplicates).
  cab.Send("QUICKSCAN=on");
  View v(cab);
  v.SetOrder(CabKey("POR_NUMERO"));
  ASSERT_TRUE(v.Join(det, DetKey("Por_Control"), {{CabField("CONTROL"), DetField("CONTROL")}}));
  ASSERT_TRUE(v.Open());
  std::vector<unsigned> first;
  while (v.Next()) first.push_back(+l.TROQUEL);
  EXPECT_EQ(v.errorCode(), driver::kEndOfFile);
  EXPECT_EQ(first, (std::vector<unsigned>{51, 21, 31, 41, 11}));
  // After a line is added ahead of the others in key order it is the one joined; the page read
  // ahead does not hide it.
  ASSERT_TRUE(v.SetToStart());
  ASSERT_TRUE(v.Next());
  AddLine(2, 100, 20);  // a higher position: not first among CONTROL 2
  ASSERT_TRUE(det.GetByKey(DetKey("Por_Control")));  // l.CONTROL = 2: the first of CONTROL 2
  ASSERT_TRUE(det.Delete());
  first.clear();
  while (v.Next()) first.push_back(+l.TROQUEL);
  EXPECT_EQ(first, (std::vector<unsigned>{22, 31, 41, 11}));
}

}  // namespace

namespace {

TEST_F(JoinAhead, ConditionsOnThePrescriptionReadExactlyTheLinesWhosePrescriptionMeetsThem) {
  using Condition = View::TextCondition;
  const struct {
    const char* mes;       // the condition's month
    const char* filter;    // together with the filter
    std::vector<unsigned> troquels;
  } cases[] = {
      {"3", "", {51, 21, 22, 41, 42, 11, 12}},
      {"3", "glo:mes = exp:mes", {51, 21, 22, 41, 42, 11, 12}},
      {"4", "", {31}},
      {"4", "glo:mes = exp:mes", {}},  // both must hold
      {"", "", {}},                    // no prescription of an empty month
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mes) + " / " + c.filter);
    for (const char* quickScan : {"QUICKSCAN=on", "QUICKSCAN=off"}) {
      det.Send(quickScan);
      View v(det);
      v.SetOrder(DetKey("POR_NUMERO"));
      ASSERT_TRUE(v.Join(cab, CabKey("Por_Control"), {{DetField("CONTROL"), CabField("CONTROL")}}));
      ASSERT_TRUE(v.SetJoinConditions({Condition{CabField("MES"), Condition::Op::Equal, c.mes}}));
      ASSERT_TRUE(v.SetFilter(c.filter));
      ASSERT_TRUE(v.Open()) << v.status().fileText;
      std::vector<unsigned> got;
      while (v.Next()) {
        EXPECT_EQ(+p.CONTROL, +l.CONTROL);
        got.push_back(+l.TROQUEL);
      }
      EXPECT_EQ(v.errorCode(), driver::kEndOfFile) << v.status().fileText;
      EXPECT_EQ(got, c.troquels);
      std::vector<unsigned> back;
      ASSERT_TRUE(v.SetToStart());
      while (v.Previous()) back.insert(back.begin(), +l.TROQUEL);
      EXPECT_EQ(back, c.troquels);
    }
  }
}

TEST_F(JoinAhead, ConditionsOnTheJoinedFileWantAJoinAndTextFields) {
  using Condition = View::TextCondition;
  View v(det);
  EXPECT_FALSE(v.SetJoinConditions({Condition{CabField("MES"), Condition::Op::Equal, "3"}}));
  EXPECT_EQ(v.errorCode(), driver::kFileSystemError);
  ASSERT_TRUE(v.Join(cab, CabKey("Por_Control"), {{DetField("CONTROL"), CabField("CONTROL")}}));
  EXPECT_FALSE(v.SetJoinConditions({Condition{CabField("CONTROL"), Condition::Op::Equal, "3"}}));
  EXPECT_TRUE(v.joinConditions().empty());
}

}  // namespace

namespace {

TEST_F(JoinAhead, APrescriptionFileClosedAfterTheOpenIsReported) {
  det.Send("QUICKSCAN=on");
  View v(det);
  OpenListing(v, DetKey("POR_NUMERO"));
  ASSERT_TRUE(v.Next());
  cab.Close();
  EXPECT_FALSE(v.Next());
  EXPECT_EQ(v.errorCode(), driver::kFileNotOpen);
}

}  // namespace
