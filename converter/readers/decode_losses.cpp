/*
 * Passes the sink to each loss counter in turn; the list fixes their order.
 */
#include "converter/readers/decode_losses.h"

namespace ovw {

void DecodeLosses::report(StatusSink& sink) const {
    for (const LossWarning* w :
         {&invalidDate, &invalidTime, &shortText, &invalidFirstDate, &firstPast2078, &endsBeforeFirst, &unknownKind})
        w->report(sink);
}

}  // namespace ovw
