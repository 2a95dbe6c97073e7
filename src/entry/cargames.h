// cargames: asks for the entry month, the billing month and year that the prescription form
// gives every new prescription. Its two spin boxes write GLO::MES_CARGA and GLO::ANO_CARGA
// directly when they are accepted; nothing undoes a value once written. No button registers a
// response, so the answer is always cancelled. Called plainly, on the caller's thread.
#pragma once

namespace entry {

void cargames();

}  // namespace entry
