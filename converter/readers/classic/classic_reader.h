#pragma once
// Reader of the OV Classic calendar: a flat run of 31-byte records.

#include <cstdint>
#include <span>
#include <string>

#include "converter/appt/appt_table.h"
#include "converter/appt/dates.h"

namespace ovw {

class StatusSink;
class InputFile;

constexpr std::size_t kClassicRecordSize = 31;

struct TClassicReadState {
    std::string fileName;
    DayNumber startDay = NoDay;
    DayNumber endDay = NoDay;
    // Years of the two days: most records of a long calendar fall outside
    // them and are dropped on their year byte alone.
    int startYear = 0;
    int endYear = 0;
    TablePtr table;
    std::unique_ptr<TableFiller> filler;
    std::string waitPrompt;
};

TablePtr ReadClassicCalendar(const std::string& fileName, const std::string& startText,
                             const std::string& endText, StatusSink& sink);

// Fresh state for a run over the given range: the wait prompt, an empty
// table and its counters.
void ClassicPrepare(TClassicReadState& state, DayNumber startDay, DayNumber endDay);
// The record loop over an open source; ReadClassicCalendar opens the file,
// the fuzz target hands in a stream over memory.
void ClassicReadRecords(TClassicReadState& state, InputFile& source, StatusSink& sink);
void ClassicAddRecord(TClassicReadState& state, std::span<const std::uint8_t> record);

}  // namespace ovw
