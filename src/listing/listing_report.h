// The report of the listing of a billing month: its bands, their places and the totals.
//
// DeclareListingReport declares onto an unopened report what every page and group of the
// listing shows (listing/listing.h says what), bound to the calling thread's record buffers of
// Detalle and Cabecera as a view joining them leaves them, and to the month and year of the run
// given in `vars` (which must outlive the report). A group is one prescription: it breaks on
// the prescription's number and branch together. The detail band is kDetailBand; the controls
// the listing changes when it starts are found by the names below.
//
// On the thread whose record buffers are bound.
#pragma once

#include <string>

#include "platform/abc/report.h"

namespace listing {

inline constexpr char kDetailBand[] = "DETAIL1";
inline constexpr char kBreak[] = "BREAK1";
inline constexpr char kStartStampControl[] = "ECFECHAREPORT";  // the date and time of the start
inline constexpr char kCompanyControl[] = "DATOEMPRESA";       // hidden from the start
inline constexpr char kPageNumberControl[] = "PAGINANDEX";     // holds the page number marker
// Totals, by name.
inline constexpr char kPrescriptionTotal[] = "TOTALRECETA";
inline constexpr char kMonthAmount[] = "MONTOTOTAL";
inline constexpr char kPrescriptionCount[] = "CANTRECETAS";
inline constexpr char kPresentedAmount[] = "MONTOPRESENTACION";

struct ListingVariables {
  const std::string* mes;  // UTF-8; the page header shows its first 2 characters
  const std::string* ano;  // its first 4
};

void DeclareListingReport(abc::Report& report, const ListingVariables& vars);

}  // namespace listing
