// Record buffers of the seven data files, byte for byte as they are read and written.
//
// Each struct is the exact layout of one record: fields in declaration order, packed without
// gaps, numbers little-endian, text as blank-padded Windows-1252 bytes. Member names are the
// field names of the dictionary, so `EXP.N_RECETA` reads as the program names it. The layout is
// checked at compile time (every offset and the size); the driver converts these bytes to and
// from table rows, and files.h describes the same fields to it.
//
// `PrescriptionRecord` serves `Cabecera` and `HISTORICO_CABECERA`; `PrescriptionExportRecord`
// serves `A_Cabecera` (no CONTROL, REGIO as text). `MedicineLineRecord` serves `Detalle` and
// `HISTORICO_DETALLE`; `MedicineLineExportRecord` serves `A_DETALLE`. `PharmacyRecord` serves
// `datafarm`.
//
// A default-constructed record is clear: blank text, zero numbers; `clear()` brings a record back
// to that state. The structs are plain data: any thread may use its own copies; a thread's record
// buffers belong to that thread (the per-thread dictionary owns them).
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/rt/types.h"

namespace dictionary {

#pragma pack(push, 1)

struct PrescriptionRecord {
  rt::LONG CONTROL = 0;             // record number, given by auto-numbering; links the lines
  rt::LONG N_RECETA = 0;            // prescription number
  rt::BYTE REGIO = 0;               // branch that issued the pad, 1 to 99
  rt::String<20> N_ORDEN;
  rt::String<20> AFILIADO;          // member number
  rt::String<2> N_BENEF;            // member category
  rt::String<30> APELLIDO_Y_NOMBRE;
  rt::String<2> PLAN;
  rt::String<10> FECHA_EMIS;        // issue date, plain text
  rt::String<10> FECHA_VAL;
  rt::String<10> HORA_EMIS;
  rt::String<20> OPERADOR_EMIS;
  rt::String<50> OBSERV_EMIS;
  rt::REAL MATRI = 0;               // registration number of the prescribing doctor
  rt::SHORT FARMACIA = 0;           // the pharmacy's NUMERO
  rt::String<50> DIAGNOSTICO;
  rt::String<50> DIAGNOSTICO2;
  rt::String<50> OBSERV_FAC;
  rt::Decimal<7> IMPORT_TOTAL;
  rt::Decimal<7> IMPORT_FACTURADO;  // sum of the lines' product prices
  rt::Decimal<7> COSEGURO;
  rt::Decimal<7> ACBRULVEK;
  rt::BYTE PORCENTAJE = 0;
  rt::String<20> FECHA_PRESCRIPCION;  // day number in decimal digits, blank-padded; blank = none
  rt::String<20> FECHA_VENTA;         // as FECHA_PRESCRIPCION
  rt::String<20> BAJA;
  rt::String<2> MES;                // billing month: digits, no leading zero, left-aligned
  rt::String<4> ANO;                // billing year, likewise
  rt::String<2> FACTURADO;
  rt::String<20> N_LIQUIDACION;
  rt::BYTE CANTIDAD_REMEDIOS = 0;   // number of medicine lines, 1 to 5
  rt::Decimal<4> DEBITO;
  rt::Decimal<4> CREDITO;
  rt::String<20> OPERADOR_CARGA;
  rt::String<10> OPERADOR_FAC;
  rt::String<20> FECHA_CARGA;
  rt::String<10> FECHA_FAC;
  rt::String<20> HORA_CATGA;
  rt::String<10> HORA_FAC;

  void clear() { *this = PrescriptionRecord{}; }
};

// The liquidation's copy of a prescription: no CONTROL, and REGIO as the branch's digits
// ("7 ", "42").
struct PrescriptionExportRecord {
  rt::LONG N_RECETA = 0;
  rt::String<2> REGIO;
  rt::String<20> N_ORDEN;
  rt::String<20> AFILIADO;
  rt::String<2> N_BENEF;
  rt::String<30> APELLIDO_Y_NOMBRE;
  rt::String<2> PLAN;
  rt::String<10> FECHA_EMIS;
  rt::String<10> FECHA_VAL;
  rt::String<10> HORA_EMIS;
  rt::String<20> OPERADOR_EMIS;
  rt::String<50> OBSERV_EMIS;
  rt::REAL MATRI = 0;
  rt::SHORT FARMACIA = 0;
  rt::String<50> DIAGNOSTICO;
  rt::String<50> DIAGNOSTICO2;
  rt::String<50> OBSERV_FAC;
  rt::Decimal<7> IMPORT_TOTAL;
  rt::Decimal<7> IMPORT_FACTURADO;
  rt::Decimal<7> COSEGURO;
  rt::Decimal<7> ACBRULVEK;
  rt::BYTE PORCENTAJE = 0;
  rt::String<20> FECHA_PRESCRIPCION;
  rt::String<20> FECHA_VENTA;
  rt::String<20> BAJA;
  rt::String<2> MES;
  rt::String<4> ANO;
  rt::String<2> FACTURADO;
  rt::String<20> N_LIQUIDACION;
  rt::BYTE CANTIDAD_REMEDIOS = 0;
  rt::Decimal<4> DEBITO;
  rt::Decimal<4> CREDITO;
  rt::String<20> OPERADOR_CARGA;
  rt::String<10> OPERADOR_FAC;
  rt::String<20> FECHA_CARGA;
  rt::String<10> FECHA_FAC;
  rt::String<20> HORA_CATGA;
  rt::String<10> HORA_FAC;

