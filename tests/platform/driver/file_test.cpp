// The keyed-file driver on one thread: storage, keys, reading in key order, writes, structure
// checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"
#include "platform/rt/codepage.h"

namespace {

using driver::Access;
using driver::File;
using driver::Share;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::Raw;
using drivertest::TempFolder;

// Each test gets a fresh folder holding an empty items.tps, opened through a File that shares one
// record buffer with the test: a test fills rec and calls a write, or moves the File and finds the
// record read in rec. Most checks thus go through rec plus errorCode, and some look at the disk
// file itself with Raw or ReadAll. Member order matters: the folder must exist before the File
// creates its relative path in it, rec must exist before its address is taken, and destruction in
// reverse ends the File before both.
class DriverFile : public ::testing::Test {
 protected:
  TempFolder folder;
  Item rec;
  File items{ItemDecl(), &rec};

  void SetUp() override { ASSERT_TRUE(CreateAndOpen(items)) << items.fileErrorText(); }

  // The ASSERT returns from this helper only, so after a failed Add the calling test runs on with
  // the failure recorded. On success the new record is the current one, which later calls to
  // position, Change or Delete build on.
  void Add(const Item& r) {
    rec = r;
    ASSERT_TRUE(items.Add()) << items.fileErrorText();
  }
  // IDs read with Next (forward) or Previous from the current position to the end.
  std::vector<int> ReadIds(bool forward) {
    // A read error ends the loop just as the end of the file does, so the code is checked
    // afterwards; otherwise a failed read would pass as a short list. The ids come back in the
    // order set by the caller, within its range if there is one.
    std::vector<int> ids;
    while (forward ? items.Next() : items.Previous()) ids.push_back(rec.ID);
    EXPECT_EQ(items.errorCode(), driver::kEndOfFile) << items.fileErrorText();
    return ids;
  }
};

TEST_F(DriverFile, PrescriptionRecordSurvivesTheRoundTripByteForByte) {
  using dictionary::PrescriptionRecord;
  PrescriptionRecord in;
  in.CONTROL = 123456;
  in.N_RECETA = -7;
  in.REGIO = 255;
  in.N_ORDEN = "Ord\x81\x8D\x8F\x90\x9D";  // the bytes Windows-1252 leaves undefined
  // The length is given because the text ends in bytes above 127 and must go in as exactly nine:
  // five of the name, a blank and three more.
  in.AFILIADO = std::string("Mu\xF1oz \x80\x9F\xFF", 9);
  // With a plain literal the text would stop at the NUL and only "a" would be stored.
  in.APELLIDO_Y_NOMBRE = std::string("a\0b", 3);  // a NUL inside the text
  in.OBSERV_EMIS = "  leading blanks kept";
  {
    // Every byte value 0..255, spread over text fields in a row.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The ten slices join without a gap: 50+50+50 bytes, five times 20, then 2 and 4, which makes
    // 256. The blank, byte 32, falls inside the first slice and ends none of them, so trimming of
    // trailing blanks cannot hide a lost byte.
    in.DIAGNOSTICO = all.substr(0, 50);
    in.DIAGNOSTICO2 = all.substr(50, 50);
    in.OBSERV_FAC = all.substr(100, 50);
    in.N_LIQUIDACION = all.substr(150, 20);
    in.OPERADOR_CARGA = all.substr(170, 20);
    in.FECHA_CARGA = all.substr(190, 20);
    in.HORA_CATGA = all.substr(210, 20);
    in.BAJA = all.substr(230, 20);
    in.FACTURADO = all.substr(250, 2);
    in.OPERADOR_FAC = all.substr(252, 4);
  }
  in.MATRI = 1234567.25;
  in.FARMACIA = -32768;
  // Amounts are set in hundredths: this one is -9999999999.99, and the next, 1234567890123, is the
  // 12345678901.23 that the SQL below expects.
  in.IMPORT_TOTAL.setHundredths(-999999999999);
  in.IMPORT_FACTURADO.setHundredths(1234567890123);
  in.DEBITO.setHundredths(-1);
  in.CREDITO.setHundredths(9999999);
  in.PORCENTAJE = 100;
  in.CANTIDAD_REMEDIOS = 5;
  in.FECHA_PRESCRIPCION = "61730";
  in.MES = "3";
  in.ANO = "2024";
  in.HORA_FAC = "0123456789";  // a field filled to its last byte

  PrescriptionRecord buf = in;
  {
    // This File ends with the block, so the second one opens what is on disk and not what the
    // writer still holds.
    File f(dictionary::CabeceraDecl(), &buf);
    ASSERT_TRUE(CreateAndOpen(f)) << f.fileErrorText();
    ASSERT_TRUE(f.Add()) << f.fileErrorText();
  }
  // The buffer still equals the record just written. Overwriting it makes a field that the read
  // fails to fill show up in the memcmp.
  std::memset(static_cast<void*>(&buf), 0x55, sizeof buf);
  File f(dictionary::CabeceraDecl(), &buf);
  ASSERT_TRUE(f.Open(Access::ReadOnly)) << f.fileErrorText();
  f.SetOrder(1);
  ASSERT_TRUE(f.Next()) << f.fileErrorText();
  EXPECT_EQ(std::memcmp(&buf, &in, sizeof in), 0);

  // Any SQLite tool reads the columns: text as UTF-8 without trailing blanks, amounts as
  // amounts.
  Raw raw("expfarmacia2.tps", true);
  EXPECT_EQ(raw.Column("SELECT AFILIADO FROM Cabecera"),
            std::vector<std::string>{rt::Cp1252ToUtf8(std::string("Mu\xF1oz \x80\x9F\xFF", 9))});
  EXPECT_EQ(raw.Column("SELECT printf('%.2f', IMPORT_FACTURADO) || ' ' || printf('%.2f', DEBITO) FROM Cabecera"),
            std::vector<std::string>{"12345678901.23 -0.01"});
  // The text "3" must stay text in the column; a numeric type here would mean that SQLite
  // converted it.
  EXPECT_EQ(raw.Column("SELECT typeof(MES) || ':' || MES FROM Cabecera"), std::vector<std::string>{"text:3"});
}

TEST_F(DriverFile, EveryAmountReadsBackToTheCentAndSumsToTheCent) {
  using dictionary::PrescriptionRecord;
  PrescriptionRecord p;
  File f(dictionary::CabeceraDecl(), &p);
  ASSERT_TRUE(CreateAndOpen(f)) << f.fileErrorText();
  // The writes run between Stream and Flush, and the reading starts only after Flush has
  // succeeded.
  ASSERT_TRUE(f.Stream());
  // A fixed seed gives the same amounts on each run, so a failure can be repeated.
  std::mt19937_64 rng(11);
  std::vector<std::int64_t> amounts = {0, 1, -1, 5, 10, 99, 999999999999, -999999999999, 1234567890123,
                                       -9999999999999, 9999999999999, 30, 70, 1005};
  for (int i = 0; i < 500; ++i) {
    const std::int64_t digits[] = {100, 100000, 10000000000LL, 10000000000000LL};
    // The remainder picks one of four sizes by i % 4, below 1.00, 1000.00, 100000000.00 or
    // 100000000000.00. Each third amount is negative; as 3 and 4 share no factor, each size occurs
    // with both signs.
    amounts.push_back(static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(digits[i % 4])) * (i % 3 ? 1 : -1));
  }
  std::int64_t small = 0;  // hundredths of the amounts below a million
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    p = {};
    p.CONTROL = static_cast<rt::LONG>(i + 1);
    ASSERT_TRUE(p.IMPORT_TOTAL.setHundredths(amounts[i]));
    // The remainder keeps the last seven digits and the sign: 1234567890123 becomes 7890123, which
    // is 78901.23. The reading loop applies the same remainder to get its expected value.
    p.DEBITO.setHundredths(amounts[i] % 10000000);  // a DECIMAL(4): seven digits
    ASSERT_TRUE(f.Add()) << f.fileErrorText();
    // The limits must match the WHERE clause below: 100000000 hundredths are 1000000.00. Leaving
    // out negative amounts also lets the total be split into units and hundredths without a sign
    // in both parts.
    if (amounts[i] >= 0 && amounts[i] < 100000000) small += amounts[i];
  }
  ASSERT_TRUE(f.Flush());
  // Order 0 reads by position, which is the order of adding, so the n-th record read belongs to
  // amounts[n].
  f.SetOrder(0);
  std::size_t n = 0;
  while (f.Next()) {
    // An extra record must end the test here, before amounts is indexed past its end.
    ASSERT_LT(n, amounts.size());
    EXPECT_EQ(p.IMPORT_TOTAL.hundredths(), amounts[n]) << n;
    EXPECT_EQ(p.DEBITO.hundredths(), amounts[n] % 10000000) << n;
    ++n;
  }
  EXPECT_EQ(n, amounts.size());
  // SQLite's own SUM over the stored amounts, rounded to the cent, is the exact total.
  Raw raw("expfarmacia2.tps", true);
  char expected[32];
  // The hundredths are padded to two digits: a total of 1005 gives "10.05", not "10.5".
  std::snprintf(expected, sizeof expected, "%lld.%02lld", static_cast<long long>(small / 100),
                static_cast<long long>(small % 100));
  EXPECT_EQ(raw.Column("SELECT printf('%.2f', SUM(IMPORT_TOTAL)) FROM Cabecera "
                       "WHERE IMPORT_TOTAL >= 0 AND IMPORT_TOTAL < 1000000"),
            std::vector<std::string>{expected});
}

