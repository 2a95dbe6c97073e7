/*
 * Checks the dictionary's file declarations against tables written out by hand, and then the
 * operations that rely on them. The field tables hang off kFiles, which the first test walks; the
 * key test has its own expectations, partly built by HeaderKeys. Field and key numbers are
 * positions counted from 1, so the order of the table entries is itself under test. The later
 * tests clear, read and write record buffers through those declarations, copy records between
 * files by field name, and evaluate a filter over a record and bound variables.
 */
#include "dictionary/files.h"
#include "dictionary/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "packed_field.h"
#include "platform/rt/bind.h"
#include "platform/rt/daynum.h"
#include "platform/rt/filter.h"

namespace {

using dictionary::FileId;
using driver::FieldType;
using driver::FileDecl;

// ---------------------------------------------------------------------------------------------
// The layouts as the dictionary documents them, written out independently of the structs.

struct FieldSpec {
  // Without the file's prefix; the same text is also used to look the field up by name.
  const char* name;
  FieldType type;
  // Byte position in a record without padding: an entry's offset plus its size is the next entry's
  // offset, as N_ORDEN at 9 with 20 bytes puts AFILIADO at 29.
  std::size_t offset;
  std::size_t size;
};

constexpr FieldType kByte = FieldType::Byte, kShort = FieldType::Short,
                    kUShort = FieldType::UShort, kLong = FieldType::Long,
                    kULong = FieldType::ULong, kReal = FieldType::Real,
                    kDec = FieldType::Decimal, kStr = FieldType::String;

// Serves both Cabecera and HISTORICO_CABECERA. It has 39 fields, and the last one ends at 549 + 10
// = 559, the record size in kFiles. Inserting an entry shifts all later field numbers, which the
// key tables below use.
const std::vector<FieldSpec> kPrescription = {
    {"CONTROL", kLong, 0, 4},           {"N_RECETA", kLong, 4, 4},
    {"REGIO", kByte, 8, 1},             {"N_ORDEN", kStr, 9, 20},
    {"AFILIADO", kStr, 29, 20},         {"N_BENEF", kStr, 49, 2},
    {"APELLIDO_Y_NOMBRE", kStr, 51, 30}, {"PLAN", kStr, 81, 2},
    {"FECHA_EMIS", kStr, 83, 10},       {"FECHA_VAL", kStr, 93, 10},
    {"HORA_EMIS", kStr, 103, 10},       {"OPERADOR_EMIS", kStr, 113, 20},
    {"OBSERV_EMIS", kStr, 133, 50},     {"MATRI", kReal, 183, 8},
    {"FARMACIA", kShort, 191, 2},       {"DIAGNOSTICO", kStr, 193, 50},
    {"DIAGNOSTICO2", kStr, 243, 50},    {"OBSERV_FAC", kStr, 293, 50},
    {"IMPORT_TOTAL", kDec, 343, 7},     {"IMPORT_FACTURADO", kDec, 350, 7},
    {"COSEGURO", kDec, 357, 7},         {"ACBRULVEK", kDec, 364, 7},
    {"PORCENTAJE", kByte, 371, 1},      {"FECHA_PRESCRIPCION", kStr, 372, 20},
    {"FECHA_VENTA", kStr, 392, 20},     {"BAJA", kStr, 412, 20},
    {"MES", kStr, 432, 2},              {"ANO", kStr, 434, 4},
    {"FACTURADO", kStr, 438, 2},        {"N_LIQUIDACION", kStr, 440, 20},
    {"CANTIDAD_REMEDIOS", kByte, 460, 1}, {"DEBITO", kDec, 461, 4},
    {"CREDITO", kDec, 465, 4},          {"OPERADOR_CARGA", kStr, 469, 20},
    {"OPERADOR_FAC", kStr, 489, 10},    {"FECHA_CARGA", kStr, 499, 20},
    {"FECHA_FAC", kStr, 519, 10},       {"HORA_CATGA", kStr, 529, 20},
    {"HORA_FAC", kStr, 549, 10},
};

// Differs from kPrescription in two places: CONTROL is missing (4 bytes less) and REGIO is two
// characters instead of one byte (1 more). Every field after REGIO therefore lies 3 bytes lower,
// as N_ORDEN at 6 instead of 9, and the record ends at 546 + 10 = 556.
const std::vector<FieldSpec> kPrescriptionExport = {
    {"N_RECETA", kLong, 0, 4},          {"REGIO", kStr, 4, 2},
    {"N_ORDEN", kStr, 6, 20},           {"AFILIADO", kStr, 26, 20},
    {"N_BENEF", kStr, 46, 2},           {"APELLIDO_Y_NOMBRE", kStr, 48, 30},
    {"PLAN", kStr, 78, 2},              {"FECHA_EMIS", kStr, 80, 10},
    {"FECHA_VAL", kStr, 90, 10},        {"HORA_EMIS", kStr, 100, 10},
    {"OPERADOR_EMIS", kStr, 110, 20},   {"OBSERV_EMIS", kStr, 130, 50},
    {"MATRI", kReal, 180, 8},           {"FARMACIA", kShort, 188, 2},
    {"DIAGNOSTICO", kStr, 190, 50},     {"DIAGNOSTICO2", kStr, 240, 50},
    {"OBSERV_FAC", kStr, 290, 50},      {"IMPORT_TOTAL", kDec, 340, 7},
    {"IMPORT_FACTURADO", kDec, 347, 7}, {"COSEGURO", kDec, 354, 7},
    {"ACBRULVEK", kDec, 361, 7},        {"PORCENTAJE", kByte, 368, 1},
    {"FECHA_PRESCRIPCION", kStr, 369, 20}, {"FECHA_VENTA", kStr, 389, 20},
    {"BAJA", kStr, 409, 20},            {"MES", kStr, 429, 2},
    {"ANO", kStr, 431, 4},              {"FACTURADO", kStr, 435, 2},
    {"N_LIQUIDACION", kStr, 437, 20},   {"CANTIDAD_REMEDIOS", kByte, 457, 1},
    {"DEBITO", kDec, 458, 4},           {"CREDITO", kDec, 462, 4},
    {"OPERADOR_CARGA", kStr, 466, 20},  {"OPERADOR_FAC", kStr, 486, 10},
    {"FECHA_CARGA", kStr, 496, 20},     {"FECHA_FAC", kStr, 516, 10},
    {"HORA_CATGA", kStr, 526, 20},      {"HORA_FAC", kStr, 546, 10},
};

// Shared by Detalle and HISTORICO_DETALLE: 15 fields, ending at 109 + 4 = 113.
const std::vector<FieldSpec> kMedicineLine = {
    {"CONTROL", kLong, 0, 4},          {"N_RECETA", kLong, 4, 4},
    {"REGIO", kByte, 8, 1},            {"MES", kStr, 9, 2},
    {"ANO", kStr, 11, 4},              {"NRO_REGISTRO", kULong, 15, 4},
    {"TROQUEL", kULong, 19, 4},        {"COD_BARRA", kReal, 23, 8},
    {"NOMBRE_P", kStr, 31, 20},        {"PRESENTACION", kStr, 51, 20},
    {"PRECIO_U", kReal, 71, 8},        {"CANTIDAD", kUShort, 79, 2},
    {"PRECIO_PRODUCTO", kReal, 81, 8}, {"LABORATORIO", kStr, 89, 20},
    {"AC_BRULVEK", kDec, 109, 4},
};

// The same two differences as between the prescription tables: no CONTROL and a two-character
// REGIO, so 14 fields and 113 - 3 = 110 bytes.
const std::vector<FieldSpec> kMedicineLineExport = {
    {"N_RECETA", kLong, 0, 4},         {"REGIO", kStr, 4, 2},
    {"MES", kStr, 6, 2},               {"ANO", kStr, 8, 4},
    {"NRO_REGISTRO", kULong, 12, 4},   {"TROQUEL", kULong, 16, 4},
    {"COD_BARRA", kReal, 20, 8},       {"NOMBRE_P", kStr, 28, 20},
    {"PRESENTACION", kStr, 48, 20},    {"PRECIO_U", kReal, 68, 8},
    {"CANTIDAD", kUShort, 76, 2},      {"PRECIO_PRODUCTO", kReal, 78, 8},
    {"LABORATORIO", kStr, 86, 20},     {"AC_BRULVEK", kDec, 106, 4},
};

// Eight fields, ending at 117 + 20 = 137.
const std::vector<FieldSpec> kPharmacy = {
    {"NUMERO", kShort, 0, 2},     {"NOMBRE", kStr, 2, 30},  {"DOMI", kStr, 32, 40},
    {"SUCURSAL", kByte, 72, 1},   {"TELEF", kStr, 73, 20},  {"LOCALIDAD", kStr, 93, 20},
    {"POSTAL", kStr, 113, 4},     {"DGI", kStr, 117, 20},
};

struct FileSpec {
  FileId id;
  const char* label;
  const char* prefix;
  const char* diskName;
  // Written by hand, so that it checks the declaration and the struct independently.
  std::size_t recordSize;
  // The sizeof of the struct; padding added by the compiler would make it larger than recordSize.
  std::size_t structSize;
  // Points at one of the tables above; a file and its history twin point at the same one.
  const std::vector<FieldSpec>* fields;
  std::size_t keyCount;
};

// One entry for each file of the dictionary. The order does not matter, because the test finds the
// declaration by id.
const std::vector<FileSpec> kFiles = {
    {FileId::Cabecera, "Cabecera", "exp", "expfarmacia2.tps", 559,
     sizeof(dictionary::PrescriptionRecord), &kPrescription, 8},
    {FileId::Detalle, "Detalle", "Id_", "Id_farmacia.TPS", 113,
     sizeof(dictionary::MedicineLineRecord), &kMedicineLine, 8},
    {FileId::HISTORICO_CABECERA, "HISTORICO_CABECERA", "HC", "HCABECERA2.tps", 559,
     sizeof(dictionary::PrescriptionRecord), &kPrescription, 8},
    {FileId::HISTORICO_DETALLE, "HISTORICO_DETALLE", "HD", "HDETALLE.TPS", 113,
     sizeof(dictionary::MedicineLineRecord), &kMedicineLine, 8},
    {FileId::A_Cabecera, "A_Cabecera", "exp1", "Aexpfarm2.tps", 556,
     sizeof(dictionary::PrescriptionExportRecord), &kPrescriptionExport, 7},
    {FileId::A_DETALLE, "A_DETALLE", "Id_1", "Aidfarma.TPS", 110,
     sizeof(dictionary::MedicineLineExportRecord), &kMedicineLineExport, 5},
    {FileId::datafarm, "datafarm", "dat", "datafarm.TPS", 137,
     sizeof(dictionary::PharmacyRecord), &kPharmacy, 2},
};

TEST(Dictionary, FilesAndFieldTablesMatchTheLayouts) {
  // Catches a file added to the dictionary without an entry here, which the loop would otherwise
  // pass over.
  ASSERT_EQ(dictionary::kAllFiles.size(), kFiles.size());
  for (const FileSpec& spec : kFiles) {
    SCOPED_TRACE(spec.label);
    const FileDecl& d = dictionary::Decl(spec.id);
    EXPECT_EQ(d.label, spec.label);
    EXPECT_EQ(d.prefix, spec.prefix);
    EXPECT_EQ(d.diskName, spec.diskName);
    EXPECT_EQ(d.recordSize, spec.recordSize);
    EXPECT_EQ(spec.structSize, spec.recordSize);
    EXPECT_EQ(d.keys.size(), spec.keyCount);
    // Fatal on purpose: the loop below indexes the expected table by the declaration's count and
    // would run past its end if that were longer.
    ASSERT_EQ(d.fields.size(), spec.fields->size());
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      const FieldSpec& f = (*spec.fields)[i];
      SCOPED_TRACE(f.name);
      EXPECT_EQ(d.fields[i].name, f.name);
      EXPECT_EQ(d.fields[i].type, f.type);
      EXPECT_EQ(d.fields[i].offset, f.offset);
      EXPECT_EQ(d.fields[i].size, f.size);
      // DECIMAL fields carry two decimals, and the other types must report 0.
      EXPECT_EQ(d.fields[i].decimals, f.type == kDec ? 2 : 0);
      // Field numbers start at 1, so index 0 is field 1.
      EXPECT_EQ(d.fieldNumber(f.name), static_cast<int>(i + 1));
    }
  }
  // Compares addresses: the named accessor must hand out the same declaration object as Decl, not
  // an equal copy.
  EXPECT_EQ(&dictionary::CabeceraDecl(), &dictionary::Decl(FileId::Cabecera));
  EXPECT_EQ(&dictionary::datafarmDecl(), &dictionary::Decl(FileId::datafarm));
}

