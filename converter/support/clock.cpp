/*
 * Answers what today is, from a fixed date if one is set and else from the system clock. StartDate
 * keeps its first answer, so setting or clearing the fixed date must also drop that one.
 */
#include "converter/support/clock.h"

#include <ctime>
#include <optional>

namespace ovw {
namespace {
std::optional<CivilDate>& FixedToday() {
    static std::optional<CivilDate> fixed;
    return fixed;
}

std::optional<CivilDate>& Start() {
    static std::optional<CivilDate> start;
    return start;
}
}  // namespace

CivilDate Today() {
    if (FixedToday()) return *FixedToday();
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CivilDate StartDate() {
    if (!Start()) Start() = Today();
    return *Start();
}

void SetFixedToday(CivilDate date) {
    FixedToday() = date;
    Start().reset();
}

void ClearFixedToday() {
    FixedToday().reset();
    Start().reset();
}

}  // namespace ovw