TEST_F(DriverFile, CreateNeverReplacesAndOpenReportsAMissingFile) {
  const std::string before = drivertest::ReadAll("items.tps");
  // This File names the same disk file as items, which is open, so Create meets an existing file.
  File other(ItemDecl(), &rec);
  EXPECT_FALSE(other.Create());
  EXPECT_EQ(other.errorCode(), driver::kFileExists);
  EXPECT_EQ(drivertest::ReadAll("items.tps"), before);

  other.setDiskName("missing.tps");
  EXPECT_FALSE(other.Open());
  EXPECT_EQ(other.errorCode(), driver::kFileNotFound);
  EXPECT_STREQ(other.errorText(), "File Not Found");
}

// One attempt to add a record and the key expected to refuse it. Keys are numbered from 1 in the
// order of the declaration.
struct DuplicateCase {
  const char* what;
  Item second;
  int key;  // 0: accepted
};

TEST_F(DriverFile, UniqueKeysRefuseASecondRecordAndNameTheFirstKeyInRegistrationOrder) {
  Add(MakeItem(1, "one", "AB", 10));
  const DuplicateCase cases[] = {
      {"same ID", MakeItem(1, "x", "ZZ", 99), 1},
      {"same CAT and CODE", MakeItem(2, "x", "AB", 10), 3},
      {"same CAT and CODE, other case", MakeItem(3, "x", "ab", 10), 3},
      {"both keys: the first registered is named", MakeItem(1, "x", "AB", 10), 1},
      {"same CAT, other CODE", MakeItem(4, "x", "AB", 11), 0},
      {"all of a unique key empty is outside the key", MakeItem(5, "x", "", 0), 0},
      {"again empty: still outside", MakeItem(6, "y", "", 0), 0},
  };
  // The cases share one file, so accepted records stay for those that follow. A refused one must
  // leave nothing behind, or the final count would be off.
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.what);
    rec = c.second;
    const bool added = items.Add();
    EXPECT_EQ(added, c.key == 0) << items.fileErrorText();
    if (c.key != 0) {
      EXPECT_EQ(items.errorCode(), driver::kDuplicateKey);
      EXPECT_EQ(items.duplicateKey(), c.key);
      // duplicateKey counts from 1 and the vector from 0, hence the subtraction.
      EXPECT_NE(items.fileErrorText().find(ItemDecl().keys[c.key - 1].name), std::string::npos)
          << items.fileErrorText();
    }
  }
  // The first record plus the three accepted ones, with IDs 4, 5 and 6.
  EXPECT_EQ(items.RecordCount(), 4);
}

