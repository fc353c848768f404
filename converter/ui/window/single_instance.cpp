#include "converter/ui/window/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovw {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLockPath() {
    if (const char* path = std::getenv("OVW_INSTANCE_LOCK"); path && *path) return path;
    // Only an absolute runtime folder counts; a relative one would put the
    // lock wherever the program was started.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/ovconv-gui.lock";
    return "/tmp/ovconv-gui-" + std::to_string(::getuid()) + ".lock";
}

namespace {

// A file that only its owner, the user running the program, can lock.
bool OwnPlainFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// An existing file is opened as it is (in a sticky folder like /tmp the
// system may refuse O_CREAT on another user's file), and only a missing one
// is created, for its owner alone. No following of links: in /tmp anyone
// could plant one.
int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (OwnPlainFile(fd)) return fd;
            ::close(fd);
            return -1;
        }
        // Another copy created it between the two opens: open that one.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

InstanceCheck AcquireInstanceLock(const std::string& path) {
    InstanceCheck check;
    int fd = OpenLockFile(path);
    if (fd < 0) return check;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        check.otherCopyRunning = (errno == EWOULDBLOCK);
        ::close(fd);
        return check;
    }
    // The holder's process id, for whoever looks at the file.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    check.lock = std::make_unique<InstanceLock>(fd);
    return check;
}

}  // namespace ovw
