#pragma once
// Writes a sorted appointment table as the Windows edition's calendar file
// and, when the table holds to-do items, its to-do file.

#include <string>

namespace ovw {

class StatusSink;
class TApptTable;

// Writes the calendar (and to-do) file. The target is replaced only by a
// complete new file; a failure throws FileError and leaves neither a partial
// target nor the temporary day-record file behind. Returns how many
// appointments were left out because they lie past the ten years the
// calendar's directory holds.
int WriteTargetCalendar(const std::string& targetName, const TApptTable& table, StatusSink& sink);

// directory + file name (up to 8 characters) + ".~OV"
std::string TemporaryName(const std::string& targetName);
// directory + file name with its last four characters made "TASK" + ".OVW"
std::string ToDoName(const std::string& targetName);

}  // namespace ovw
