/*
 * Gives storage and starting values to the names the header declares extern, so all code that
 * includes it shares these objects.
 */
#include "app/globals.h"

namespace GLO {

rt::Shared<rt::String<20>> MES{rt::String<20>("1")};
rt::Shared<rt::String<20>> ANO{rt::String<20>("2024")};
rt::Shared<rt::ULONG> MES_CARGA{0};
rt::Shared<rt::ULONG> ANO_CARGA{0};
rt::Shared<rt::BYTE> MES_CARGA_PENDIENTE{1};
rt::Shared<rt::String<100>> PATH{rt::String<100>()};

rt::PerThread<rt::BYTE> REQUEST{0};
rt::PerThread<rt::BYTE> RESPONSE{0};
rt::PerThread<rt::LONG> VCRREQUEST{0};

}  // namespace GLO
