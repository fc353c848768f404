// The preview job: the occurrences of the export's events over the days
// asked for (or the first month with a start), as libical expands them
// with their exceptions, the to-dos, and JSON that any reader takes.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/converter/web/jobs/jobs_fixture.h"

namespace ovw::test {
namespace {

// An event as one line: "start|end|allDay|summary|description".
std::string EventLine(const JsonValue& e) {
    std::string line = e["start"].asString() + "|" + e["end"].asString() + "|" +
                       (e["allDay"].asBool() ? "all-day" : "timed") + "|" + e["summary"].asString();
    if (!e["description"].isNull()) line += "|" + e["description"].asString();
    return line;
}

std::vector<std::string> EventLines(const JsonValue& preview) {
    std::vector<std::string> lines;
    for (const JsonValue& e : preview["events"].asArray()) lines.push_back(EventLine(e));
    return lines;
}

std::vector<std::string> StartsOf(const JsonValue& preview, const std::string& summary) {
    std::vector<std::string> starts;
    for (const JsonValue& e : preview["events"].asArray())
        if (e["summary"].asString() == summary) starts.push_back(e["start"].asString());
    return starts;
}

class PreviewJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SmallCalendar& c : SmallCalendars()) upload_.add(c.name, c.make);
        upload_.add("old/ENDLESS.APP", &MakeEndlessDaily);
    }
    JsonValue Preview(const web::JobOptions& options, int status = 200) {
        const web::JobAnswer answer = web::PreviewJob(upload_.path(), options);
        EXPECT_EQ(answer.status, status) << answer.body;
        return JsonOf(answer);
    }

    Upload upload_;
};

// A month of FAMILY.APP: the weekly rule's Mondays without the one its
// exception takes out, the day text as an all-day event, the timed items
// with their ends and notes, in the order of their starts.
TEST_F(PreviewJobTest, AMonthListsEachOccurrenceOnceWithoutTheExceptions) {
    const JsonValue preview = Preview(Options("FAMILY.APP", "1995-04-01", "04/30/1995"));
    const std::vector<std::string> expected = {
        "1995-04-03T19:00|1995-04-03T21:00|timed|Choir practice",
        "1995-04-10|1995-04-11|all-day|Easter Monday",
        "1995-04-10T10:00|1995-04-10T10:15|timed|Return the library books|Two of them are overdue.",
        "1995-04-10T19:00|1995-04-10T21:00|timed|Choir practice",
        "1995-04-20T08:15|1995-04-20T09:00|timed|Dentist",
        "1995-04-24T19:00|1995-04-24T21:00|timed|Choir practice",
    };
    EXPECT_EQ(EventLines(preview), expected);
    EXPECT_EQ(preview["from"].asString(), "1995-04-01");
    EXPECT_EQ(preview["to"].asString(), "1995-04-30");
    EXPECT_FALSE(preview["truncated"].asBool());
    EXPECT_TRUE(preview["warnings"].asArray().empty());
    // Every occurrence of one rule carries its UID and its rule.
    std::vector<const JsonValue*> choir;
    for (const JsonValue& e : preview["events"].asArray())
        if (e["summary"].asString() == "Choir practice") choir.push_back(&e);
    ASSERT_EQ(choir.size(), 3u);
    for (const JsonValue* e : choir) {
        EXPECT_EQ((*e)["uid"].asString(), (*choir[0])["uid"].asString());
        EXPECT_NE((*e)["rule"].asString().find("FREQ=WEEKLY"), std::string::npos);
    }
    for (const JsonValue& e : preview["events"].asArray()) {
        if (e["summary"].asString() != "Choir practice") {
            EXPECT_TRUE(e["rule"].isNull()) << EventLine(e);
        }
    }
}