TEST_F(DriverFile, ChangeIsRefusedByAUniqueKeyButNotByTheRecordItself) {
  Add(MakeItem(1, "one", "AB", 1));
  Add(MakeItem(2, "two", "AB", 2));
  // GetByKey takes the value to look for from the buffer, so the ID is set first; the rest of rec
  // is then replaced by the record found.
  rec.ID = 1;
  ASSERT_TRUE(items.GetByKey(1));
  // The stored record already has these values in both unique keys. A check that did not leave out
  // the record being changed would refuse this as a duplicate of itself.
  rec.NAME = "renamed";  // its own key values unchanged
  EXPECT_TRUE(items.Change()) << items.fileErrorText();
  rec.CODE = 2;          // now collides with record 2 under K_CATCODE
  EXPECT_FALSE(items.Change());
  EXPECT_EQ(items.errorCode(), driver::kDuplicateKey);
  EXPECT_EQ(items.duplicateKey(), 3);
  // The refused Change left CAT "AB" and CODE 2 in the buffer, so asking for the first duplicate
  // again gives the same key.
  EXPECT_EQ(items.FirstDuplicateKey(), 3);
}

TEST_F(DriverFile, PrescriptionAndLineKeysOfTheDictionary) {
  dictionary::MedicineLineRecord line;
  File det(dictionary::DetalleDecl(), &line);
  ASSERT_TRUE(CreateAndOpen(det)) << det.fileErrorText();
  // Clears the whole line first, so that a value from the previous attempt cannot decide whether a
  // key collides.
  auto add = [&](int control, int receta, int regio, unsigned troquel) {
    line = {};
    line.CONTROL = control;
    line.N_RECETA = receta;
    line.REGIO = static_cast<rt::BYTE>(regio);
    line.TROQUEL = troquel;
    line.CANTIDAD = 1;
    return det.Add();
  };
  EXPECT_TRUE(add(1, 100, 7, 555));
  EXPECT_FALSE(add(1, 100, 7, 555));
  EXPECT_EQ(det.errorCode(), driver::kDuplicateKey);
  EXPECT_EQ(dictionary::DetalleDecl().keys[det.duplicateKey() - 1].name, "Control_Duplicado");
  EXPECT_TRUE(add(2, 100, 8, 555));  // same troquel, other branch
  EXPECT_TRUE(add(3, 101, 7, 555));  // other prescription number

  dictionary::PrescriptionRecord p;
  File cab(dictionary::CabeceraDecl(), &p);
  ASSERT_TRUE(CreateAndOpen(cab)) << cab.fileErrorText();
  p.CONTROL = 1, p.N_RECETA = 50, p.REGIO = 1;
  ASSERT_TRUE(cab.Add());
  p.CONTROL = 2, p.N_RECETA = 50, p.REGIO = 2;
  ASSERT_TRUE(cab.Add()) << "same number, other branch";
  // CONTROL 3 is new, so the refusal comes from the repeated N_RECETA 50 with REGIO 1, as the key
  // name below confirms.
  p.CONTROL = 3, p.N_RECETA = 50, p.REGIO = 1;
  EXPECT_FALSE(cab.Add());
  EXPECT_EQ(dictionary::CabeceraDecl().keys[cab.duplicateKey() - 1].name, "POR_NUMERO");
}

