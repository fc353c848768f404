#include "common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ovw {

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void GuardStandardStreams() {
    struct Stand {
        int fd;
        const char* path;
        int flags;
    };
    const Stand stands[] = {{STDIN_FILENO, "/dev/null", O_RDONLY},
                            {STDOUT_FILENO, "/dev/full", O_WRONLY},
                            {STDERR_FILENO, "/dev/full", O_WRONLY}};
    // open() takes the lowest free number, so the closed streams are filled
    // in order; a stand-in that lands elsewhere is moved into place.
    for (const Stand& s : stands) {
        if (!IsClosed(s.fd)) continue;
        const int fd = ::open(s.path, s.flags);
        if (fd < 0 || fd == s.fd) continue;
        ::dup2(fd, s.fd);
        ::close(fd);
    }
}

}  // namespace ovw
