// The floor of the scan benchmark: a bare walk of a folder tree that opens
// every file below it and reads its first 512 bytes, in whatever order the
// folders list their entries; what any search of files by their content
// cannot do without.
//   bench_scan_floor ROOT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kHead = 512;

bool IsDirectory(int parent, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    return fstatat(parent, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Reads the head of every file below the open folder `fd` (taken over);
// returns the number of files read, or -1 when one could not be.
long Walk(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    long files = 0;
    char head[kHead];
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (IsDirectory(fd, *entry)) {
            const int child = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY);
            const long below = child < 0 ? -1 : Walk(child);
            if (below < 0) files = -1;
            else if (files >= 0) files += below;
            continue;
        }
        const int file = openat(fd, entry->d_name, O_RDONLY);
        if (file < 0 || read(file, head, kHead) < 0) files = -1;
        else if (files >= 0) ++files;
        if (file >= 0) close(file);
    }
    closedir(dir);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int root = open(argv[1], O_RDONLY | O_DIRECTORY);
    const long files = root < 0 ? -1 : Walk(root);
    if (files < 0) return 3;
    std::printf("%ld files\n", files);
    return 0;
}