TEST_F(DriverFile, TextKeysIgnoreCaseAndTrailingBlanks) {
  const char* names[] = {"abd", "ABC", "b", "abc", "Abc ", "\xE1rbol", "\xC1RBOL", "ab", "ABD"};
  // IDs follow the array from 1, so "ABC" is 2, "abc" is 4 and "Abc " is 5; equal names must come
  // back in that order.
  for (int i = 0; i < 9; ++i) Add(MakeItem(i + 1, names[i]));
  items.SetOrder(2);
  std::vector<std::string> seen;
  while (items.Next()) seen.push_back(rec.NAME.str());
  // Equal values keep the order of their positions; "á" (0xE1) folds to "Á" (0xC1) and sorts
  // after the ASCII letters, as the Windows-1252 bytes do.
  const std::vector<std::string> expected = {"ab", "ABC", "abc", "Abc", "abd", "ABD", "b", "\xE1rbol", "\xC1RBOL"};
  EXPECT_EQ(seen, expected);

  // No record is spelled this way, so the lookup succeeds only by folding case.
  rec.NAME = "aBc";
  ASSERT_TRUE(items.GetByKey(2));
  EXPECT_EQ(rec.ID, 2);  // the first "abc" by position
  rec.NAME = "\xE1RBOL";
  ASSERT_TRUE(items.GetByKey(2));
  EXPECT_EQ(rec.ID, 6);
}

