#pragma once
// Writes a sorted appointment table as the Windows edition's calendar file
// and, when the table holds to-do items, its to-do file.

#include <string>

#include "common/files.h"

namespace ovw {

class StatusSink;
class TApptTable;

// Writes the calendar (and to-do) file. Existing files at their names are
// replaced only when `existing` allows it, and only by complete new files,
// both of which are written before either is moved into place. A failure
// throws FileError and leaves neither a partial file nor the temporary
// day-record file behind; a temporary file of that name that this call did
// not create (another run's, a leftover, a link) is refused, never shared.
// Returns what was left out, after the warning lines.
struct WrittenLosses {
    // Appointments past the ten years the calendar's directory holds.
    int pastTenYears = 0;
    // Appointments that start in a slot an earlier appointment of the day
    // holds or covers (a second day entry among them): a day holds one
    // appointment a slot.
    int slotTaken = 0;
    // Appointments whose text is empty or only blanks: a slot shows its
    // appointment by its text.
    int withoutText = 0;
};
WrittenLosses WriteTargetCalendar(const std::string& targetName, const TApptTable& table, StatusSink& sink,
                                  ExistingFile existing = ExistingFile::Keep);

// directory + file name (up to 8 characters) + ".~OV"
std::string TemporaryName(const std::string& targetName);
// directory + file name with its last four characters made "TASK" + ".OVW"
std::string ToDoName(const std::string& targetName);

}  // namespace ovw
