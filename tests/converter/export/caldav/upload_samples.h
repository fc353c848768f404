#pragma once
// The components the upload tests send, and the comparison of what a
// calendar holds with what was sent.

#include <string>
#include <vector>

#include "converter/export/caldav/dav_xml.h"
#include "converter/export/export_sink.h"

namespace ovw::test {

// A VTIMEZONE for the sample's times.
extern const char* const kZone;

struct Sent {
    std::string uid, kind, text;
};

// Keeps what an export sink receives.
class RecordingSink : public ExportSink {
public:
    void begin(std::string_view timezone) override {
        ++begins;
        zone = timezone;
    }
    void component(std::string_view uid, std::string_view kind, std::string_view text) override {
        got.push_back({std::string(uid), std::string(kind), std::string(text)});
    }
    void end() override { ++ends; }

    int begins = 0, ends = 0;
    std::string zone;
    std::vector<Sent> got;
};

// An export's worth of components: timed, repeating, all-day, a folded
// note with accented letters, a to-do, and UIDs that would escape the
// collection if they were used as paths unencoded.
std::vector<Sent> Sample();

// The sample as one .ics text, as an export writes it.
std::string IcsText(const std::vector<Sent>& sent);

// The content lines of the one component of kind in an iCalendar text,
// unfolded and sorted: servers may reorder, refold and change line ends.
std::vector<std::string> ComponentLines(const std::string& text, const std::string& kind);

// Fails the test unless the resources hold each sent component once, with
// its content, and nothing else.
void ExpectHoldsExactly(const std::vector<caldav::CalendarResource>& resources, const std::vector<Sent>& sent);

}  // namespace ovw::test