TEST_F(DriverFile, RecordsWithAllKeyFieldsEmptyAreLeftOutOfThatKeyOnly) {
  Add(MakeItem(1, "named", "C1", 1));
  Add(MakeItem(2, "", "", 0));  // empty NAME, empty CAT+CODE, QTY 0
  Add(MakeItem(3, "other", "", 5));  // CAT empty but CODE not: in K_CATCODE

  auto idsInOrder = [&](int key) {
    // Setting the order also starts the reading afresh, so each list is complete although the one
    // before ran to its end.
    items.SetOrder(key);
    return ReadIds(true);
  };
  EXPECT_EQ(idsInOrder(2), (std::vector<int>{1, 3}));
  // Record 3 comes first because its blank CAT sorts before "C1"; its CODE of 5 alone keeps it in
  // the key.
  EXPECT_EQ(idsInOrder(3), (std::vector<int>{3, 1}));
  EXPECT_EQ(idsInOrder(4), (std::vector<int>{}));        // QTY 0 everywhere
  EXPECT_EQ(idsInOrder(5), (std::vector<int>{2, 3, 1}));  // K_ALL keeps empty records
  EXPECT_EQ(idsInOrder(0), (std::vector<int>{1, 2, 3}));
  rec = MakeItem(2);
  ASSERT_TRUE(items.GetByKey(1));
  EXPECT_EQ(rec.ID, 2);
  // Record 2 has this empty name, but it is not in the key, so looking for it there finds nothing.
  rec.NAME = "";
  EXPECT_FALSE(items.GetByKey(2));
  EXPECT_EQ(items.errorCode(), driver::kRecordNotFound);
}

// Reading in key order forwards, backwards and turning round, over many duplicates, with and
// without read-ahead; the expected order is (key value, position).
class DriverFileOrder : public DriverFile, public ::testing::WithParamInterface<bool> {};

TEST_P(DriverFileOrder, NextAndPreviousOverDuplicates) {
  // The same checks run in both modes: reading ahead may change how records are fetched, not which
  // one comes next.
  items.Send(GetParam() ? "QUICKSCAN=on" : "QUICKSCAN=off");
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, int>> expected;  // (folded name, id)
  const char* names[] = {"aa", "AA", "bb", "cc", "Cc"};
  for (int id = 1; id <= 300; ++id) {
    const char* n = names[rng() % 5];
    Add(MakeItem(id, n));
    std::string folded = n;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected.push_back({folded, id});
  }
  // Only the folded name is compared. The stable sort keeps equal names in rising ID, which is
  // also their position, as the records were added in that order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> forward, backward;
  for (const auto& e : expected) forward.push_back(e.second);
  backward.assign(forward.rbegin(), forward.rend());

  items.SetOrder(2);
  EXPECT_EQ(ReadIds(true), forward);
  // After SetOrder no record is current: Next starts at the first and Previous at the last, so the
  // order is set again before going backwards.
  items.SetOrder(2);
  EXPECT_EQ(ReadIds(false), backward);

  // Turning round in the middle of a run of duplicates.
  items.SetOrder(2);
  // Leaves forward[99] as the current record. Turning back must step from that record, not from
  // the far end of records already read ahead.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, forward[99]);
  ASSERT_TRUE(items.Previous());
  EXPECT_EQ(rec.ID, forward[98]);
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, forward[99]);

  // Positioning on a value and on a record.
  rec.NAME = "BB";
  // Sets the place just before the first record with this value, whatever its case, so Next
  // returns that record itself.
  items.SetToKeyValue();
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.NAME.str().substr(0, 2) == "bb", true);
  const auto firstBb = std::find_if(expected.begin(), expected.end(), [](const auto& e) { return e.first == "BB"; });
  EXPECT_EQ(rec.ID, firstBb->second);
  rec.NAME = "bc";  // between bb and cc
  items.SetToKeyValue();
  // No record equals "bc", so the place lies between the two runs and Previous gives the last
  // "bb".
  ASSERT_TRUE(items.Previous());
  const auto lastBb = std::find_if(expected.rbegin(), expected.rend(), [](const auto& e) { return e.first == "BB"; });
  EXPECT_EQ(rec.ID, lastBb->second);

  // Takes a position, while forward holds IDs. The two are equal here because the file was new and
  // the records 1 to 300 were added in turn without a deletion. The first read in either direction
  // returns the record itself, the second its neighbour.
  ASSERT_TRUE(items.SetToRecord(forward[150]));
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, forward[150]);
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, forward[151]);
  ASSERT_TRUE(items.SetToRecord(forward[150]));
  ASSERT_TRUE(items.Previous());
  EXPECT_EQ(rec.ID, forward[150]);
  ASSERT_TRUE(items.Previous());
  EXPECT_EQ(rec.ID, forward[149]);

  // A range on the first component: only the "cc" run, both ways.
  std::vector<int> cc;
  for (const auto& e : expected)
    if (e.first == "CC") cc.push_back(e.second);
  items.SetOrder(2);
  rec.NAME = "CC";
  // The range takes its value from rec, so NAME is set first. The second SetRange needs no new
  // value: rec still holds "cc" or "Cc" from the last record read, which fold to the same key.
  items.SetRange(1);
  EXPECT_EQ(ReadIds(true), cc);
  items.SetRange(1);
  EXPECT_EQ(ReadIds(false), std::vector<int>(cc.rbegin(), cc.rend()));
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, DriverFileOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "QuickScanOn" : "QuickScanOff"; });