// ---------------------------------------------------------------------------------------------
// Keys: registration order, descriptions, components (field numbers), flags.

struct KeySpec {
  FileId file;
  const char* name;
  // Field numbers counted from 1, in the order in which they make up the key; {2, 3} on Cabecera
  // is N_RECETA followed by REGIO.
  std::vector<int> fields;
  bool unique;
  bool primary;
  bool autoNumber;
};

// The header files' keys; A_Cabecera has no Por_Control and its fields move down by one.
std::vector<KeySpec> HeaderKeys(FileId file, bool autoNumbered) {
  // Fills in the file, so that the list below reads as name, fields and the three flags.
  auto k = [&](const char* name, std::vector<int> f, bool unique, bool primary, bool autoNo) {
    return KeySpec{file, name, std::move(f), unique, primary, autoNo};
  };
  std::vector<KeySpec> keys;
  // Has to be pushed first, because a key's position is its number: with it POR_NUMERO is key 2,
  // without it key 1.
  if (autoNumbered) keys.push_back(k("Por_Control", {1}, true, true, true));
  // Removing CONTROL lowers each field number by one: POR_NUMERO is {2, 3} on Cabecera and {1, 2}
  // on A_Cabecera, in both cases N_RECETA and REGIO.
  const int s = autoNumbered ? 0 : -1;
  // Takes over as the primary key where Por_Control is absent, which keeps one primary key per
  // file.
  keys.push_back(k("POR_NUMERO", {2 + s, 3 + s}, true, !autoNumbered, false));
  keys.push_back(k("POR_AFILIADO", {5 + s}, false, false, false));
  keys.push_back(k("POR_FECHEMIS", {9 + s}, false, false, false));
  // Fields 27 and 28 are MES and ANO, not FECHA_FAC as the key's name might suggest.
  keys.push_back(k("POR_FECHFAC", {27 + s, 28 + s}, false, false, false));
  keys.push_back(k("POR_FARMACIA", {15 + s}, false, false, false));
  // Field 14 is MATRI.
  keys.push_back(k("POR_MEDICO", {14 + s}, false, false, false));
  keys.push_back(k("POR_PLAN", {8 + s}, false, false, false));
  return keys;
}

