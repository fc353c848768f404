#pragma once
// One copy of the conversion program at a time. The lock is an flock on a
// file, which the system releases when the holder ends in any way, so a copy
// that crashed never blocks the next start.

#include <memory>
#include <string>

namespace ovw {

constexpr const char* kAlreadyRunning = " You Already Have a Copy of the OVW Conversion Program Running!";

class InstanceLock {
public:
    explicit InstanceLock(int fd) : fd_(fd) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    int fd_;
};

// The lock file: in $XDG_RUNTIME_DIR when that is a directory, else in /tmp,
// named with the user id.
std::string InstanceLockPath();

// The lock when no other copy holds it, else none. A lock file that cannot be
// opened at all lets the program start: a check that cannot be made must not
// keep the user from working.
struct InstanceCheck {
    bool otherCopyRunning = false;
    std::unique_ptr<InstanceLock> lock;
};
InstanceCheck AcquireInstanceLock(const std::string& path);

}  // namespace ovw
