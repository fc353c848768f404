// Fuzzes the table engine's open-and-read path, the way the 2.0 reader uses
// it: any bytes as a table file, opened strictly (the conversion) and
// salvaging what holds (the export), every column read with every getter.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "platform/tableengine/px_table_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovw::fuzz::InputAsFile input(data, size, "fuzz_v2_table");
    // The engine itself rather than its module: its code is part of the
    // fuzzer, covered from the first input, and nothing is loaded at run time.
    auto engine = ovw::MakePxTableEngine();
    engine->EngSetDefaults(64, 2, 2, 1, 2, ovw::kEngDefaultSortOrder);
    engine->EngStart("OV2CalR", 2);
    // Both opens of one input: what the strict one refuses the salvaging one
    // still reads, within the file.
    for (const bool salvaging : {false, true}) {
        ovw::EngHandle table = 0, record = 0;
        std::uint16_t lostBlocks = 0;
        const ovw::EngResult opened = salvaging ? engine->EngOpenTableSalvaging(input.path(), table, lostBlocks)
                                                : engine->EngOpenTable(input.path(), table, 0, 0);
        if (opened == ovw::kEngOk && engine->EngOpenRecord(table, record) == ovw::kEngOk) {
            engine->EngFirst(table);
            // The rows of a table are bounded by its blocks; the cap only keeps
            // one input from taking all of the fuzzing time.
            for (int row = 0; row < 5000; ++row) {
                if (engine->EngFetch(table, record) == ovw::kEngOk) {
                    for (std::int16_t column = 0; column <= ovw::kCalendarColumnCount + 1; ++column) {
                        std::int16_t s = 0, m = 0, d = 0, y = 0;
                        ovw::EngDate date = 0;
                        std::array<char, 61> text {};
                        engine->EngGetShort(record, column, s);
                        engine->EngGetDate(record, column, date);
                        engine->EngSplitDate(date, m, d, y);
                        engine->EngGetText(record, column, text);
                        if (text[text.size() - 1] != '\0') std::abort();
                    }
                }
                if (engine->EngNext(table) != ovw::kEngOk) break;
            }
            engine->EngCloseTable(table);
        }
    }
    engine->EngStop();
    return 0;
}
