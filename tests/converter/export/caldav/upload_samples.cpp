/*
 * Builds iCalendar components for the upload tests and checks that a calendar's resources hold the
 * same content. Sample gives each component with its UID and kind beside the text, and IcsText
 * wraps the texts and one time zone into a whole calendar. For the check, both the sent text and
 * the text read back go through ComponentLines, which undoes folding, line ends and order, so that
 * just the content is compared. Resources are matched to sent components by the UID found in their
 * own text, not by their address on the server.
 */
#include "tests/converter/export/caldav/upload_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "converter/export/export_sink.h"

namespace ovw::test {

namespace {

// body must end with a line break or be empty, since END:VEVENT follows it directly.
std::string Event(const std::string& uid, const std::string& body) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:19950101T000000Z\r\n" + body + "END:VEVENT\r\n";
}

// Whatever holds no VTODO counts as an event. A resource with neither kind then yields no lines
// and an empty UID, and fails the comparison.
std::string KindOf(const std::string& calendarData) {
    return calendarData.find("BEGIN:VTODO") != std::string::npos ? "VTODO" : "VEVENT";
}

// Expects unfolded lines, or a long UID would be cut at its fold. The result is empty if no line
// starts with "UID:".
std::string UidOf(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (l.rfind("UID:", 0) == 0) return l.substr(4);
    return {};
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a const pointer at
// namespace scope would otherwise be local to its source file.
const char* const kZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// uid and kind must agree with the text beside them, because the comparison looks up by the first
// and cuts out by the second. In the folded note the first space of "  comma" marks the fold and
// the second belongs to the text, so it unfolds to "with a comma".
std::vector<Sent> Sample() {
    return {
        {"3f1c-0001@ovconv", "VEVENT",
         Event("3f1c-0001@ovconv",
               "DTSTART;TZID=Europe/Berlin:19950301T093000\r\nDTEND;TZID=Europe/Berlin:19950301T100000\r\n"
               "SUMMARY:Dentist\r\n")},
        {"3f1c-0002@ovconv", "VEVENT",
         Event("3f1c-0002@ovconv",
               "DTSTART;TZID=Europe/Berlin:19950306T080000\r\nDURATION:PT45M\r\n"
               "RRULE:FREQ=WEEKLY;UNTIL=19951231T235959\r\nEXDATE;TZID=Europe/Berlin:19950313T080000\r\n"
               "SUMMARY:Staff meeting\r\n")},
        {"3f1c-0003@ovconv", "VEVENT",
         Event("3f1c-0003@ovconv",
               "DTSTART;VALUE=DATE:19950704\r\nSUMMARY:Caf\xC3\xA9 in Z\xC3\xBCrich\r\n"
               "DESCRIPTION:A note long enough to be folded over more than one line\\, with a\r\n"
               "  comma and \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F accented letters at its end\r\n")},
        {"../../escape/up", "VEVENT",
         Event("../../escape/up", "DTSTART;VALUE=DATE:19950705\r\nSUMMARY:Path in the UID\r\n")},
        {".Radicale.props", "VEVENT",
         Event(".Radicale.props", "DTSTART;VALUE=DATE:19950706\r\nSUMMARY:Hidden name\r\n")},
        {"a b%2F?#c", "VTODO",
         "BEGIN:VTODO\r\nUID:a b%2F?#c\r\nDTSTAMP:19950101T000000Z\r\nDUE;VALUE=DATE:19950310\r\n"
         "PRIORITY:1\r\nSUMMARY:Taxes\r\nEND:VTODO\r\n"},
    };
}

// Folds are joined before sorting, while a continuation still stands behind its line. Sorting
// makes order irrelevant but keeps repeated lines, so a doubled property still shows as a
// difference.
std::vector<std::string> ComponentLines(const std::string& text, const std::string& kind) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line break runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Just one leading blank is the fold mark; further ones are content. A blank at the very
        // start has no line to continue and stays a line of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) lines.back() += line.substr(1);
        else lines.push_back(line);
        pos = end + 1;
    }
    // The first BEGIN and the first END of the kind bound the result, and neither is part of it. A
    // second component of that kind is not looked at.
    auto b = std::find(lines.begin(), lines.end(), "BEGIN:" + kind);
    auto e = std::find(lines.begin(), lines.end(), "END:" + kind);
    if (b == lines.end() || e == lines.end() || e < b) return {};
    std::vector<std::string> inner(b + 1, e);
    std::sort(inner.begin(), inner.end());
    return inner;
}

namespace {

// What the calendar holds, by UID; a UID found twice fails the test.
std::map<std::string, std::vector<std::string>> HeldByUid(const std::vector<caldav::CalendarResource>& resources) {
    std::map<std::string, std::vector<std::string>> held;
    for (const auto& r : resources) {
        auto lines = ComponentLines(r.calendarData, KindOf(r.calendarData));
        std::string uid = UidOf(lines);
        EXPECT_FALSE(held.count(uid)) << "UID twice on the server: " << uid;
        // The check above does not stop the test, so a repeated UID also replaces the earlier
        // lines here.
        held[uid] = lines;
    }
    return held;
}

}  // namespace

// Equal counts together with a match for each sent UID rule out extra components. A missing one
// ends this function early, but not the calling test.
void ExpectHoldsExactly(const std::vector<caldav::CalendarResource>& resources, const std::vector<Sent>& sent) {
    auto held = HeldByUid(resources);
    EXPECT_EQ(held.size(), sent.size());
    for (const auto& s : sent) {
        auto it = held.find(s.uid);
        ASSERT_NE(it, held.end()) << "missing on the server: " << s.uid;
        EXPECT_EQ(it->second, ComponentLines(s.text, s.kind)) << s.uid;
    }
}

std::string IcsText(const std::vector<Sent>& sent) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:" + std::string(kIcsProductId) + "\r\n" + kZone;
    for (const auto& s : sent) text += s.text;
    return text + "END:VCALENDAR\r\n";
}

}  // namespace ovw::test
