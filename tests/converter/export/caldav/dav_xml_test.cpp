// Reading multistatus answers: names count by namespace, not by prefix;
// only 200 propstats count; hostile or broken XML yields no calendar.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "converter/export/caldav/dav_xml.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {
namespace {

using caldav::ParseCollectionProps;

// decl lands inside the root's start tag, so a case can bind the C prefix to the namespace it
// wants to try, while D stays bound to DAV:. props goes in as it stands, which lets a case pass
// several propstats or one with a failed status.
std::string Multistatus(const std::string& decl, const std::string& props) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" " + decl + "><D:response><D:href>/c/</D:href>" +
           props + "</D:response></D:multistatus>";
}

// The 200 status is what makes prop count in the result. The text is not checked for balance, and
// the cut-off case makes use of that.
std::string Ok(const std::string& prop) {
    return "<D:propstat><D:prop>" + prop + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>";
}

// A well-formed multistatus counts as parsed even when no property in it counts: the 403 case
// expects parsed true with collection and calendar false. The cut-off body ends at 120 characters,
// inside the closing href tag and before any propstat, so it tests broken XML rather than a
// missing property.
TEST(DavXml, CollectionProps) {
    const std::string cal = "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"";
    struct Case {
        const char* what;
        std::string body;
        bool parsed, collection, calendar;
        // nullopt means that no component set counted, be it absent or listed under a 404. That is
        // not the same as an empty set.
        std::optional<std::set<std::string>> components;
    } cases[] = {
        {"calendar with kinds",
         Multistatus(cal, Ok("<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                             "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/>"
                             "<C:comp name=\"VTODO\"/></C:supported-calendar-component-set>")),
         true, true, true, std::set<std::string> {"VEVENT", "VTODO"}},
        {"other prefixes, default namespace",
         "<multistatus xmlns=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\"><response><propstat><prop>"
         "<resourcetype><cal:calendar/><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status>"
         "</propstat></response></multistatus>",
         true, true, true, std::nullopt},
        {"component set not found",
         Multistatus(cal, Ok("<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>") +
                              "<D:propstat><D:prop><C:supported-calendar-component-set/></D:prop>"
                              "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"),
         true, true, true, std::nullopt},
        {"right name, wrong namespace",
         Multistatus("xmlns:C=\"urn:example:other\"",
                     Ok("<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>")),
         true, true, false, std::nullopt},
        {"resourcetype under a failed status",
         Multistatus(cal,
                     "<D:propstat><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                     "</D:prop><D:status>HTTP/1.1 403 Forbidden</D:status></D:propstat>"),
         true, false, false, std::nullopt},
        {"plain collection", Multistatus(cal, Ok("<D:resourcetype><D:collection/></D:resourcetype>")), true, true,
         false, std::nullopt},
        {"not multistatus", "<html><body>Login</body></html>", false, false, false, std::nullopt},
        {"cut off", Multistatus(cal, Ok("<D:resourcetype><D:collection/><C:calendar/>")).substr(0, 120), false, false,
         false, std::nullopt},
        {"empty", "", false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = ParseCollectionProps(c.body);
        EXPECT_EQ(p.parsed, c.parsed) << c.what;
        EXPECT_EQ(p.collection, c.collection) << c.what;
        EXPECT_EQ(p.calendar, c.calendar) << c.what;
        EXPECT_EQ(p.components, c.components) << c.what;
    }
}

// An answer may declare entities; none is fetched from a file or the
// network, so none can bring text into the result.
TEST(DavXml, ExternalEntitiesAreNotLoaded) {
    TempDir dir;
    // The file really exists under the path the entity names, so a parser that did load it would
    // bring SECRET into the result. With a missing file the two searches below would pass for
    // nothing.
    std::ofstream(dir.file("secret.txt")) << "SECRET";
    const std::string body =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") +
        "\">]><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:response>"
        "<D:href>/c/</D:href><D:propstat><D:prop><D:getetag>&x;</D:getetag><C:calendar-data>&x;</C:calendar-data>"
        "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    auto resources = caldav::ParseCalendarQuery(body);
    // One resource has to come back, or a parser that rejected the whole document would pass as
    // well. ASSERT stops here because the next lines read element 0.
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].calendarData.find("SECRET"), std::string::npos);
    EXPECT_EQ(resources[0].etag.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace ovw::test