// The rule over other ranges: its first Monday (DTSTART is 4 January, a
// Wednesday), the exception on Christmas Day, its end, a range of one day,
// and a range that starts inside an earlier range's weeks.
TEST_F(PreviewJobTest, TheRuleGivesItsOccurrencesInAnyRange) {
    struct RangeCase {
        const char* from;
        const char* to;
        std::vector<std::string> starts;
    };
    const RangeCase cases[] = {
        {"1995-01-01", "1995-01-31", {"1995-01-09T19:00", "1995-01-16T19:00", "1995-01-23T19:00", "1995-01-30T19:00"}},
        {"1995-12-01", "1996-01-31", {"1995-12-04T19:00", "1995-12-11T19:00", "1995-12-18T19:00"}},
        {"1995-04-17", "1995-04-17", {}},
        {"1995-06-12", "1995-06-12", {"1995-06-12T19:00"}},
        {"1995-11-25", "1995-12-10", {"1995-11-27T19:00", "1995-12-04T19:00"}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        EXPECT_EQ(StartsOf(Preview(Options("FAMILY.APP", c.from, c.to)), "Choir practice"), c.starts);
    }
}

// Without a range the preview shows the month of the earliest start: the
// yearly rule's first date for FAMILY.APP, the first entries for WORK.APP
// (the day entry of a day before its timed ones), a to-do's start for
// OFFICE.DB. The texts follow the code page given.
TEST_F(PreviewJobTest, WithoutARangeTheFirstMonthWithAStartIsShown) {
    const JsonValue family = Preview(Options("FAMILY.APP"));
    EXPECT_EQ(family["from"].asString(), "1990-03-01");
    EXPECT_EQ(family["to"].asString(), "1990-03-31");
    EXPECT_EQ(EventLines(family), std::vector<std::string> {"1990-03-15T08:00|1990-03-15T08:15|timed|Anna's "
                                                            "birthday|She collects blue glass."});

    const JsonValue work = Preview(Options("WORK.APP"));
    EXPECT_EQ(work["from"].asString(), "1995-01-01");
    EXPECT_EQ(work["to"].asString(), "1995-01-31");
    const std::vector<std::string> january = {
        "1995-01-02|1995-01-03|all-day|New Year holiday",
        "1995-01-02T10:00|1995-01-02T10:30|timed|Meeting with Jones",
        "1995-01-20T14:30|1995-01-20T15:00|timed|Price of \xC2\xA2"
        "5 stamps",
    };
    EXPECT_EQ(EventLines(work), january);

    web::JobOptions in850 = Options("WORK.APP");
    in850.codepage = "850";
    EXPECT_EQ(StartsOf(Preview(in850),
                       "Price of \xC3\xB8"
                       "5 stamps"),
              std::vector<std::string> {"1995-01-20T14:30"});

    const JsonValue office = Preview(Options("OFFICE.DB"));
    EXPECT_EQ(office["from"].asString(), "1995-05-01");
    EXPECT_TRUE(office["events"].asArray().empty());
}

// The to-dos the export writes for the range (the open one without a due
// date too) with their dates, notes and state; the priority is the one the
// export writes for each.
TEST_F(PreviewJobTest, ToDosComeWithTheirDatesNotesAndState) {
    const JsonValue preview = Preview(Options("OFFICE.DB", "1996-01-01", "1996-12-31"));
    std::vector<std::string> lines;
    for (const JsonValue& t : preview["todos"].asArray()) {
        auto day = [&](const char* key) { return t[key].isNull() ? std::string("-") : t[key].asString(); };
        lines.push_back(t["summary"].asString() + "|" + day("start") + "|" + day("due") + "|" +
                        (t["completed"].asBool() ? "done" : "open") + "|" +
                        (t["description"].isNull() ? "" : t["description"].asString()));
    }
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {
        "Already done|1996-04-01|1996-04-02|done|",
        "Call the printer|1996-01-15|1996-02-01|open|",
        "Renew the lease|1996-03-01|1996-03-15|open|The lease runs out in March.",
        "Sort the archive|1995-05-20|-|open|",
    };
    EXPECT_EQ(lines, expected);

    web::JobOptions options = Options("OFFICE.DB", "1996-01-01", "1996-12-31");
    options.today = "07/04/1996";
    const std::string ics = web::AnswerBody(upload_.path(), web::ExportJob(upload_.path(), options));
    for (const JsonValue& t : preview["todos"].asArray()) {
        const std::size_t at = ics.find("UID:" + t["uid"].asString());
        ASSERT_NE(at, std::string::npos) << t["uid"].asString();
        const std::string component = ics.substr(at, ics.find("END:VTODO", at) - at);
        const std::size_t priority = component.find("\r\nPRIORITY:");
        if (t["priority"].isNull()) {
            EXPECT_EQ(priority, std::string::npos) << component;
        } else {
            ASSERT_NE(priority, std::string::npos) << component;
            EXPECT_EQ(std::stol(component.substr(priority + 11)), t["priority"].asLong());
        }
    }
}

// Notes with line ends come through as JSON escapes: the answer holds no
// raw control byte, and a strict reader gets the text back whole.
TEST_F(PreviewJobTest, TextsAreEscapedJson) {
    const web::JobAnswer answer = web::PreviewJob(upload_.path(), Options("OFFICE.DB", "1996-01-01", "1996-01-31"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(std::none_of(answer.body.begin(), answer.body.end() - 1,
                             [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
    const JsonValue preview = JsonOf(answer);
    const std::vector<std::string> expected = {
        "1996-01-02T10:00|1996-01-02T11:00|timed|Team meeting",
        "1996-01-09T09:30|1996-01-09T11:00|timed|Budget review|Bring the 1995 figures.\nAsk about travel.",
        "1996-01-09T10:00|1996-01-09T11:00|timed|Team meeting",
        "1996-01-16T10:00|1996-01-16T11:00|timed|Team meeting",
        "1996-01-23T10:00|1996-01-23T11:00|timed|Team meeting",
        "1996-01-30T10:00|1996-01-30T11:00|timed|Team meeting",
    };
    EXPECT_EQ(EventLines(preview), expected);
}

// The export's warnings come with the preview: a note file that is gone
// leaves its item without a description.
TEST(PreviewWarningsTest, TheExportsWarningsAreListed) {
    Upload upload;
    upload.add("OFFICE.DB", &MakeV2);
    std::filesystem::remove(upload.file("BUDGET.TPN"));
    const web::JobAnswer answer = web::PreviewJob(upload.path(), Options("OFFICE.DB", "1996-01-09", "1996-01-09"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    const JsonValue preview = JsonOf(answer);
    ASSERT_EQ(preview["warnings"].asArray().size(), 1u) << answer.body;
    EXPECT_EQ(preview["warnings"].asArray()[0].asString(),
              "Note File BUDGET.TPN is missing; the Item is Exported without its Note");
    EXPECT_EQ(EventLines(preview), (std::vector<std::string> {"1996-01-09T09:30|1996-01-09T11:00|timed|Budget review",
                                                              "1996-01-09T10:00|1996-01-09T11:00|timed|Team meeting"}));
}

// A rule without end over a range without end: the first occurrences only,
// day after day, up to the limit, and the answer says more were left out.
// A range of a month holds it whole.
TEST_F(PreviewJobTest, AnEndlessRuleStopsAtTheLimit) {
    const JsonValue endless = Preview(Options("old/ENDLESS.APP", "1990-01-01"));
    const std::vector<JsonValue>& events = endless["events"].asArray();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(web::kMostPreviewEvents));
    EXPECT_TRUE(endless["truncated"].asBool());
    EXPECT_TRUE(endless["to"].isNull());
    EXPECT_EQ(events.front()["start"].asString(), "1990-01-01T12:00");
    // 5000 days from 1 January 1990 on end on 9 September 2003.
    EXPECT_EQ(events.back()["start"].asString(), "2003-09-09T12:00");
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const JsonValue& a, const JsonValue& b) {
        return a["start"].asString() < b["start"].asString();
    }));

    const JsonValue month = Preview(Options("old/ENDLESS.APP", "2040-02-01", "2040-02-29"));
    EXPECT_EQ(month["events"].asArray().size(), 29u);
    EXPECT_FALSE(month["truncated"].asBool());
}

// A range the calendar holds nothing in is an empty page; the one calendar
// of an upload needs no path.
TEST_F(PreviewJobTest, AnEmptyRangeIsAnEmptyPageAndTheOnlyCalendarNeedsNoPath) {
    const JsonValue empty = Preview(Options("FAMILY.APP", "1980-01-01", "1980-01-31"));
    EXPECT_TRUE(empty["events"].asArray().empty());
    EXPECT_TRUE(empty["todos"].asArray().empty());
    EXPECT_EQ(empty["from"].asString(), "1980-01-01");

    Upload one;
    one.add("deep/er/FAMILY.APP", &MakePlus);
    const web::JobAnswer answer = web::PreviewJob(one.path(), Options("", "1995-04-01", "1995-04-30"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(StartsOf(JsonOf(answer), "Choir practice"),
              (std::vector<std::string> {"1995-04-03T19:00", "1995-04-10T19:00", "1995-04-24T19:00"}));
}

}  // namespace
}  // namespace ovw::test
