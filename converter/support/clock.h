#pragma once
// The one source of "today". The command line (--today) and the tests fix it;
// otherwise it is the system's local date.

#include "common/civil_days.h"

namespace ovw {

CivilDate Today();
// The date when the program first asked for it: the current year and month
// that date pictures without those letters default to, which stay the same
// for the whole life of the program. Fixing today sets it anew.
CivilDate StartDate();
// Fixes the date that Today() returns from now on.
void SetFixedToday(CivilDate date);
// Goes back to the system date.
void ClearFixedToday();

}  // namespace ovw