TEST_F(DriverFile, DeleteKeepsThePlaceAndTheLastRecordOfAKeyGivesTheNextNumber) {
  // All names are equal, so key 2 orders these records by position: 1, 2, 5.
  for (int id : {1, 2, 5}) Add(MakeItem(id, "n"));
  // The numbering's way: last record of the key, restoring the caller's place afterwards.
  items.SetOrder(2);
  ASSERT_TRUE(items.Next());
  const File::Cursor saved = items.SaveCursor();
  items.SetOrder(1);
  // Coming right after SetOrder, Previous gives the highest ID, 5, from which a numbering would go
  // on to 6.
  ASSERT_TRUE(items.Previous());
  EXPECT_EQ(rec.ID, 5);
  items.RestoreCursor(saved);
  EXPECT_EQ(items.order(), 2);
  // The saved place was on record 1, so reading goes on with 2 and not from where key 1 was left.
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, 2);

  ASSERT_TRUE(items.Delete());
  // The deleted record is no longer current, so a second Delete has nothing to act on. The place
  // in the key remains, though: Next goes on to 5, and Previous from there skips the gap to 1.
  EXPECT_EQ(items.position(), 0);
  EXPECT_FALSE(items.Delete());
  EXPECT_EQ(items.errorCode(), driver::kRecordNotFound);
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(rec.ID, 5);
  ASSERT_TRUE(items.Previous());
  EXPECT_EQ(rec.ID, 1);
  EXPECT_EQ(items.RecordCount(), 2);
}

TEST_F(DriverFile, ALoopThatChangesTheKeyOfEveryRecordItReadsReachesThemAll) {
  // As a cascade gives a prescription's lines a new CONTROL: read the range of the old value,
  // write the new one into each record.
  for (int i = 1; i <= 5; ++i) Add(MakeItem(i, "n", "OLD", i));
  // A record above both "OLD" and "P" that the range must never reach.
  Add(MakeItem(9, "n", "ZZZ", 1));
  items.Send("QUICKSCAN=on");
  items.SetOrder(3);
  rec.CAT = "OLD";
  items.SetRange(1);
  int changed = 0;
  while (items.Next()) {
    // The change moves the record out of the range and ahead of the reading place. If Next went on
    // from the new value, it would find the range finished and the loop would stop after one
    // record. The differing CODEs keep the new values unique in K_CATCODE.
    rec.CAT = "P";  // sorts after "OLD"
    ASSERT_TRUE(items.Change()) << items.fileErrorText();
    ++changed;
  }
  EXPECT_EQ(changed, 5);
  // The loop left "P" in the buffer, so the old value is set again before the range is taken from
  // it.
  rec.CAT = "OLD";
  items.SetRange(1);
  EXPECT_FALSE(items.Next());
}

TEST_F(DriverFile, PositionsAreNeverGivenToAnotherRecord) {
  Add(MakeItem(1));
  Add(MakeItem(2));
  const driver::Position last = items.position();
  // Removes the record with the highest position, the one case in which a plain SQLite rowid would
  // be given out again.
  ASSERT_TRUE(items.Delete());
  Add(MakeItem(3));
  EXPECT_GT(items.position(), last);
  EXPECT_FALSE(items.GetByPosition(last));
  EXPECT_EQ(items.errorCode(), driver::kRecordNotFound);
}

