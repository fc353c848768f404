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
    std::string dir = "/tmp";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st {};
        if (*runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) dir = runtime;
    }
    return dir + "/ovconv-gui-" + std::to_string(::getuid()) + ".lock";
}

InstanceCheck AcquireInstanceLock(const std::string& path) {
    InstanceCheck check;
    // No following of links: in /tmp another user could plant one.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
