#pragma once
// A file read once, front to back, in bounded windows and without copying it
// where the system allows: a regular file is mapped read-only one window at a
// time, each window unmapped when the next is asked for, so memory stays flat
// whatever the file's size. What cannot be mapped (a pipe, a device, a file
// whose size changes while it is read) is read in blocks into one buffer.
// Every failure throws FileError. An object is used on the thread that made
// it (its bus-error guard is per thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovw {

class MappedInput {
public:
    // Every window but the last holds a whole number of `unit` bytes (the
    // size of the file's records).
    MappedInput(const std::string& path, std::size_t unit);
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();

    // The next bytes of the file: a whole number of units, or fewer at the
    // end of the file; empty once it is read. The previous window is gone.
    std::span<const std::uint8_t> next();
    // True while windows come from a mapping rather than from block reads.
    bool mapped() const { return mapMode_; }
    const std::string& path() const { return path_; }

    // A mapped window as the bus-error guard of its thread knows it.
    struct Guarded {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        bool lost = false;  // the file was cut short under the window
        Guarded* next = nullptr;
    };

private:
    bool mapWindow();
    void unmap();
    void startBlockReads();
    std::span<const std::uint8_t> readBlock();

    std::string path_;
    int fd_ = -1;
    std::size_t windowBytes_ = 0;
    std::size_t blockBytes_ = 0;
    std::uint64_t size_ = 0;    // the size seen when the mapping was planned
    std::uint64_t offset_ = 0;  // where the next window starts
    bool mapMode_ = false;
    bool ended_ = false;
    const std::uint8_t* window_ = nullptr;
    std::size_t windowLength_ = 0;
    Guarded guard_;
    std::vector<std::uint8_t> block_;
};

}  // namespace ovw
