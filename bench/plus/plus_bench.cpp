// Converts a generated OV+ calendar of ten years (3,650 day records with
// timed items and notes, 200 daily repeating appointments over the decade)
// with the range 1 January to 31 December 1999, and compares the converter's
// wall time with `cat FILE >/dev/null` on the same file; also reports the
// converter's peak memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bench/support/process_bench.h"
#include "bench/support/timed_runs.h"
#include "converter/support/dates.h"
#include "tools/plusgen/plus_file.h"

namespace {

using namespace ovw::samples;

// Every value is computed from the loop counters, nothing is random, so each call builds an equal
// calendar. main relies on this: it calls once for the large file and again to take the last day
// for the small one.
PlusCalendar TenYears() {
    PlusCalendar c;
    ovw::DayNumber first = ovw::DMYToDay(1, 1, 1990);
    // 1990 to 1999 has 3,652 days because 1992 and 1996 are leap years, so the last record (i =
    // 3649) falls on 29 December 1999, still inside the converted range.
    for (int i = 0; i < 3650; ++i) {
        ovw::DMY d = ovw::DayToDMY(static_cast<ovw::DayNumber>(first + i));
        PlusDay day;
        day.date = {d.year, d.month, d.day};
        day.text = "Day text number " + std::to_string(i);
        day.note = "A note for the whole day, written on day " + std::to_string(i) + ".";
        PlusTimedItem meeting;
        meeting.hour = 9;
        meeting.minute = 30;
        meeting.endHour = 11;
        meeting.text = "9:30a Meeting about item " + std::to_string(i);
        meeting.note = "Agenda: budget, staffing, the quarterly figures and any other business.";
        PlusTimedItem call;
        call.hour = 14;
        call.text = "Call back customer " + std::to_string(i % 97);
        day.items = {meeting, call};
        c.days.push_back(day);
    }
    for (int r = 0; r < 200; ++r) {
        PlusRepeat rep;
        rep.kind = PlusRepeatKind::Daily;
        // The remainder keeps the start on 1 to 28 January, always a valid date: r = 27 gives the
        // 28th, r = 28 the 1st again.
        rep.first = {1990, 1, 1 + r % 28};
        rep.last = PlusDate {1999, 12, 31};
        // Starts run from 6 to 19 and ends from 7 to 20, so no repeat crosses midnight.
        rep.startHour = 6 + r % 14;
        rep.endHour = rep.startHour + 1;
        rep.text = "7:00a Daily repeat " + std::to_string(r);
        if (r % 4 == 0) rep.note = "Note of repeat " + std::to_string(r);
        // Twenty of the 200 repeats get exceptions; two of the dates lie in the converted year,
        // the one in 1998 before it.
        if (r % 10 == 0) rep.exceptions = {{1999, 3, 1}, {1999, 7, 4}, {1998, 12, 25}};
        c.repeats.push_back(rep);
    }
    return c;
}

std::filesystem::path g_dir;
std::string g_input;
std::string g_oneDay;  // the same run on a calendar of one day: the converter's fixed cost

// Reads g_input and g_dir when called, so main must set both before the benchmarks run. Every run
// writes the same target, hence --overwrite.
std::vector<std::string> ConvertCommand() {
    return {OVCONV_PATH,
            "convert",
            "--type",
            "plus",
            "--from",
            "01/01/1999",
            "--to",
            "12/31/1999",
            "--overwrite",
            g_input,
            (g_dir / "TENYEVEN.OVW").string()};
}

void BM_PlusConvert(benchmark::State& state) { ovw::bench::TimeRuns(state, ConvertCommand()); }

void BM_PlusConvertOneDay(benchmark::State& state) {
    ovw::bench::TimeRuns(state, {OVCONV_PATH, "convert", "--type", "plus", "--from", "01/01/1999", "--to", "12/31/1999",
                                 "--overwrite", g_oneDay, (g_dir / "ONEDEVEN.OVW").string()});
}

void BM_CatFloor(benchmark::State& state) { ovw::bench::TimeRuns(state, {"cat", g_input}); }

// With manual time the library reports the seconds handed to it for each iteration, not its own
// clock.
BENCHMARK(BM_PlusConvert)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlusConvertOneDay)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps runs going on at the same time out of each other's folder.
    g_dir = std::filesystem::temp_directory_path() / ("ovw-bench-plus-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_input = (g_dir / "TENYEARS.APP").string();
    g_oneDay = (g_dir / "ONEDAY.APP").string();
    PlusCalendar oneDay;
    // One day record with its two items and no repeats; its date is within 1999, so the range
    // still covers it.
    oneDay.days = {TenYears().days.back()};
    for (const auto& [path, calendar] : {std::pair {g_input, TenYears()}, std::pair {g_oneDay, oneDay}}) {
        auto bytes = EncodePlusFile(calendar);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a child process reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The trailing numbers are 15 repetitions, a ratio goal of 3.0 and a memory goal of 16 MiB.
    // This result alone decides the exit status.
    bool ok = ovw::bench::CompareWithFloor(
        "OV+ conversion of ten years (3,650 days, 200 daily repeats), range 1999, against cat", ConvertCommand(),
        {"cat", g_input}, 15, 3.0, 16.0);
    // OVW_BENCH_KEEP keeps the generated calendars for a closer look.
    if (!std::getenv("OVW_BENCH_KEEP")) std::filesystem::remove_all(g_dir);
    else std::printf("calendars kept in %s\n", g_dir.c_str());
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