  void clear() { *this = PrescriptionExportRecord{}; }
};

struct MedicineLineRecord {
  rt::LONG CONTROL = 0;         // CONTROL of the prescription the line belongs to
  rt::LONG N_RECETA = 0;        // the prescription's number
  rt::BYTE REGIO = 0;           // the prescription's branch
  rt::String<2> MES;            // the prescription's billing month
  rt::String<4> ANO;            // the prescription's billing year
  rt::ULONG NRO_REGISTRO = 0;
  rt::ULONG TROQUEL = 0;        // troquel number of the medicine
  rt::REAL COD_BARRA = 0;       // barcode, a whole number of up to 13 digits
  rt::String<20> NOMBRE_P;      // product name
  rt::String<20> PRESENTACION;
  rt::REAL PRECIO_U = 0;        // unit price
  rt::USHORT CANTIDAD = 0;      // quantity, 1 to 7
  rt::REAL PRECIO_PRODUCTO = 0; // unit price times quantity
  rt::String<20> LABORATORIO;
  rt::Decimal<4> AC_BRULVEK;

  void clear() { *this = MedicineLineRecord{}; }
};

// The liquidation's copy of a medicine line: no CONTROL, REGIO as the branch's digits.
struct MedicineLineExportRecord {
  rt::LONG N_RECETA = 0;
  rt::String<2> REGIO;
  rt::String<2> MES;
  rt::String<4> ANO;
  rt::ULONG NRO_REGISTRO = 0;
  rt::ULONG TROQUEL = 0;
  rt::REAL COD_BARRA = 0;
  rt::String<20> NOMBRE_P;
  rt::String<20> PRESENTACION;
  rt::REAL PRECIO_U = 0;
  rt::USHORT CANTIDAD = 0;
  rt::REAL PRECIO_PRODUCTO = 0;
  rt::String<20> LABORATORIO;
  rt::Decimal<4> AC_BRULVEK;

  void clear() { *this = MedicineLineExportRecord{}; }
};

struct PharmacyRecord {
  rt::SHORT NUMERO = 0;        // the pharmacy's number; the highest is the pharmacy's own
  rt::String<30> NOMBRE;       // business name
  rt::String<40> DOMI;         // the pharmacy's e-mail address
  rt::BYTE SUCURSAL = 0;
  rt::String<20> TELEF;        // telephone
  rt::String<20> LOCALIDAD;
  rt::String<4> POSTAL;
  rt::String<20> DGI;          // tax number

