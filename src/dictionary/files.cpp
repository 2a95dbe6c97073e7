/*
 * Builds the declarations of the data files (fields, keys, disk names) from the record structs,
 * and copies records between files by field name. FIELD reads type, offset and size from a struct
 * member, static assertions check the finished tables at compile time, and MakeDecl joins them
 * with key rows into the declarations that Table builds once and Decl hands out. FieldCopy pairs
 * two declarations by name when it is constructed; Apply then moves one record at a time along
 * those pairs.
 */
#include "dictionary/files.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>

#include "dictionary/records.h"

namespace dictionary {
namespace {

using driver::FieldType;

// Maps a member's C++ type to the driver's field type. The general template has no body, so a
// record member of a type without a specialisation below stops the compilation instead of getting
// a wrong type.
template <class T>
struct FieldTypeOf;
template <> struct FieldTypeOf<rt::BYTE> { static constexpr FieldType value = FieldType::Byte; };
template <> struct FieldTypeOf<rt::SHORT> { static constexpr FieldType value = FieldType::Short; };
template <> struct FieldTypeOf<rt::USHORT> { static constexpr FieldType value = FieldType::UShort; };
template <> struct FieldTypeOf<rt::LONG> { static constexpr FieldType value = FieldType::Long; };
template <> struct FieldTypeOf<rt::ULONG> { static constexpr FieldType value = FieldType::ULong; };
template <> struct FieldTypeOf<rt::REAL> { static constexpr FieldType value = FieldType::Real; };
template <std::size_t N>
struct FieldTypeOf<rt::Decimal<N>> { static constexpr FieldType value = FieldType::Decimal; };
template <std::size_t N>
struct FieldTypeOf<rt::String<N>> { static constexpr FieldType value = FieldType::String; };

// Every Decimal member is declared with two decimal places, whatever its byte count, and other
// types with none. A decimal with another scale would need a change here, since the C++ type
// carries only the size.
template <class T>
constexpr int DecimalsOf() {
  return FieldTypeOf<T>::value == FieldType::Decimal ? 2 : 0;
}

// A field as compile-time data: the name stays a plain pointer so that the tables can be constexpr
// and checked by static_assert. MakeDecl later turns each row into a driver::FieldDecl.
struct FieldRow {
  const char* name;
  FieldType type;
  std::size_t offset;
  std::size_t size;
  int decimals;
};

// One row per member, taken from the struct itself.
#define FIELD(REC, NAME)                                                        \
  FieldRow {                                                                    \
    #NAME, FieldTypeOf<decltype(REC::NAME)>::value, offsetof(REC, NAME),        \
        sizeof(REC::NAME), DecimalsOf<decltype(REC::NAME)>()                    \
  }

// The rows must follow one another without gaps and end at the record's end: this catches a
// member left out of a table or listed out of order.
template <std::size_t K>
constexpr bool Contiguous(const std::array<FieldRow, K>& rows, std::size_t recordSize) {
  // `at` is the offset the next row must have. Rows of 4 and 2 bytes need offsets 0 and 4 and a
  // record size of 6; if the second stood at 8, the test would fail at 4. Padding inserted by the
  // compiler fails in the same way, so the record structs have to stay packed.
  std::size_t at = 0;
  for (const FieldRow& r : rows) {
    if (r.offset != at) return false;
    at += r.size;
  }
  // Catches members missing at the end of the table, which leave no gap between the rows that are
  // there.
  return at == recordSize;
}

// The order of the rows fixes the field numbers, counted from 1: CONTROL is 1, N_RECETA 2, REGIO
// 3. A new member goes into the struct and the table at the same place, and the array size grows
// with it.
constexpr std::array<FieldRow, 39> kPrescriptionFields = {
    FIELD(PrescriptionRecord, CONTROL),
    FIELD(PrescriptionRecord, N_RECETA),
    FIELD(PrescriptionRecord, REGIO),
    FIELD(PrescriptionRecord, N_ORDEN),
    FIELD(PrescriptionRecord, AFILIADO),
    FIELD(PrescriptionRecord, N_BENEF),
    FIELD(PrescriptionRecord, APELLIDO_Y_NOMBRE),
    FIELD(PrescriptionRecord, PLAN),
    FIELD(PrescriptionRecord, FECHA_EMIS),
    FIELD(PrescriptionRecord, FECHA_VAL),
    FIELD(PrescriptionRecord, HORA_EMIS),
    FIELD(PrescriptionRecord, OPERADOR_EMIS),
    FIELD(PrescriptionRecord, OBSERV_EMIS),
    FIELD(PrescriptionRecord, MATRI),
    FIELD(PrescriptionRecord, FARMACIA),
    FIELD(PrescriptionRecord, DIAGNOSTICO),
    FIELD(PrescriptionRecord, DIAGNOSTICO2),
    FIELD(PrescriptionRecord, OBSERV_FAC),
    FIELD(PrescriptionRecord, IMPORT_TOTAL),
    FIELD(PrescriptionRecord, IMPORT_FACTURADO),
    FIELD(PrescriptionRecord, COSEGURO),
    FIELD(PrescriptionRecord, ACBRULVEK),
    FIELD(PrescriptionRecord, PORCENTAJE),
    FIELD(PrescriptionRecord, FECHA_PRESCRIPCION),
    FIELD(PrescriptionRecord, FECHA_VENTA),
    FIELD(PrescriptionRecord, BAJA),
    FIELD(PrescriptionRecord, MES),
    FIELD(PrescriptionRecord, ANO),
    FIELD(PrescriptionRecord, FACTURADO),
    FIELD(PrescriptionRecord, N_LIQUIDACION),
    FIELD(PrescriptionRecord, CANTIDAD_REMEDIOS),
    FIELD(PrescriptionRecord, DEBITO),
    FIELD(PrescriptionRecord, CREDITO),
    FIELD(PrescriptionRecord, OPERADOR_CARGA),
    FIELD(PrescriptionRecord, OPERADOR_FAC),
    FIELD(PrescriptionRecord, FECHA_CARGA),
    FIELD(PrescriptionRecord, FECHA_FAC),
    FIELD(PrescriptionRecord, HORA_CATGA),
    FIELD(PrescriptionRecord, HORA_FAC),
};
// Also guards the array size: if it were larger than the number of rows, the spare rows would be
// zeroed, and their offset 0 would not match the running offset.
static_assert(Contiguous(kPrescriptionFields, sizeof(PrescriptionRecord)));

// The same names in the same order as kPrescriptionFields, but without CONTROL, so every number is
// one lower: N_RECETA is 1 here and 2 there. Copies between the two layouts must therefore go by
// name and not by number.
constexpr std::array<FieldRow, 38> kPrescriptionExportFields = {
    FIELD(PrescriptionExportRecord, N_RECETA),
    FIELD(PrescriptionExportRecord, REGIO),
    FIELD(PrescriptionExportRecord, N_ORDEN),
    FIELD(PrescriptionExportRecord, AFILIADO),
    FIELD(PrescriptionExportRecord, N_BENEF),
    FIELD(PrescriptionExportRecord, APELLIDO_Y_NOMBRE),
    FIELD(PrescriptionExportRecord, PLAN),
    FIELD(PrescriptionExportRecord, FECHA_EMIS),
    FIELD(PrescriptionExportRecord, FECHA_VAL),
    FIELD(PrescriptionExportRecord, HORA_EMIS),
    FIELD(PrescriptionExportRecord, OPERADOR_EMIS),
    FIELD(PrescriptionExportRecord, OBSERV_EMIS),
    FIELD(PrescriptionExportRecord, MATRI),
    FIELD(PrescriptionExportRecord, FARMACIA),
    FIELD(PrescriptionExportRecord, DIAGNOSTICO),
    FIELD(PrescriptionExportRecord, DIAGNOSTICO2),
    FIELD(PrescriptionExportRecord, OBSERV_FAC),
    FIELD(PrescriptionExportRecord, IMPORT_TOTAL),
    FIELD(PrescriptionExportRecord, IMPORT_FACTURADO),
    FIELD(PrescriptionExportRecord, COSEGURO),
    FIELD(PrescriptionExportRecord, ACBRULVEK),
    FIELD(PrescriptionExportRecord, PORCENTAJE),
    FIELD(PrescriptionExportRecord, FECHA_PRESCRIPCION),
    FIELD(PrescriptionExportRecord, FECHA_VENTA),
    FIELD(PrescriptionExportRecord, BAJA),
    FIELD(PrescriptionExportRecord, MES),
    FIELD(PrescriptionExportRecord, ANO),
    FIELD(PrescriptionExportRecord, FACTURADO),
    FIELD(PrescriptionExportRecord, N_LIQUIDACION),
    FIELD(PrescriptionExportRecord, CANTIDAD_REMEDIOS),
    FIELD(PrescriptionExportRecord, DEBITO),
    FIELD(PrescriptionExportRecord, CREDITO),
    FIELD(PrescriptionExportRecord, OPERADOR_CARGA),
    FIELD(PrescriptionExportRecord, OPERADOR_FAC),
    FIELD(PrescriptionExportRecord, FECHA_CARGA),
    FIELD(PrescriptionExportRecord, FECHA_FAC),
    FIELD(PrescriptionExportRecord, HORA_CATGA),
    FIELD(PrescriptionExportRecord, HORA_FAC),
};
static_assert(Contiguous(kPrescriptionExportFields, sizeof(PrescriptionExportRecord)));

// CONTROL and N_RECETA lead here too, but the numbers belong to this layout alone: MES is 4 here
// and 27 in kPrescriptionFields.
constexpr std::array<FieldRow, 15> kMedicineLineFields = {
    FIELD(MedicineLineRecord, CONTROL),
    FIELD(MedicineLineRecord, N_RECETA),
    FIELD(MedicineLineRecord, REGIO),
    FIELD(MedicineLineRecord, MES),
    FIELD(MedicineLineRecord, ANO),
    FIELD(MedicineLineRecord, NRO_REGISTRO),
    FIELD(MedicineLineRecord, TROQUEL),
    FIELD(MedicineLineRecord, COD_BARRA),
    FIELD(MedicineLineRecord, NOMBRE_P),
    FIELD(MedicineLineRecord, PRESENTACION),
    FIELD(MedicineLineRecord, PRECIO_U),
    FIELD(MedicineLineRecord, CANTIDAD),
    FIELD(MedicineLineRecord, PRECIO_PRODUCTO),
    FIELD(MedicineLineRecord, LABORATORIO),
    FIELD(MedicineLineRecord, AC_BRULVEK),
};
static_assert(Contiguous(kMedicineLineFields, sizeof(MedicineLineRecord)));

// The medicine line layout without CONTROL, which again moves each number down by one: TROQUEL is
// 6 here and 7 in kMedicineLineFields.
constexpr std::array<FieldRow, 14> kMedicineLineExportFields = {
    FIELD(MedicineLineExportRecord, N_RECETA),
    FIELD(MedicineLineExportRecord, REGIO),
    FIELD(MedicineLineExportRecord, MES),
    FIELD(MedicineLineExportRecord, ANO),
    FIELD(MedicineLineExportRecord, NRO_REGISTRO),
    FIELD(MedicineLineExportRecord, TROQUEL),
    FIELD(MedicineLineExportRecord, COD_BARRA),
    FIELD(MedicineLineExportRecord, NOMBRE_P),
    FIELD(MedicineLineExportRecord, PRESENTACION),
    FIELD(MedicineLineExportRecord, PRECIO_U),
    FIELD(MedicineLineExportRecord, CANTIDAD),
    FIELD(MedicineLineExportRecord, PRECIO_PRODUCTO),
    FIELD(MedicineLineExportRecord, LABORATORIO),
    FIELD(MedicineLineExportRecord, AC_BRULVEK),
};
static_assert(Contiguous(kMedicineLineExportFields, sizeof(MedicineLineExportRecord)));

constexpr std::array<FieldRow, 8> kPharmacyFields = {
    FIELD(PharmacyRecord, NUMERO),
    FIELD(PharmacyRecord, NOMBRE),
    FIELD(PharmacyRecord, DOMI),
    FIELD(PharmacyRecord, SUCURSAL),
    FIELD(PharmacyRecord, TELEF),
    FIELD(PharmacyRecord, LOCALIDAD),
    FIELD(PharmacyRecord, POSTAL),
    FIELD(PharmacyRecord, DGI),
};
static_assert(Contiguous(kPharmacyFields, sizeof(PharmacyRecord)));

#undef FIELD

// A key as written in the tables below, with its components by name so that a shift in field
// numbers does not touch it. The component list refers to a temporary array that lasts only for
// the MakeDecl call, so a KeyRow must not be kept.
struct KeyRow {
  const char* name;
  std::initializer_list<const char*> components;
  bool unique;
  bool primary;
  bool autoNumber;
};

template <std::size_t K>
driver::FileDecl MakeDecl(const char* label, const char* prefix, const char* diskName,
                          std::size_t recordSize, const std::array<FieldRow, K>& fields,
                          std::initializer_list<KeyRow> keys) {
  driver::FileDecl d;
  d.label = label;
  d.prefix = prefix;
  d.diskName = diskName;
  d.recordSize = recordSize;
  // The fields have to be complete before the keys are built, because the key loop looks its
  // components up in d.fields.
  d.fields.reserve(K);
  for (const FieldRow& r : fields)
    d.fields.push_back(driver::FieldDecl{r.name, r.type, r.offset, r.size, r.decimals});
  for (const KeyRow& k : keys) {
    driver::KeyDecl key;
    key.name = k.name;
    // Prefix and key name joined by a colon, for example "exp:POR_NUMERO" for that key of
    // Cabecera.
    key.description = std::string(prefix) + ":" + k.name;
    for (const char* c : k.components) {
      const int n = d.fieldNumber(c);
      // A component that names no field is a mistake in the table below, found by the first
      // test that touches the declaration.
      if (n == 0) throw std::logic_error(std::string(label) + ": key " + k.name + " names " + c);
      // Components are stored as numbers of this file's own fields, in the order given. POR_NUMERO
      // names N_RECETA and REGIO, which gives 2 and 3 in Cabecera but 1 and 2 in A_Cabecera.
      key.fields.push_back(n);
    }
    key.unique = k.unique;
    key.primary = k.primary;
    key.autoNumber = k.autoNumber;
    // Not part of KeyRow: every key of every file ignores case and leaves out empty values. A key
    // that needs something else would first need a column for it.
    key.noCase = true;
    key.excludeEmpty = true;
    d.keys.push_back(std::move(key));
  }
  return d;
}

// Header files: Cabecera and HISTORICO_CABECERA share layout and keys.
driver::FileDecl PrescriptionDecl(const char* label, const char* prefix, const char* diskName) {
  // The flags after the components are unique, primary and autoNumber, in that order. Por_Control
  // is the only auto-numbered key in these tables; POR_NUMERO is unique as well, so N_RECETA
  // together with REGIO may occur once per file, while the remaining keys accept duplicates.
  return MakeDecl(label, prefix, diskName, sizeof(PrescriptionRecord), kPrescriptionFields,
                  {
                      {"Por_Control", {"CONTROL"}, true, true, true},
                      {"POR_NUMERO", {"N_RECETA", "REGIO"}, true, false, false},
                      {"POR_AFILIADO", {"AFILIADO"}, false, false, false},
                      {"POR_FECHEMIS", {"FECHA_EMIS"}, false, false, false},
                      {"POR_FECHFAC", {"MES", "ANO"}, false, false, false},
                      {"POR_FARMACIA", {"FARMACIA"}, false, false, false},
                      {"POR_MEDICO", {"MATRI"}, false, false, false},
                      {"POR_PLAN", {"PLAN"}, false, false, false},
                  });
}

driver::FileDecl MedicineLineDecl(const char* label, const char* prefix, const char* diskName) {
  // The primary key spans N_RECETA, REGIO and TROQUEL (fields 2, 3 and 7), so one N_RECETA and
  // REGIO can have many lines, but not two with the same TROQUEL. Por_Control is neither unique
  // nor auto-numbered here, so several lines may share a CONTROL value.
  return MakeDecl(label, prefix, diskName, sizeof(MedicineLineRecord), kMedicineLineFields,
                  {
                      {"Control_Duplicado", {"N_RECETA", "REGIO", "TROQUEL"}, true, true, false},
                      {"Por_Control", {"CONTROL"}, false, false, false},
                      {"POR_NUMERO", {"N_RECETA", "REGIO"}, false, false, false},
                      {"POR_NRO_REGISTRO", {"NRO_REGISTRO"}, false, false, false},
                      {"POR_TROQUEL", {"TROQUEL"}, false, false, false},
                      {"POR_CODIGO_BARRA", {"COD_BARRA"}, false, false, false},
                      {"POR_NOMBRE", {"NOMBRE_P"}, false, false, false},
                      {"por_mesfac", {"MES", "ANO"}, false, false, false},
                  });
}

// Position is meaning here: Decl uses the FileId value as index, so the entries must stand in the
// order of the enumerators. An entry missing at the end would not stop the compilation but leave
// an empty declaration.
const std::array<driver::FileDecl, kFileCount>& Table() {
  // Built on the first call, and only once even when several threads arrive together. If MakeDecl
  // throws, the table counts as not built and the next call tries again.
  static const std::array<driver::FileDecl, kFileCount> table = {
      PrescriptionDecl("Cabecera", "exp", "expfarmacia2.tps"),
      MedicineLineDecl("Detalle", "Id_", "Id_farmacia.TPS"),
      PrescriptionDecl("HISTORICO_CABECERA", "HC", "HCABECERA2.tps"),
      MedicineLineDecl("HISTORICO_DETALLE", "HD", "HDETALLE.TPS"),
      MakeDecl("A_Cabecera", "exp1", "Aexpfarm2.tps", sizeof(PrescriptionExportRecord),
               kPrescriptionExportFields,
               {
                   {"POR_NUMERO", {"N_RECETA", "REGIO"}, true, true, false},
                   {"POR_AFILIADO", {"AFILIADO"}, false, false, false},
                   {"POR_FECHEMIS", {"FECHA_EMIS"}, false, false, false},
                   {"POR_FECHFAC", {"MES", "ANO"}, false, false, false},
                   {"POR_FARMACIA", {"FARMACIA"}, false, false, false},
                   {"POR_MEDICO", {"MATRI"}, false, false, false},
                   {"POR_PLAN", {"PLAN"}, false, false, false},
               }),
      MakeDecl("A_DETALLE", "Id_1", "Aidfarma.TPS", sizeof(MedicineLineExportRecord),
               kMedicineLineExportFields,
               {
                   {"POR_NUMERO_ORDEN", {"N_RECETA", "REGIO", "TROQUEL"}, true, true, false},
                   {"POR_NRO_REGISTRO", {"NRO_REGISTRO"}, false, false, false},
                   {"POR_TROQUEL", {"TROQUEL"}, false, false, false},
                   {"POR_CODIGO_BARRA", {"COD_BARRA"}, false, false, false},
                   {"POR_NOMBRE", {"NOMBRE_P"}, false, false, false},
               }),
      MakeDecl("datafarm", "dat", "datafarm.TPS", sizeof(PharmacyRecord), kPharmacyFields,
               {
                   {"por_numero", {"NUMERO"}, true, true, false},
                   {"por_nombre", {"NOMBRE"}, false, false, false},
               }),
  };
  return table;
}

}  // namespace

// The index is not checked, so `file` must be one of the real files and not a count or a cast
// number. The reference stays valid until static objects are destroyed, which lets callers keep
// its address.
const driver::FileDecl& Decl(FileId file) { return Table()[static_cast<std::size_t>(file)]; }

const driver::FileDecl& CabeceraDecl() { return Decl(FileId::Cabecera); }
const driver::FileDecl& DetalleDecl() { return Decl(FileId::Detalle); }
const driver::FileDecl& HISTORICO_CABECERADecl() { return Decl(FileId::HISTORICO_CABECERA); }
const driver::FileDecl& HISTORICO_DETALLEDecl() { return Decl(FileId::HISTORICO_DETALLE); }
const driver::FileDecl& A_CabeceraDecl() { return Decl(FileId::A_Cabecera); }
const driver::FileDecl& A_DETALLEDecl() { return Decl(FileId::A_DETALLE); }
const driver::FileDecl& datafarmDecl() { return Decl(FileId::datafarm); }

// Only the addresses of the declarations are kept, so both must outlive this object; those from
// Decl do. The name lookups happen here once, so that Apply can run over many records without
// repeating them.
FieldCopy::FieldCopy(const driver::FileDecl& to, const driver::FileDecl& from)
    : to_(&to), from_(&from) {
  for (std::size_t i = 0; i < to.fields.size(); ++i) {
    const int source = from.fieldNumber(to.fields[i].name);
    // The index is turned into a field number by adding 1. From Cabecera to A_Cabecera the first
    // pair is 1 and 2 (N_RECETA), and the source's CONTROL is not used. In the other direction
    // CONTROL has no source and gets no pair.
    if (source != 0) pairs_.emplace_back(static_cast<int>(i + 1), source);
  }
}

// Both buffers must hold a whole record of their declaration and must not overlap. Target fields
// without a pair keep what they held, so a caller that wants them empty clears the record first.
// Each pair ends either in `copied` or in `refused`.
FieldCopy::Result FieldCopy::Apply(void* toBuffer, const void* fromBuffer) const {
  Result result;
  auto* out = static_cast<unsigned char*>(toBuffer);
  const auto* in = static_cast<const unsigned char*>(fromBuffer);
  for (const auto& [t, s] : pairs_) {
    const driver::FieldDecl& tf = to_->field(t);
    const driver::FieldDecl& sf = from_->field(s);
    // Decimal places are not compared; byte copying relies on equal type and size meaning equal
    // scale, which DecimalsOf ensures for the tables above. Any other difference, such as a String
    // of another length, goes through ReadField and WriteField.
    if (tf.type == sf.type && tf.size == sf.size) {
      // Bytes as they are: a value that round-trips through no conversion cannot change.
      std::memcpy(out + tf.offset, in + sf.offset, tf.size);
      ++result.copied;
    } else if (driver::WriteField(*to_, toBuffer, t, driver::ReadField(*from_, fromBuffer, s))) {
      ++result.copied;
    } else {
      // When the value cannot be written, the field is emptied so that nothing from an earlier
      // record in the same buffer passes for the new value. Its number in the target file is
      // reported, and the copy goes on with the next pair.
      driver::ClearField(*to_, toBuffer, t);
      result.refused.push_back(t);
    }
  }
  return result;
}

// Pairs the fields anew on each call, which suits a single record; a loop over a file does better
// to build one FieldCopy and call Apply for each record.
FieldCopy::Result CopyByName(const driver::FileDecl& to, void* toBuffer,
                             const driver::FileDecl& from, const void* fromBuffer) {
  return FieldCopy(to, from).Apply(toBuffer, fromBuffer);
}

}  // namespace dictionary
