#include "common/mapped_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_error.h"

namespace ovw {
namespace {

// About 4 MiB a window: few system calls per file, and the mapped pages,
// which count towards the resident memory, stay a small fixed amount.
constexpr std::size_t kWindowTarget = std::size_t {4} << 20;
// Block reads, for what is not mapped, in pieces of about 64 KiB.
constexpr std::size_t kBlockTarget = std::size_t {64} << 10;

const std::size_t kPageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A mapping must start on a page, and every window on a unit.
std::size_t WindowBytes(std::size_t unit) {
    std::size_t step = std::lcm(unit, kPageSize);
    return std::max<std::size_t>(1, kWindowTarget / step) * step;
}

// A mapped file that another program cuts short turns reads of the pages
// past its new end into SIGBUS. A file the user names can be truncated while
// it is converted; that must end the run with a file error, not a crash. Only
// regular files are mapped (see the constructor), each window just as far as
// the file's size reached when it was mapped, so only such a race faults.
// The handler then lays zero pages over the rest of the window (mmap is a
// bare system call here, safe in a handler), marks the window lost and lets
// the walk run on over zeros; the next call of next() throws, so a run over
// the cut file fails as a file error. A fault outside every window of the
// faulting thread goes back to the handling in place before.
thread_local MappedInput::Guarded* t_guarded = nullptr;
struct sigaction g_previousBusAction;

void OnBusError(int, siginfo_t* info, void*) {
    auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedInput::Guarded* g = t_guarded; g; g = g->next) {
        if (at < g->begin || at >= g->end) continue;
        std::uintptr_t page = at & ~(kPageSize - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), g->end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        g->lost = true;
        return;
    }
    // Returning repeats the faulting access under the previous handling.
    sigaction(SIGBUS, &g_previousBusAction, nullptr);
}

void InstallBusGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

void Unlink(MappedInput::Guarded* guard) {
    for (MappedInput::Guarded** at = &t_guarded; *at; at = &(*at)->next) {
        if (*at == guard) {
            *at = guard->next;
            return;
        }
    }
}

std::uint64_t SizeOf(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) throw FileError(path, "cannot read", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

MappedInput::MappedInput(const std::string& path, std::size_t unit)
    : path_(path), windowBytes_(WindowBytes(unit)), blockBytes_(std::max<std::size_t>(1, kBlockTarget / unit) * unit) {
    // Opening a FIFO without a writer would wait for one; opened at once, a
    // read of it finds the end at once.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw FileError(path, "cannot open", errno);
    struct stat st {};
    if (fstat(fd_, &st) != 0 || fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        int err = errno;
        ::close(fd_);
        throw FileError(path, "cannot read", err);
    }
    // Only a regular file has a size to map by; pipes, terminals and devices
    // are read in blocks.
    if (S_ISREG(st.st_mode)) {
        mapMode_ = true;
        size_ = static_cast<std::uint64_t>(st.st_size);
        InstallBusGuard();
        guard_.next = t_guarded;
        t_guarded = &guard_;
    }
}

MappedInput::~MappedInput() {
    unmap();
    Unlink(&guard_);
    ::close(fd_);
}

std::span<const std::uint8_t> MappedInput::next() {
    bool lost = guard_.lost;
    unmap();
    if (lost) throw FileError(path_, "cannot read", "the file was cut short while it was read");
    if (ended_) return {};
    if (mapMode_) {
        // A file that changed size since the mapping was planned is read on
        // in blocks: they take whatever it holds when they get there.
        if (SizeOf(fd_, path_) != size_) {
            startBlockReads();
        } else if (offset_ == size_) {
            ended_ = true;
            return {};
        } else if (mapWindow()) {
            return {window_, windowLength_};
        } else {
            startBlockReads();
        }
    }
    return readBlock();
}

bool MappedInput::mapWindow() {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes_, size_ - offset_));
    void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset_));
    if (p == MAP_FAILED) return false;
    // Sequential advice: read-ahead runs before the walk and pages behind it
    // go first. The pages come in by faults, each of which maps a run of
    // neighbouring cached pages; prefaulting the whole window costs more.
    madvise(p, length, MADV_SEQUENTIAL);
    window_ = static_cast<const std::uint8_t*>(p);
    windowLength_ = length;
    guard_.begin = reinterpret_cast<std::uintptr_t>(p);
    guard_.end = guard_.begin + (length + kPageSize - 1) / kPageSize * kPageSize;
    offset_ += length;
    return true;
}

void MappedInput::unmap() {
    if (!window_) return;
    // Unmapping behind the walk keeps the resident memory to one window.
    munmap(const_cast<std::uint8_t*>(window_), windowLength_);
    window_ = nullptr;
    windowLength_ = 0;
    guard_.begin = guard_.end = 0;
    guard_.lost = false;
}

void MappedInput::startBlockReads() {
    mapMode_ = false;
    if (lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) throw FileError(path_, "cannot seek", errno);
}

std::span<const std::uint8_t> MappedInput::readBlock() {
    block_.resize(blockBytes_);
    std::size_t got = 0;
    // A pipe hands over what it has; only its end leaves a block short.
    while (got < block_.size()) {
        ssize_t n = ::read(fd_, block_.data() + got, block_.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(path_, "cannot read", errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    if (got < block_.size()) ended_ = true;
    return {block_.data(), got};
}

}  // namespace ovw