TEST(Dictionary, KeysInRegistrationOrderWithTheirDescriptionsAndFlags) {
  struct Expected {
    FileId file;
    std::vector<KeySpec> keys;
    // Spelled out in full instead of being joined from prefix and name, so that a wrong prefix in
    // a declaration shows up.
    std::vector<std::string> descriptions;
  };
  // The line files number their fields without a shift helper: TROQUEL is field 7 in Detalle and 6
  // in A_DETALLE, where CONTROL is missing. Por_Control is not unique on the line files, since the
  // lines of one prescription share its CONTROL.
  const std::vector<Expected> files = {
      {FileId::Cabecera, HeaderKeys(FileId::Cabecera, true),
       {"exp:Por_Control", "exp:POR_NUMERO", "exp:POR_AFILIADO", "exp:POR_FECHEMIS",
        "exp:POR_FECHFAC", "exp:POR_FARMACIA", "exp:POR_MEDICO", "exp:POR_PLAN"}},
      {FileId::HISTORICO_CABECERA, HeaderKeys(FileId::HISTORICO_CABECERA, true),
       {"HC:Por_Control", "HC:POR_NUMERO", "HC:POR_AFILIADO", "HC:POR_FECHEMIS",
        "HC:POR_FECHFAC", "HC:POR_FARMACIA", "HC:POR_MEDICO", "HC:POR_PLAN"}},
      {FileId::A_Cabecera, HeaderKeys(FileId::A_Cabecera, false),
       {"exp1:POR_NUMERO", "exp1:POR_AFILIADO", "exp1:POR_FECHEMIS", "exp1:POR_FECHFAC",
        "exp1:POR_FARMACIA", "exp1:POR_MEDICO", "exp1:POR_PLAN"}},
      {FileId::Detalle,
       {{FileId::Detalle, "Control_Duplicado", {2, 3, 7}, true, true, false},
        {FileId::Detalle, "Por_Control", {1}, false, false, false},
        {FileId::Detalle, "POR_NUMERO", {2, 3}, false, false, false},
        {FileId::Detalle, "POR_NRO_REGISTRO", {6}, false, false, false},
        {FileId::Detalle, "POR_TROQUEL", {7}, false, false, false},
        {FileId::Detalle, "POR_CODIGO_BARRA", {8}, false, false, false},
        {FileId::Detalle, "POR_NOMBRE", {9}, false, false, false},
        {FileId::Detalle, "por_mesfac", {4, 5}, false, false, false}},
       {"Id_:Control_Duplicado", "Id_:Por_Control", "Id_:POR_NUMERO", "Id_:POR_NRO_REGISTRO",
        "Id_:POR_TROQUEL", "Id_:POR_CODIGO_BARRA", "Id_:POR_NOMBRE", "Id_:por_mesfac"}},
      {FileId::HISTORICO_DETALLE,
       {{FileId::HISTORICO_DETALLE, "Control_Duplicado", {2, 3, 7}, true, true, false},
        {FileId::HISTORICO_DETALLE, "Por_Control", {1}, false, false, false},
        {FileId::HISTORICO_DETALLE, "POR_NUMERO", {2, 3}, false, false, false},
        {FileId::HISTORICO_DETALLE, "POR_NRO_REGISTRO", {6}, false, false, false},
        {FileId::HISTORICO_DETALLE, "POR_TROQUEL", {7}, false, false, false},
        {FileId::HISTORICO_DETALLE, "POR_CODIGO_BARRA", {8}, false, false, false},
        {FileId::HISTORICO_DETALLE, "POR_NOMBRE", {9}, false, false, false},
        {FileId::HISTORICO_DETALLE, "por_mesfac", {4, 5}, false, false, false}},
       {"HD:Control_Duplicado", "HD:Por_Control", "HD:POR_NUMERO", "HD:POR_NRO_REGISTRO",
        "HD:POR_TROQUEL", "HD:POR_CODIGO_BARRA", "HD:POR_NOMBRE", "HD:por_mesfac"}},
      {FileId::A_DETALLE,
       {{FileId::A_DETALLE, "POR_NUMERO_ORDEN", {1, 2, 6}, true, true, false},
        {FileId::A_DETALLE, "POR_NRO_REGISTRO", {5}, false, false, false},
        {FileId::A_DETALLE, "POR_TROQUEL", {6}, false, false, false},
        {FileId::A_DETALLE, "POR_CODIGO_BARRA", {7}, false, false, false},
        {FileId::A_DETALLE, "POR_NOMBRE", {8}, false, false, false}},
       {"Id_1:POR_NUMERO_ORDEN", "Id_1:POR_NRO_REGISTRO", "Id_1:POR_TROQUEL",
        "Id_1:POR_CODIGO_BARRA", "Id_1:POR_NOMBRE"}},
      {FileId::datafarm,
       {{FileId::datafarm, "por_numero", {1}, true, true, false},
        {FileId::datafarm, "por_nombre", {2}, false, false, false}},
       {"dat:por_numero", "dat:por_nombre"}},
  };
  ASSERT_EQ(files.size(), dictionary::kFileCount);
  for (const Expected& e : files) {
    const FileDecl& d = dictionary::Decl(e.file);
    SCOPED_TRACE(d.label);
    // This and the next check are fatal because the loop uses one index for the declared keys, the
    // expected keys and the descriptions.
    ASSERT_EQ(d.keys.size(), e.keys.size());
    ASSERT_EQ(e.descriptions.size(), e.keys.size());
    int primaries = 0;
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
      const driver::KeyDecl& k = d.keys[i];
      const KeySpec& want = e.keys[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(k.name, want.name);
      EXPECT_EQ(k.description, e.descriptions[i]);
      EXPECT_EQ(k.fields, want.fields);
      EXPECT_EQ(k.unique, want.unique);
      EXPECT_EQ(k.primary, want.primary);
      EXPECT_EQ(k.autoNumber, want.autoNumber);
      // Both flags hold for all keys of all files, which is why KeySpec has no members for them.
      EXPECT_TRUE(k.noCase);
      EXPECT_TRUE(k.excludeEmpty);
      // A key can be looked up by its bare name or by its prefixed description, and both must give
      // the position counted from 1.
      EXPECT_EQ(d.keyNumber(k.name), static_cast<int>(i + 1));
      EXPECT_EQ(d.keyNumber(k.description), static_cast<int>(i + 1));
      primaries += k.primary ? 1 : 0;
    }
    // Neither zero nor two primary keys would be noticed by the key count, so they are counted
    // separately.
    EXPECT_EQ(primaries, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Names, values and buffers through the declarations.

using dictionary_test::Val;

TEST(Dictionary, FieldNamesResolveWithOrWithoutPrefixInAnyCase) {
  const FileDecl& cab = dictionary::CabeceraDecl();
  EXPECT_EQ(cab.fieldNumber("REGIO"), 3);
  EXPECT_EQ(cab.fieldNumber("exp:regio"), 3);
  EXPECT_EQ(cab.fieldNumber("EXP:CANTIDAD_REMEDIOS"), 31);
  EXPECT_EQ(cab.fieldNumber("exp1:REGIO"), 0);  // another file's prefix
  // 0 means not found; it cannot clash with a real field, as numbering starts at 1.
  EXPECT_EQ(cab.fieldNumber("NADA"), 0);
  EXPECT_EQ(cab.fieldNumber(""), 0);
  // The way back gives the declared spelling, whatever case was used for the lookup.
  EXPECT_EQ(cab.qualifiedFieldName(3), "exp:REGIO");
  EXPECT_EQ(dictionary::DetalleDecl().qualifiedFieldName(12), "Id_:CANTIDAD");
  EXPECT_EQ(dictionary::DetalleDecl().fieldNumber("id_:cantidad"), 12);
  // 30 here against 31 on Cabecera: the missing CONTROL moves the field down by one.
  EXPECT_EQ(dictionary::A_CabeceraDecl().fieldNumber("exp1:cantidad_remedios"), 30);
  EXPECT_EQ(dictionary::A_DETALLEDecl().fieldNumber("ID_1:TROQUEL"), 6);
  // Key names follow the same rule for prefix and case. Por_Control is key 1, which makes
  // POR_FECHFAC the fifth.
  EXPECT_EQ(dictionary::HISTORICO_CABECERADecl().keyNumber("hc:por_fechfac"), 5);
}

TEST(Dictionary, ClearGivesBlankTextAndZeroNumbersInEveryField) {
  // The record comes in by value with its own type, so sizeof and clear() are those of the layout
  // being checked, and the filling below touches a copy.
  auto check = [](const FileDecl& d, auto record) {
    SCOPED_TRACE(d.label);
    // 0x5A is neither a blank nor zero, so a field that clear() forgets cannot pass as empty.
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    record.clear();
    for (int f = 1; f <= static_cast<int>(d.fields.size()); ++f) {
      EXPECT_TRUE(driver::FieldIsEmpty(d, &record, f)) << d.field(f).name;
      // Numbers must be zero in every byte, which is stricter than reading as empty. Text is left
      // out, since its empty form is blanks and not zero bytes.
      if (d.field(f).type != FieldType::String) {
        const auto* p = reinterpret_cast<const unsigned char*>(&record) + d.field(f).offset;
        for (std::size_t b = 0; b < d.field(f).size; ++b) EXPECT_EQ(p[b], 0) << d.field(f).name;
      }
    }
  };
  check(dictionary::CabeceraDecl(), dictionary::PrescriptionRecord{});
  check(dictionary::A_CabeceraDecl(), dictionary::PrescriptionExportRecord{});
  check(dictionary::DetalleDecl(), dictionary::MedicineLineRecord{});
  check(dictionary::A_DETALLEDecl(), dictionary::MedicineLineExportRecord{});
  check(dictionary::datafarmDecl(), dictionary::PharmacyRecord{});
}

TEST(Dictionary, ReadAndWriteFieldConvertAndRefuseWhatDoesNotFit) {
  const FileDecl& d = dictionary::CabeceraDecl();
  // One record serves the whole test: a refused write is often followed by a read that expects the
  // value of the last accepted one.
  dictionary::PrescriptionRecord r;
  auto num = [&](const char* name) { return driver::ReadField(d, &r, d.fieldNumber(name)).number; };
  auto text = [&](const char* name) { return driver::ReadField(d, &r, d.fieldNumber(name)).text; };
  // Returns whether the value was taken. Looking the field up by name means that a misspelt name
  // gives field 0, which WriteField refuses.
  auto write = [&](const char* name, rt::Value v) {
    return driver::WriteField(d, &r, d.fieldNumber(name), v);
  };

  // A date as its day number, written from the field's first byte: 1 January 1970.
  EXPECT_TRUE(write("FECHA_PRESCRIPCION", rt::Value::Number(rt::DayNumber(1, 1, 1970))));
  // The day number has 5 characters and the field 20, so 15 blanks follow; reading it as text
  // gives it without them.
  EXPECT_EQ(r.FECHA_PRESCRIPCION.raw(), std::string("61730") + std::string(15, ' '));
  EXPECT_EQ(text("FECHA_PRESCRIPCION"), "61730");

  // DECIMAL: value / 100, rounding to hundredths, refusing more digits than it holds.
  EXPECT_TRUE(write("IMPORT_FACTURADO", rt::Value::Number(1234.565)));
  EXPECT_EQ(r.IMPORT_FACTURADO.hundredths(), 123457);
  EXPECT_DOUBLE_EQ(num("IMPORT_FACTURADO"), 1234.57);
  EXPECT_TRUE(write("DEBITO", rt::Value::Number(-0.05)));
  EXPECT_DOUBLE_EQ(num("DEBITO"), -0.05);
  // DEBITO has 4 bytes, which hold seven digits: 99999.99 just fits, while 100000.00 needs eight.
  EXPECT_TRUE(write("DEBITO", rt::Value::Number(99999.99)));
  EXPECT_FALSE(write("DEBITO", rt::Value::Number(100000)));
  // The refused 100000 has left the earlier value in place.
  EXPECT_DOUBLE_EQ(num("DEBITO"), 99999.99);
  // The 7-byte fields hold thirteen digits, and this is the largest such amount; its hundredths no
  // longer fit in 32 bits.
  EXPECT_TRUE(write("IMPORT_TOTAL", rt::Value::Number(99999999999.99)));
  EXPECT_EQ(r.IMPORT_TOTAL.hundredths(), 9999999999999);

  // Integers: range-checked, fraction dropped; texts read as numbers, blank as 0.
  EXPECT_TRUE(write("REGIO", rt::Value::Number(255)));
  // REGIO is a single unsigned byte, so 255 is the last value accepted and 256 must not wrap round
  // to 0.
  EXPECT_FALSE(write("REGIO", rt::Value::Number(256)));
  EXPECT_FALSE(write("REGIO", rt::Value::Number(-1)));
  EXPECT_EQ(Val(r.REGIO), 255);
  // Blanks around the digits are ignored.
  EXPECT_TRUE(write("FARMACIA", rt::Value::Text(" -12 ")));
  EXPECT_EQ(Val(r.FARMACIA), -12);
  // Text that is not a number is refused instead of counting as 0; blank text is the case that
  // does give 0.
  EXPECT_FALSE(write("FARMACIA", rt::Value::Text("doce")));
  EXPECT_EQ(Val(r.FARMACIA), -12);
  // Integers cut the fraction, so 42.9 gives 42, whereas a DECIMAL field rounds.
  EXPECT_TRUE(write("N_RECETA", rt::Value::Number(42.9)));
  EXPECT_EQ(Val(r.N_RECETA), 42);
  EXPECT_TRUE(write("N_RECETA", rt::Value::Text("")));
  EXPECT_EQ(Val(r.N_RECETA), 0);
  EXPECT_TRUE(write("MATRI", rt::Value::Number(123456.5)));
  EXPECT_EQ(Val(r.MATRI), 123456.5);

  // STRING: Windows-1252 bytes kept as they are; too long is refused, not cut.
  EXPECT_TRUE(write("MES", rt::Value::Text("12")));
  EXPECT_FALSE(write("MES", rt::Value::Text("123")));
  // Four characters for a field of two: the text is measured without its trailing blanks, so one
  // character remains and is padded to "3 ".
  EXPECT_TRUE(write("MES", rt::Value::Text("3   ")));  // trailing blanks do not count
  EXPECT_EQ(r.MES.raw(), "3 ");
  // A number goes into a text field as its digits; "100" needs three characters and MES has two.
  EXPECT_FALSE(write("MES", rt::Value::Number(100)));
  EXPECT_EQ(r.MES.raw(), "3 ");
  // The literal is split because the letter a is a hexadecimal digit and would otherwise be read
  // as part of the \xF1 escape.
  EXPECT_TRUE(write("APELLIDO_Y_NOMBRE", rt::Value::Text("Pe\xF1" "a")));
  EXPECT_EQ(text("APELLIDO_Y_NOMBRE"), "Pe\xF1" "a");

  // Field numbers out of range.
  EXPECT_FALSE(driver::WriteField(d, &r, 0, rt::Value::Number(1)));
  // The record has 39 fields, so 0 and 40 are the nearest numbers outside the range.
  EXPECT_FALSE(driver::WriteField(d, &r, 40, rt::Value::Number(1)));
  // Reading a field that does not exist yields a text value and does not fail.
  EXPECT_TRUE(driver::ReadField(d, &r, 40).isText());
}

// ---------------------------------------------------------------------------------------------
// Copies between files.

template <class Rec>
Rec RandomBytes(unsigned seed) {
  Rec r;
  // A fixed seed gives the same bytes in each run, so a failing seed can be repeated.
  std::mt19937 gen(seed);
  auto* p = reinterpret_cast<unsigned char*>(&r);
  // Fills the fields with arbitrary bytes, including ones that no proper number or text would
  // have. A copy that converted values on the way could not reproduce them all.
  for (std::size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<unsigned char>(gen());
  return r;
}

// Both directions are compared with the original, for headers through CopyByName and for lines
// through a prepared FieldCopy.
TEST(Dictionary, MovingToHistoryAndBackKeepsEveryByte) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const auto original = RandomBytes<dictionary::PrescriptionRecord>(seed);
    dictionary::PrescriptionRecord history, back;
    auto r1 = dictionary::CopyByName(dictionary::HISTORICO_CABECERADecl(), &history,
                                     dictionary::CabeceraDecl(), &original);
    auto r2 = dictionary::CopyByName(dictionary::CabeceraDecl(), &back,
                                     dictionary::HISTORICO_CABECERADecl(), &history);
    EXPECT_TRUE(r1.ok() && r2.ok());
    // The number of fields in kPrescription: both sides have the same layout, so none is left out.
    EXPECT_EQ(r1.copied, 39);
    EXPECT_EQ(std::memcmp(&original, &history, sizeof original), 0);
    EXPECT_EQ(std::memcmp(&original, &back, sizeof original), 0);

    const auto line = RandomBytes<dictionary::MedicineLineRecord>(seed);
    dictionary::MedicineLineRecord hline, lineBack;
    // FieldCopy is built from the two declarations, target first, and then applied to buffers;
    // Apply takes its arguments in the same order.
    const dictionary::FieldCopy toHistory(dictionary::HISTORICO_DETALLEDecl(),
                                          dictionary::DetalleDecl());
    const dictionary::FieldCopy fromHistory(dictionary::DetalleDecl(),
                                            dictionary::HISTORICO_DETALLEDecl());
    EXPECT_EQ(toHistory.Apply(&hline, &line).copied, 15);
    fromHistory.Apply(&lineBack, &hline);
    // Comparing the memory of the whole struct is valid because the first test shows that it has
    // no padding.
    EXPECT_EQ(std::memcmp(&line, &lineBack, sizeof line), 0);
  }
}

TEST(Dictionary, ExportCopyWritesTheBranchAsTextAndKeepsTheRest) {
  const dictionary::FieldCopy copy(dictionary::A_CabeceraDecl(), dictionary::CabeceraDecl());
  // 39 source fields less CONTROL, which the export file does not have.
  EXPECT_EQ(copy.pairs().size(), 38u);

  auto source = RandomBytes<dictionary::PrescriptionRecord>(7);
  struct Branch { rt::BYTE regio; const char* text; };
  for (const Branch b : {Branch{7, "7 "}, Branch{42, "42"}, Branch{99, "99"}, Branch{1, "1 "}}) {
    source.REGIO = b.regio;
    // Starts out full of other bytes, so a field that the copy skips would show up in the
    // comparison below.
    auto target = RandomBytes<dictionary::PrescriptionExportRecord>(99);  // an earlier record
    const auto result = copy.Apply(&target, &source);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.copied, 38);
    // The branch number is written from the left and padded with a blank: 7 becomes "7 ", not "07"
    // or " 7".
    EXPECT_EQ(target.REGIO.raw(), b.text);
    // Every other field is the source's, byte for byte: the two layouts differ only in the
    // missing CONTROL (4 bytes) and REGIO (1 byte -> 2).
    const auto* s = reinterpret_cast<const unsigned char*>(&source);
    const auto* t = reinterpret_cast<const unsigned char*>(&target);
    // Compared by value, since N_RECETA lies at offset 4 in the source and 0 in the target.
    EXPECT_EQ(Val(target.N_RECETA), Val(source.N_RECETA));
    // What follows REGIO starts at 4 + 2 = 6 in the target and at 4 + 4 + 1 = 9 in the source, and
    // runs for the remaining 550 bytes.
    EXPECT_EQ(std::memcmp(t + 6, s + 9, 556 - 6), 0);
  }

  // A branch that its two characters cannot hold is not cut to a wrong branch.
  source.REGIO = 100;
  dictionary::PrescriptionExportRecord target;
  const auto result = copy.Apply(&target, &source);
  // refused lists field numbers of the target: REGIO is field 2 there and field 3 in the source.
  ASSERT_EQ(result.refused, std::vector<int>{2});
  EXPECT_EQ(target.REGIO.raw(), "  ");
  // One of the 38 pairs was refused and the other 37 were still copied, so a refusal does not stop
  // the copy.
  EXPECT_EQ(result.copied, 37);

  // Lines: the same branch text as their prescription.
  dictionary::MedicineLineRecord line;
  line.CONTROL = 5;
  line.N_RECETA = 123;
  line.REGIO = 7;
  line.MES = "3";
  line.ANO = "2024";
  line.TROQUEL = 4455;
  // Thirteen digits are still exact in a REAL of 8 bytes, so the comparison below can ask for
  // equality.
  line.COD_BARRA = 7790001234567.0;
  line.CANTIDAD = 2;
  line.PRECIO_U = 10.5;
  line.PRECIO_PRODUCTO = 21;
  line.NOMBRE_P = "Ibupirac";
  // -150 hundredths is -1.50; the sign has to survive the copy as well.
  line.AC_BRULVEK.setHundredths(-150);
  dictionary::MedicineLineExportRecord exported;
  const auto lr = dictionary::CopyByName(dictionary::A_DETALLEDecl(), &exported,
                                         dictionary::DetalleDecl(), &line);
  EXPECT_TRUE(lr.ok());
  // Fifteen line fields less CONTROL.
  EXPECT_EQ(lr.copied, 14);
  EXPECT_EQ(exported.REGIO.raw(), "7 ");
  EXPECT_EQ(Val(exported.N_RECETA), 123);
  EXPECT_EQ(exported.MES.raw(), "3 ");
  EXPECT_EQ(exported.ANO.raw(), "2024");
  EXPECT_EQ(Val(exported.TROQUEL), 4455u);
  EXPECT_EQ(Val(exported.COD_BARRA), 7790001234567.0);
  EXPECT_EQ(Val(exported.CANTIDAD), 2);
  EXPECT_EQ(Val(exported.PRECIO_PRODUCTO), 21);
  EXPECT_EQ(exported.NOMBRE_P.str(), "Ibupirac");
  EXPECT_EQ(exported.AC_BRULVEK.hundredths(), -150);
}

// The month filter over a real record buffer and the globals bound in a scope, as a view
// evaluates it: record fields first, then the thread's bound names.
TEST(Dictionary, MonthFilterOverARecordAndBoundGlobals) {
  rt::String<20> mes("3"), ano("2024");
  rt::BindScope scope;
  // Binds the variable itself and not its present text, which the end of this test depends on.
  scope.BindString("glo:mes", mes);
  scope.BindString("glo:ano", ano);

  dictionary::PrescriptionRecord exp;
  const FileDecl& d = dictionary::CabeceraDecl();
  const rt::FilterResolver resolve = [&](std::string_view name) -> std::optional<rt::Value> {
    // A bare name would also resolve as a field, so the colon is required to keep unprefixed names
    // for the bound ones. glo:mes has a colon but another prefix, gives field 0 and falls through
    // to LookupBound.
    if (const int f = d.fieldNumber(std::string(name)); f != 0 && name.find(':') != name.npos)
      return driver::ReadField(d, &exp, f);
    return rt::LookupBound(name);
  };
  // Parsed once and evaluated for each record; the resolver fetches the current values every time.
  const rt::Filter f = rt::Filter::Parse("glo:mes = exp:mes and glo:ano = exp:ano");
  ASSERT_TRUE(f.ok()) << f.error();

  struct Row { const char* mes; const char* ano; bool in; };
  // The comparison is between texts: "03" does not equal "3", although both are the same month as
  // numbers. The remaining rows vary the year, leave both fields empty or use a month that
  // contains the 3.
  for (const Row row : {Row{"3", "2024", true}, Row{"03", "2024", false}, Row{"3", "2023", false},
                        Row{"", "", false}, Row{"13", "2024", false}}) {
    exp.MES = row.mes;
    exp.ANO = row.ano;
    const auto r = f.Evaluate(resolve);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, row.in) << row.mes << "/" << row.ano;
  }
  // Puts back the row that matched, because the loop ended on one that did not; otherwise the
  // false below would prove nothing.
  exp.MES = "3";
  exp.ANO = "2024";
  mes = "0";  // another window changes the month: the next record sees it
  EXPECT_FALSE(f.Evaluate(resolve).value);
}

}  // namespace