  void clear() { *this = PharmacyRecord{}; }
};

#pragma pack(pop)

// The layouts, checked field by field.
#define BRULVEK_AT(T, F, OFF) static_assert(offsetof(T, F) == (OFF), #T "::" #F " is misplaced")

static_assert(std::is_standard_layout_v<PrescriptionRecord>);
static_assert(std::is_trivially_copyable_v<PrescriptionRecord>);
BRULVEK_AT(PrescriptionRecord, CONTROL, 0);
BRULVEK_AT(PrescriptionRecord, N_RECETA, 4);
BRULVEK_AT(PrescriptionRecord, REGIO, 8);
BRULVEK_AT(PrescriptionRecord, N_ORDEN, 9);
BRULVEK_AT(PrescriptionRecord, AFILIADO, 29);
BRULVEK_AT(PrescriptionRecord, N_BENEF, 49);
BRULVEK_AT(PrescriptionRecord, APELLIDO_Y_NOMBRE, 51);
BRULVEK_AT(PrescriptionRecord, PLAN, 81);
BRULVEK_AT(PrescriptionRecord, FECHA_EMIS, 83);
BRULVEK_AT(PrescriptionRecord, FECHA_VAL, 93);
BRULVEK_AT(PrescriptionRecord, HORA_EMIS, 103);
BRULVEK_AT(PrescriptionRecord, OPERADOR_EMIS, 113);
BRULVEK_AT(PrescriptionRecord, OBSERV_EMIS, 133);
BRULVEK_AT(PrescriptionRecord, MATRI, 183);
BRULVEK_AT(PrescriptionRecord, FARMACIA, 191);
BRULVEK_AT(PrescriptionRecord, DIAGNOSTICO, 193);
BRULVEK_AT(PrescriptionRecord, DIAGNOSTICO2, 243);
BRULVEK_AT(PrescriptionRecord, OBSERV_FAC, 293);
BRULVEK_AT(PrescriptionRecord, IMPORT_TOTAL, 343);
BRULVEK_AT(PrescriptionRecord, IMPORT_FACTURADO, 350);
BRULVEK_AT(PrescriptionRecord, COSEGURO, 357);
BRULVEK_AT(PrescriptionRecord, ACBRULVEK, 364);
BRULVEK_AT(PrescriptionRecord, PORCENTAJE, 371);
BRULVEK_AT(PrescriptionRecord, FECHA_PRESCRIPCION, 372);
BRULVEK_AT(PrescriptionRecord, FECHA_VENTA, 392);
BRULVEK_AT(PrescriptionRecord, BAJA, 412);
BRULVEK_AT(PrescriptionRecord, MES, 432);
BRULVEK_AT(PrescriptionRecord, ANO, 434);
BRULVEK_AT(PrescriptionRecord, FACTURADO, 438);
BRULVEK_AT(PrescriptionRecord, N_LIQUIDACION, 440);
BRULVEK_AT(PrescriptionRecord, CANTIDAD_REMEDIOS, 460);
BRULVEK_AT(PrescriptionRecord, DEBITO, 461);
BRULVEK_AT(PrescriptionRecord, CREDITO, 465);
BRULVEK_AT(PrescriptionRecord, OPERADOR_CARGA, 469);
BRULVEK_AT(PrescriptionRecord, OPERADOR_FAC, 489);
BRULVEK_AT(PrescriptionRecord, FECHA_CARGA, 499);
BRULVEK_AT(PrescriptionRecord, FECHA_FAC, 519);
BRULVEK_AT(PrescriptionRecord, HORA_CATGA, 529);
BRULVEK_AT(PrescriptionRecord, HORA_FAC, 549);
static_assert(sizeof(PrescriptionRecord) == 559);

static_assert(std::is_standard_layout_v<PrescriptionExportRecord>);
static_assert(std::is_trivially_copyable_v<PrescriptionExportRecord>);
BRULVEK_AT(PrescriptionExportRecord, N_RECETA, 0);
BRULVEK_AT(PrescriptionExportRecord, REGIO, 4);
BRULVEK_AT(PrescriptionExportRecord, N_ORDEN, 6);
BRULVEK_AT(PrescriptionExportRecord, AFILIADO, 26);
BRULVEK_AT(PrescriptionExportRecord, N_BENEF, 46);
BRULVEK_AT(PrescriptionExportRecord, APELLIDO_Y_NOMBRE, 48);
BRULVEK_AT(PrescriptionExportRecord, PLAN, 78);
BRULVEK_AT(PrescriptionExportRecord, FECHA_EMIS, 80);
BRULVEK_AT(PrescriptionExportRecord, FECHA_VAL, 90);
BRULVEK_AT(PrescriptionExportRecord, HORA_EMIS, 100);
BRULVEK_AT(PrescriptionExportRecord, OPERADOR_EMIS, 110);
BRULVEK_AT(PrescriptionExportRecord, OBSERV_EMIS, 130);
BRULVEK_AT(PrescriptionExportRecord, MATRI, 180);
BRULVEK_AT(PrescriptionExportRecord, FARMACIA, 188);
BRULVEK_AT(PrescriptionExportRecord, DIAGNOSTICO, 190);
BRULVEK_AT(PrescriptionExportRecord, DIAGNOSTICO2, 240);
BRULVEK_AT(PrescriptionExportRecord, OBSERV_FAC, 290);
BRULVEK_AT(PrescriptionExportRecord, IMPORT_TOTAL, 340);
BRULVEK_AT(PrescriptionExportRecord, IMPORT_FACTURADO, 347);
BRULVEK_AT(PrescriptionExportRecord, COSEGURO, 354);
BRULVEK_AT(PrescriptionExportRecord, ACBRULVEK, 361);
BRULVEK_AT(PrescriptionExportRecord, PORCENTAJE, 368);
BRULVEK_AT(PrescriptionExportRecord, FECHA_PRESCRIPCION, 369);
BRULVEK_AT(PrescriptionExportRecord, FECHA_VENTA, 389);
BRULVEK_AT(PrescriptionExportRecord, BAJA, 409);
BRULVEK_AT(PrescriptionExportRecord, MES, 429);
BRULVEK_AT(PrescriptionExportRecord, ANO, 431);
BRULVEK_AT(PrescriptionExportRecord, FACTURADO, 435);
BRULVEK_AT(PrescriptionExportRecord, N_LIQUIDACION, 437);
BRULVEK_AT(PrescriptionExportRecord, CANTIDAD_REMEDIOS, 457);
BRULVEK_AT(PrescriptionExportRecord, DEBITO, 458);
BRULVEK_AT(PrescriptionExportRecord, CREDITO, 462);
BRULVEK_AT(PrescriptionExportRecord, OPERADOR_CARGA, 466);
BRULVEK_AT(PrescriptionExportRecord, OPERADOR_FAC, 486);
BRULVEK_AT(PrescriptionExportRecord, FECHA_CARGA, 496);
BRULVEK_AT(PrescriptionExportRecord, FECHA_FAC, 516);
BRULVEK_AT(PrescriptionExportRecord, HORA_CATGA, 526);
BRULVEK_AT(PrescriptionExportRecord, HORA_FAC, 546);
static_assert(sizeof(PrescriptionExportRecord) == 556);

static_assert(std::is_standard_layout_v<MedicineLineRecord>);
static_assert(std::is_trivially_copyable_v<MedicineLineRecord>);
BRULVEK_AT(MedicineLineRecord, CONTROL, 0);
BRULVEK_AT(MedicineLineRecord, N_RECETA, 4);
BRULVEK_AT(MedicineLineRecord, REGIO, 8);
BRULVEK_AT(MedicineLineRecord, MES, 9);
BRULVEK_AT(MedicineLineRecord, ANO, 11);
BRULVEK_AT(MedicineLineRecord, NRO_REGISTRO, 15);
BRULVEK_AT(MedicineLineRecord, TROQUEL, 19);
BRULVEK_AT(MedicineLineRecord, COD_BARRA, 23);
BRULVEK_AT(MedicineLineRecord, NOMBRE_P, 31);
BRULVEK_AT(MedicineLineRecord, PRESENTACION, 51);
BRULVEK_AT(MedicineLineRecord, PRECIO_U, 71);
BRULVEK_AT(MedicineLineRecord, CANTIDAD, 79);
BRULVEK_AT(MedicineLineRecord, PRECIO_PRODUCTO, 81);
BRULVEK_AT(MedicineLineRecord, LABORATORIO, 89);
BRULVEK_AT(MedicineLineRecord, AC_BRULVEK, 109);
static_assert(sizeof(MedicineLineRecord) == 113);

static_assert(std::is_standard_layout_v<MedicineLineExportRecord>);
static_assert(std::is_trivially_copyable_v<MedicineLineExportRecord>);
BRULVEK_AT(MedicineLineExportRecord, N_RECETA, 0);
BRULVEK_AT(MedicineLineExportRecord, REGIO, 4);
BRULVEK_AT(MedicineLineExportRecord, MES, 6);
BRULVEK_AT(MedicineLineExportRecord, ANO, 8);
BRULVEK_AT(MedicineLineExportRecord, NRO_REGISTRO, 12);
BRULVEK_AT(MedicineLineExportRecord, TROQUEL, 16);
BRULVEK_AT(MedicineLineExportRecord, COD_BARRA, 20);
BRULVEK_AT(MedicineLineExportRecord, NOMBRE_P, 28);
BRULVEK_AT(MedicineLineExportRecord, PRESENTACION, 48);
BRULVEK_AT(MedicineLineExportRecord, PRECIO_U, 68);
BRULVEK_AT(MedicineLineExportRecord, CANTIDAD, 76);
BRULVEK_AT(MedicineLineExportRecord, PRECIO_PRODUCTO, 78);
BRULVEK_AT(MedicineLineExportRecord, LABORATORIO, 86);
BRULVEK_AT(MedicineLineExportRecord, AC_BRULVEK, 106);
static_assert(sizeof(MedicineLineExportRecord) == 110);

static_assert(std::is_standard_layout_v<PharmacyRecord>);
static_assert(std::is_trivially_copyable_v<PharmacyRecord>);
BRULVEK_AT(PharmacyRecord, NUMERO, 0);
BRULVEK_AT(PharmacyRecord, NOMBRE, 2);
BRULVEK_AT(PharmacyRecord, DOMI, 32);
BRULVEK_AT(PharmacyRecord, SUCURSAL, 72);
BRULVEK_AT(PharmacyRecord, TELEF, 73);
BRULVEK_AT(PharmacyRecord, LOCALIDAD, 93);
BRULVEK_AT(PharmacyRecord, POSTAL, 113);
BRULVEK_AT(PharmacyRecord, DGI, 117);
static_assert(sizeof(PharmacyRecord) == 137);

#undef BRULVEK_AT

}  // namespace dictionary
