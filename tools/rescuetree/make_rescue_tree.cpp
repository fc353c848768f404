// make-rescue-tree [--seed N] [--files N] [--calendars N] [--record FILE] ROOT:
// writes a rescue tree under ROOT (missing or empty) and its record, the
// list a scan of the tree must show, as JSON to FILE or standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/file_error.h"
#include "tools/rescuetree/rescue_tree.h"

namespace {

// Returns the exit status so that a caller can write `return Usage()`: 2 stands for a bad command
// line, 1 for a failure during the work.
int Usage() {
    std::cerr << "usage: make-rescue-tree [--seed N] [--files N] [--calendars N] [--record FILE] ROOT\n";
    return 2;
}

std::optional<long> Number(const char* text) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would make a good
    // number look bad.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" leaves `end` at the x, and "" leaves it at the start.
    if (errno != 0 || end == text || *end != '\0' || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    ovw::rescue::TreeShape shape;
    std::string record, root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--seed" || arg == "--files" || arg == "--calendars" || arg == "--record";
        if (!valued) {
            if (!root.empty() || arg.starts_with("-")) return Usage();
            root = arg;
            continue;
        }
        if (i + 1 == argc) return Usage();
        const char* value = argv[++i];
        if (arg == "--record") {
            record = value;
            continue;
        }
        const std::optional<long> n = Number(value);
        // The limit fits a 32-bit int (at most 2147483647), so the casts below lose nothing.
        if (!n || *n > 1000000000) return Usage();
        if (arg == "--seed") shape.seed = static_cast<std::uint32_t>(*n);
        else if (arg == "--files") shape.files = static_cast<int>(*n);
        else shape.calendars = static_cast<int>(*n);
    }
    if (root.empty()) return Usage();
    try {
        // The tree is finished before FILE is opened, so a failure here leaves an older record
        // untouched.
        const std::string json = ovw::rescue::RecordJson(ovw::rescue::WriteRescueTree(root, shape));
        if (record.empty()) {
            std::cout << json;
        } else {
            std::ofstream out(record, std::ios::binary | std::ios::trunc);
            out << json;
            // Pushes out the buffered bytes so that the check below sees a late write error as
            // well as a failed open.
            out.flush();
            if (!out) throw ovw::FileError(record, "cannot write", errno);
        }
    } catch (const std::invalid_argument& e) {
        // Too small a shape or a ROOT that is not empty ends here, with the status of a usage
        // error.
        std::cerr << "make-rescue-tree: " << e.what() << "\n";
        return 2;
    } catch (const ovw::FileError& e) {
        std::cerr << "make-rescue-tree: " << e.path() << ": " << e.message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "make-rescue-tree: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
