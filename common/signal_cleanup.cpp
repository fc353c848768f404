#include "common/signal_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

namespace ovw {
namespace {

// A run holds a few such names at once (a target, its to-do file, the
// temporary file, an upload's folder and its file); a name that finds no
// free slot is simply not removed on a signal.
constexpr std::size_t kSlots = 32;
// The handler may not allocate, so every name lives in its slot.
constexpr std::size_t kLongestName = 4096;

enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
    std::atomic<int> state {kFree};
    RemoveOnSignal::Kind kind = RemoveOnSignal::Kind::File;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    char path[kLongestName] = {};
};

std::array<Slot, kSlots> gSlots;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kSignals);

// What each signal did before: a module loaded into a program holds its own
// copy of this registry, so its handler hands on to the program's.
std::array<struct sigaction, kSignalCount> gPrevious {};
std::atomic<bool> gInstalled {false};

// Only async-signal-safe calls from here on.
void RemoveSlot(const Slot& s) {
    if (s.kind == RemoveOnSignal::Kind::Folder) {
        ::rmdir(s.path);
        return;
    }
    struct stat st {};
    if (::lstat(s.path, &st) != 0) return;
    if (s.inode != 0 && (st.st_dev != s.device || st.st_ino != s.inode)) return;
    ::unlink(s.path);
}

void OnSignal(int signal) {
    for (RemoveOnSignal::Kind kind : {RemoveOnSignal::Kind::File, RemoveOnSignal::Kind::Folder})
        for (const Slot& s : gSlots)
            if (s.state.load(std::memory_order_acquire) == kReady && s.kind == kind) RemoveSlot(s);
    // The signal stays blocked until this handler returns; it then reaches
    // the previous handler, or ends the process.
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
    std::raise(signal);
}

}  // namespace

void InstallSignalCleanup() {
    if (gInstalled.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // While one signal cleans up, the others wait.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction& old = gPrevious[i];
        old.sa_handler = SIG_DFL;
        // A signal the program was started to ignore stays ignored.
        if (::sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

RemoveOnSignal::RemoveOnSignal(const std::string& path, Kind kind, std::uint64_t device, std::uint64_t inode) {
    if (path.size() >= kLongestName) return;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        Slot& s = gSlots[i];
        s.kind = kind;
        s.device = device;
        s.inode = inode;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.state.store(kReady, std::memory_order_release);
        slot_ = static_cast<int>(i);
        return;
    }
}

RemoveOnSignal::RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

RemoveOnSignal::~RemoveOnSignal() { release(); }

void RemoveOnSignal::release() noexcept {
    if (slot_ < 0) return;
    gSlots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

}  // namespace ovw
