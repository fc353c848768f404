/*
 * Turns a set of export choices into one pass over the source: it picks the edition's decoder,
 * hands it with the options to ExportCalendar and reports through the status sink. The component
 * sink decides what the pass leaves behind, either nothing for a mere count or the iCalendar
 * target. Both ways yield counts, whose total decides between Written and NothingToExport.
 */
#include "converter/export/export_run.h"

#include "common/status.h"
#include "common/text.h"
#include "converter/export/ics_export.h"
#include "converter/export/ics_file_sink.h"
#include "converter/readers/classic/classic_decoder.h"
#include "converter/readers/ovw/ovw_decoder.h"
#include "converter/readers/plus/plus_decoder.h"
#include "converter/readers/v2/v2_decoder.h"

namespace ovw {

cal::DecoderFunction DecoderFor(Edition edition) {
    switch (edition) {
    case Edition::Classic: return &DecodeClassicCalendar;
    case Edition::Plus: return &DecodePlusCalendar;
    case Edition::V2: return &DecodeV2Calendar;
    // The calendar's decoder reads its to-do file beside it, and a to-do
    // file alone.
    case Edition::Ovw:
    case Edition::OvwToDo: return &DecodeOvwCalendar;
    }
    // Reached only by a value outside the enumerators, which a cast from a plain number can
    // produce.
    return nullptr;
}

void ExportCounts::addDay(RangeDay day) {
    // The "no day" value doubles as the mark of an unset bound, so it must not be taken for a
    // date. Days 500, 300 and 700 in turn leave first at 300 and last at 700.
    if (day == kNoRangeDay) return;
    if (first == kNoRangeDay || day < first) first = day;
    if (last == kNoRangeDay || day > last) last = day;
}

namespace {

// Takes the components and keeps nothing: a count of the export.
class CountingSink final : public ExportSink {
public:
    void begin(std::string_view) override {}
    void component(std::string_view, std::string_view, std::string_view) override {}
    void end() override {}
};

}  // namespace

ExportOutcome RunExport(const ExportChoices& c, StatusSink& sink, ExportCounts* countsOut) {
    ExportOptions options;
    options.edition = c.type;
    options.range = c.range;
    options.codePage = c.codePage;
    options.timezone = c.timezone;
    options.stamp = c.stamp.empty() ? StampNow() : c.stamp;

    // Branches off before the file sink is made, so the target plays no part in a count. Written
    // then means only that there is something to export.
    if (c.countOnly) {
        CountingSink none;
        const ExportCounts counts = ExportCalendar(DecoderFor(c.type), c.source, options, none, sink);
        if (countsOut) *countsOut = counts;
        return counts.total() == 0 ? ExportOutcome::NothingToExport : ExportOutcome::Written;
    }
    StatusLine(sink, ": Orvella Calendar to iCalendar Export");
    IcsFileSink out(c.target, c.replaceExisting ? ExistingFile::Replace : ExistingFile::Keep);
    ExportCounts counts = ExportCalendar(DecoderFor(c.type), c.source, options, out, sink);
    // Handed over before the test for an empty export, so the caller gets the counts in that case
    // too.
    if (countsOut) *countsOut = counts;
    StatusLine(sink, ": Exported:" + RightAligned(counts.appointments, 7) + " Appointments," +
                         RightAligned(counts.repeating, 7) + " Repeating Appointments," +
                         RightAligned(counts.toDos, 7) + " ToDo's");
    if (counts.total() == 0) {
        StatusLine(sink, ": Nothing to Export; iCalendar File NOT Created");
        return ExportOutcome::NothingToExport;
    }
    if (!c.forUpload)
        StatusLine(sink, ": iCalendar File Written: " + (c.target == "-" ? std::string("standard output") : c.target));
    return ExportOutcome::Written;
}

}  // namespace ovw
