#pragma once
// What a decoder reads and cannot hand on as an item. Every decoder counts
// them during its walk and reports them at its end, in the conversion and
// the export alike, so that no item of a source vanishes without a line.

#include "common/status.h"

namespace ovw {

struct DecodeLosses {
    // A day or first date that is no date, or a slot past the day's last.
    LossWarning invalidDate {"Appointments with an Invalid Date"};
    LossWarning invalidTime {"Appointments with an Invalid Time"};
    // The DOS editions take back a timed item of one character or none.
    LossWarning shortText {"Timed Appointments of One Character or None"};
    LossWarning invalidFirstDate {"Repeating Appointments with an Invalid First Date"};
    // The rules' arithmetic runs on day numbers, which end with 2078.
    LossWarning firstPast2078 {"Repeating Appointments with a First Date Past 2078"};
    LossWarning endsBeforeFirst {"Repeating Appointments Ending before their First Date"};
    LossWarning unknownKind {"Rows of an Unknown Kind"};

    void report(StatusSink& sink) const;
};

}  // namespace ovw