TEST_F(DriverFile, ChangeIsRefusedWhenAnotherThreadChangedTheRecord) {
  Add(MakeItem(1, "mine"));
  const driver::Position pos = items.position();
  // The other thread needs its own File and buffer, as a File may be used only on the thread it
  // belongs to.
  std::thread other([&] {
    Item r;
    File f(ItemDecl(), &r);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.GetByPosition(pos));
    r.NAME = "theirs";
    ASSERT_TRUE(f.Change()) << f.fileErrorText();
  });
  // Joining first fixes the order: the other change is complete before this one is tried.
  other.join();
  rec.NAME = "mine again";
  // The stored record is no longer the one this File last knew, so writing now would silently undo
  // the other change.
  EXPECT_FALSE(items.Change());
  EXPECT_EQ(items.errorCode(), driver::kRecordChanged);
  // Reading again takes over the new state, after which the change is accepted. A successful
  // Change must also renew what the File remembers, or the next one would conflict with itself.
  ASSERT_TRUE(items.GetByPosition(pos));
  EXPECT_EQ(rec.NAME.str(), "theirs");
  rec.NAME = "mine again";
  EXPECT_TRUE(items.Change()) << items.fileErrorText();
  EXPECT_TRUE(items.Change()) << "a second change of one's own is no conflict";
}

TEST_F(DriverFile, ReadOnlyOpenRefusesWrites) {
  items.Close();
  ASSERT_TRUE(items.Open(Access::ReadOnly));
  rec = MakeItem(1);
  EXPECT_FALSE(items.Add());
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
  EXPECT_FALSE(items.Empty());
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
}

TEST_F(DriverFile, DriverStrings) {
  // Send answers with the setting now in force: blanks around name and value are dropped and case
  // is ignored, so "OFF" comes back as "off". A refused value or name gives an empty answer and
  // kNotSupported.
  EXPECT_EQ(items.Send("Recover=10"), "10");
  EXPECT_EQ(items.Send(" recover = 0 "), "0");
  EXPECT_EQ(items.Send("QUICKSCAN=on"), "on");
  EXPECT_EQ(items.Send("quickscan=OFF"), "off");
  EXPECT_EQ(items.Send("QUICKSCAN=maybe"), "");
  EXPECT_EQ(items.errorCode(), driver::kNotSupported);
  EXPECT_EQ(items.Send("Recover=-1"), "");
  EXPECT_EQ(items.Send("FULLBUILD=on"), "");
  EXPECT_EQ(items.errorCode(), driver::kNotSupported);
}

TEST_F(DriverFile, TenFilesFitOnOneThreadAndTheEleventhIsRefused) {
  std::vector<std::unique_ptr<File>> files;  // `items` is the first
  // Sized once, so the addresses handed to the Files stay valid.
  std::vector<Item> bufs(10);
  for (int i = 0; i < 10; ++i) {
    files.push_back(std::make_unique<File>(ItemDecl(), &bufs[static_cast<std::size_t>(i)]));
    files.back()->setDiskName("f" + std::to_string(i) + ".tps");
    // Create does not leave the file open, so all ten can be made before the limit on open files
    // counts.
    ASSERT_TRUE(files.back()->Create());
  }
  // Nine more with items make ten, so files[9] is the eleventh. Closing one gives its place back.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(files[static_cast<std::size_t>(i)]->Open()) << i;
  EXPECT_FALSE(files[9]->Open());
  EXPECT_EQ(files[9]->errorCode(), driver::kFileSystemError);
  files[0]->Close();
  EXPECT_TRUE(files[9]->Open()) << files[9]->fileErrorText();
}

TEST_F(DriverFile, UseFromAnotherThreadIsAProgrammingError) {
  // The exception must be caught inside the thread, since one that leaves a thread function ends
  // the program.
  std::thread t([&] { EXPECT_THROW(items.Next(), std::logic_error); });
  t.join();
}

// --- Disk files that are not ours ---------------------------------------------------------

struct ForeignCase {
  const char* what;
  void (*make)(const std::string& path);
};

