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
    return "/tmp/ovconv-gui.lock";
}

namespace {

// The file of another user must not be opened with O_CREAT: in a sticky
// directory like /tmp the system may refuse that (protected_regular). So an
// existing file is opened as it is, and only a missing one is created, made
// writable for every user so that their copies can lock it too. No following
// of links: in /tmp anyone could plant one.
int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The creation mode passed through the umask.
            (void)::fchmod(fd, 0666);
            return fd;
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
