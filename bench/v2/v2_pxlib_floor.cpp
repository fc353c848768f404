// The floor for the 2.0 conversion: opens a table with the table library and
// reads every record, nothing more.
#include <cstdio>
#include <vector>

extern "C" {
#include <paradox.h>
}

namespace {
void Silent(pxdoc_t*, int, const char*, void*) {}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: v2-pxlib-floor TABLE.DB\n");
        return 2;
    }
    PX_boot();
    pxdoc_t* doc = PX_new2(Silent, nullptr, nullptr, nullptr);
    if (!doc || PX_open_file(doc, argv[1]) < 0) return 1;
    std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(doc)));
    const int records = PX_get_num_records(doc);
    unsigned sum = 0;
    for (int i = 0; i < records; ++i)
        if (PX_get_record(doc, i, record.data())) sum += static_cast<unsigned char>(record[0]);
    PX_close(doc);
    PX_delete(doc);
    PX_shutdown();
    // The sum keeps the reads from being optimised away.
    return sum == 0xFFFFFFFFu ? 3 : 0;
}
