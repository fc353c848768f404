#pragma once
// One copy of the conversion program at a time for each user. The lock is an
// flock on a file of the user's own, which the system releases when the
// holder ends in any way, so a copy that crashed never blocks the next start,
// and one user's copy never blocks another user's.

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

// The lock file: ovconv-gui.lock in $XDG_RUNTIME_DIR, the user's private
// runtime folder; without one, /tmp/ovconv-gui-UID.lock.
// $OVW_INSTANCE_LOCK names another (the tests keep their copies apart with it).
std::string InstanceLockPath();

// The lock when no other copy holds it, else none. The file is the user's
// own: a missing one is created for the owner alone, and a link, a file of
// another user or anything but a plain file is not used, so no one else can
// hold the lock. A lock file that cannot be used lets the program start: a
// check that cannot be made must not keep the user from working.
struct InstanceCheck {
    bool otherCopyRunning = false;
    std::unique_ptr<InstanceLock> lock;
};
InstanceCheck AcquireInstanceLock(const std::string& path);

}  // namespace ovw
