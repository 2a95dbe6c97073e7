// The pharmacy's own data: the browse "Farmacias" (update_farmacia) over datafarm in number
// order, and its form "Datos de la Farmacia" (datafarm_Ficha) for the name, e-mail address,
// telephone and tax number of one record.
//
// The browse changes existing records only: no insert, no delete (the pharmacy's record, with its
// number, is expected in the file). The change is reached by "&Cargar Datos " and by a double
// click on a row; the browse runs the form with a change request on its own thread and refreshes
// its list afterwards. The form's e-mail entry takes at most the 40 characters DAT:DOMI keeps,
// since that address signs the liquidation e-mail.
//
// update_farmacia is started from the frame's menu on a new thread, or called plainly by the
// frame's start-up check; datafarm_Ficha is called plainly by the browse with GLO::REQUEST set.
#pragma once

namespace entry {

void update_farmacia();
void datafarm_Ficha();

}  // namespace entry
