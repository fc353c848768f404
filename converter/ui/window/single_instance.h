#pragma once
// One copy of the conversion program at a time on the machine. The lock is an flock on a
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

// The lock file: one for the whole machine, whoever runs the program,
// /tmp/ovconv-gui.lock; $OVW_INSTANCE_LOCK names another (the tests keep
// their copies apart with it).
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
