#pragma once
// The conversion run shared by the main window and the command line: the
// checks on the user's choices, then reader, writer and closing lines. Only
// the status sink and the way questions are asked differ between the two.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/formats/edition.h"
#include "converter/readers/reader.h"
#include "converter/support/codepage.h"

namespace ovw {

class StatusSink;

// The reader of a DOS edition (IsDosEdition); throws std::invalid_argument
// for the Windows edition's files, which no conversion reads.
ReaderFunction ReaderFor(Edition edition);

constexpr std::string_view kStatusTitle = "Orvella DOS to Orvella Windows Calendar Conversion Status";
constexpr std::string_view kMsgInputMissing = "Input File does not Exist!\r\rPlease enter valid file name.";
constexpr std::string_view kMsgOverwrite = "Output File Already Exist!\r\rDo you want to Overwrite?";
constexpr std::string_view kMsgEndAfterStart = " End Date Must be Greater Than Start Date!";
constexpr std::string_view kMsgStartYear = " Start Date Must be Greater than 1989 !";
constexpr std::string_view kMsgEndYear = " End Date Must be Less than 1999 !";
constexpr std::string_view kMsgTargetEmpty = "Output File Name is Missing!\r\rPlease enter valid file name.";
constexpr std::string_view kMsgTargetIsToDo =
    "Output File has the Name of its own ToDo File!\r\rPlease enter another file name.";
constexpr std::string_view kFinalPrompt = "      **** Press <Enter> Key to Continue";
// The years a run's range may span: the checks refuse a start before the
// first and an end after the last.
constexpr int kFirstRunYear = 1990;
constexpr int kLastRunYear = 1999;

// The sentence of every message that refuses a target holding a calendar.
constexpr std::string_view kMsgNeverWrittenOver = "A calendar is never written over.";

// A message text as shown on screen: each carriage return starts a line.
std::string DisplayText(std::string_view message);

struct RunChoices {
    Edition type = Edition::Classic;  // a DOS edition
    std::string source;
    std::string target;
    // The days converted, as the front end read them once.
    DateRange range;
    // The DOS code page of the source's texts and notes, which are then
    // written in Windows-1252; none copies their bytes unchanged.
    std::optional<DosCodePage> codePage;
    // Whether files standing at the target's and the to-do file's names may
    // be replaced: given up front (--overwrite), or set by CheckRunChoices
    // when the user agreed. Without it the run replaces nothing, not even a
    // file that appears there while it runs.
    bool replaceExisting = false;
};

enum class FocusTarget { InputFile, OutputFile, StartDate, EndDate };

struct CheckFailure {
    std::string message;  // empty when the user cancelled the overwrite question
    FocusTarget focus;
    std::vector<std::string> kept {};  // after a cancel: the existing files kept
};

// Asked only when the target or the to-do file exists; true means overwrite.
using OverwriteQuestion = std::function<bool(std::string_view question)>;

// Whether a run of this type can write a to-do file.
bool WritesToDos(Edition type);

// The source a user named, as a run reads it: the name itself, or, when no
// file has that exact name, the one file in its folder whose name matches it
// ignoring case (copies of DOS folders change the case of names). Otherwise
// the name as given, for SourceMissingMessage to tell why it is not read.
std::string SourceAsFound(const std::string& given);

// The message of a source that is missing, that is no regular file (the
// reason then on a line of its own), or whose name two or more files match
// ignoring case (naming them); none for a regular file. The checks of the
// conversion and of the export.
std::optional<std::string> SourceMissingMessage(const std::string& source);
// The message of a file a run would write (`what`: "Output File", ...) that
// is the source itself, by any spelling or link; none when it is not.
std::optional<std::string> WrittenIsSourceMessage(std::string_view what, const std::string& name,
                                                  const std::string& source);

// The message of a file a run would write that already holds a calendar a
// user keeps: one of the DOS editions, or, for an export
// (`windowsEditionToo`), also a file of the Windows edition. Such a file is
// never written over, whatever the overwrite answer: it is most likely a
// second source that a shell's pattern put in the target's place. None when
// nothing, or anything else, is there.
std::optional<std::string> CalendarAtTargetMessage(std::string_view what, const std::string& name,
                                                   bool windowsEditionToo);

// The export's check of its target, for the command line and the window:
// never the source, never a file holding a calendar of any edition.
std::optional<std::string> ExportTargetMessage(const std::string& target, const std::string& source);

// The checks before a run, in their order; the first that fails ends them.
// Besides the user's choices they look at every name the run will write,
// before anything is read: a name that is the source itself, or the target
// named like its own to-do file, is a failed check; something at a name
// that is not a regular file, or a temporary file already there, throws
// FileError. One question covers the target and the to-do file; a yes is
// kept in choices.replaceExisting.
std::optional<CheckFailure> CheckRunChoices(RunChoices& choices, const OverwriteQuestion& confirmOverwrite);

enum class RunOutcome { Written, NotCreated };

// Appointments of the source that the written calendar lacks: the reader's
// table was full, they lie past the ten years the calendar holds, or they
// start in a slot an earlier appointment of the day takes, or they have no
// text.
struct RunLosses {
    int skippedAtLimit = 0;
    int droppedPastTenYears = 0;
    int droppedSlotTaken = 0;
    int droppedWithoutText = 0;
    int total() const { return skippedAtLimit + droppedPastTenYears + droppedSlotTaken + droppedWithoutText; }
};

// Calls the reader and, when it returned entries, the writer; writes the
// closing lines and waits for Enter. A file failure throws FileError, also
// when the source cannot be read at all. The losses, when asked for, are
// filled in for a written calendar.
RunOutcome RunConversion(const RunChoices& choices, StatusSink& sink, RunLosses* losses = nullptr);

// directory + first four characters of the base name (upper-cased) + "EVEN.OVW".
// The directory keeps its case: on this system it names real folders. A
// character is a whole UTF-8 sequence, or a single byte that is not part of one.
std::string DefaultTargetName(std::string_view source);

}  // namespace ovw
