#pragma once
// The files a run creates and must not leave behind when it is stopped: the
// staging files of the targets, the day records' temporary file, an upload's
// scratch folder. An interrupt, a termination or a hang-up removes every
// name registered at that moment, the files before the folders, and then
// ends the process by that same signal, so a shell sees the usual status
// 128+N.

#include <cstdint>
#include <string>

namespace ovw {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP: first thing in main,
// and in a loaded module that creates such files (its handler removes its
// own names, then hands the signal on to the program's). Later calls do
// nothing.
void InstallSignalCleanup();

// A name removed on those signals while this object lives. A file is
// removed only while the name still leads to the file of that device and
// inode, never a file another program has put there since.
class RemoveOnSignal {
public:
    enum class Kind : std::uint8_t { File, Folder };
    RemoveOnSignal() = default;
    RemoveOnSignal(const std::string& path, Kind kind, std::uint64_t device = 0, std::uint64_t inode = 0);
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
    RemoveOnSignal(RemoveOnSignal&& other) noexcept;
    RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
    ~RemoveOnSignal();

    // No longer removed on a signal (the file was moved into place or
    // removed by the run itself).
    void release() noexcept;

private:
    int slot_ = -1;
};

}  // namespace ovw