void MakeText(const std::string& p) { drivertest::WriteAll(p, "CONTROL;N_RECETA\n1;2\n"); }
void MakeEmptyFile(const std::string& p) { drivertest::WriteAll(p, ""); }
// The table is named like the declaration's label but has other columns, so the name alone must
// not be enough to accept the file.
void MakeOtherTables(const std::string& p) {
  sqlite3* db = nullptr;
  sqlite3_open(p.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE Item(a, b); INSERT INTO Item VALUES (1, 2);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}
void MakeOtherStructure(const std::string& p) {
  // One of ours, for a declaration with one field more.
  driver::FileDecl d = ItemDecl();
  // The extra field starts right after the 39 bytes of Item and makes the record 43 bytes long.
  // The declaration is a copy, so the shared one stays as it is.
  d.fields.push_back({"EXTRA", driver::FieldType::Long, sizeof(Item), 4});
  d.recordSize += 4;
  std::vector<char> buf(d.recordSize);
  driver::File f(d, buf.data());
  f.setDiskName(p);
  f.Create();
}

TEST(DriverForeignFile, IsRefusedAndLeftByteForByte) {
  const ForeignCase cases[] = {
      {"a text file", MakeText},
      {"an empty file", MakeEmptyFile},
      {"a SQLite database with another table of the same name", MakeOtherTables},
      {"a data file of another structure", MakeOtherStructure},
  };
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.make((folder.path() / "items.tps").string());
    const std::string before = drivertest::ReadAll("items.tps");
    // The folder listing is compared too, so that a refused call leaving a new file beside the
    // data is noticed.
    const auto entriesBefore = folder.Entries();
    Item rec;
    File f(ItemDecl(), &rec);
    for (Access a : {Access::ReadWrite, Access::ReadOnly}) {
      EXPECT_FALSE(f.Open(a));
      EXPECT_EQ(f.errorCode(), driver::kInvalidFileStructure) << f.fileErrorText();
    }
    // Create reports that a file exists, whatever it contains; the structure matters only to the
    // calls that would use it.
    EXPECT_FALSE(f.Create());
    EXPECT_EQ(f.errorCode(), driver::kFileExists);
    EXPECT_FALSE(f.RebuildKeys());
    EXPECT_EQ(f.errorCode(), driver::kInvalidFileStructure);
    EXPECT_EQ(drivertest::ReadAll("items.tps"), before);
    EXPECT_EQ(folder.Entries(), entriesBefore);
  }
}

// --- Damaged keys -------------------------------------------------------------------------

struct DamageCase {
  const char* what;
  const char* sql;
};

TEST(DriverDamagedKeys, AreDetectedAtOpenAndRebuilt) {
  // The second index keeps its name but sorts the other way, so looking for the expected names
  // alone would miss it.
  const DamageCase cases[] = {
      {"an index dropped", "DROP INDEX K_NAME"},
      {"an index replaced by another", "DROP INDEX K_QTY; CREATE INDEX K_QTY ON Item (QTY DESC)"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Item rec;
    {
      File f(ItemDecl(), &rec);
      ASSERT_TRUE(CreateAndOpen(f));
      for (int i = 1; i <= 20; ++i) {
        rec = MakeItem(i, i % 2 ? "odd" : "even");
        // A QTY other than 0 puts the record into K_QTY, so the rebuilt key has all 20 entries to
        // restore.
        rec.QTY = i;
        ASSERT_TRUE(f.Add());
      }
    }
    {
      // The File above is closed by now and this connection ends with its block, so the rebuild
      // later meets no other holder.
      Raw raw("items.tps");
      ASSERT_EQ(raw.Exec(c.sql), SQLITE_OK) << sqlite3_errmsg(raw.db());
    }
    File f(ItemDecl(), &rec);
    EXPECT_FALSE(f.Open());
    EXPECT_EQ(f.errorCode(), driver::kKeysNeedRebuilding) << f.fileErrorText();
    ASSERT_TRUE(f.RebuildKeys()) << f.fileErrorText();
    ASSERT_TRUE(f.Open()) << f.fileErrorText();
    EXPECT_TRUE(f.VerifyKeys()) << f.fileErrorText();
    f.SetOrder(4);
    // Reads the rebuilt keys themselves: the last record of K_QTY must be QTY 20, and K_NAME must
    // still lead to all 20 records.
    ASSERT_TRUE(f.Previous());
    EXPECT_EQ(rec.ID, 20);
    f.SetOrder(2);
    int n = 0;
    while (f.Next()) ++n;
    EXPECT_EQ(n, 20);
  }
}

TEST(DriverDamagedKeys, RebuildRefusesWhileAnotherHolderWrites) {
  TempFolder folder;
  Item rec;
  // Stays open for reading and writing until the test ends. Merely holding the file is enough for
  // the refusal, as no write is under way.
  File writer(ItemDecl(), &rec);
  ASSERT_TRUE(CreateAndOpen(writer));
  Item rec2;
  File f(ItemDecl(), &rec2);
  EXPECT_FALSE(f.RebuildKeys());
  EXPECT_EQ(f.errorCode(), driver::kAccessDenied);
}

}  // namespace
