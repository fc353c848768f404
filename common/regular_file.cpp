/*
 * Reads a text file whole within a byte limit, replaces one by way of a temporary copy beside it,
 * and clears away copies left by a process that died. ReplaceFile asks Target for the real file
 * behind any link, writes the copy, and renames it over that file as the last step, so a reader
 * sees the old content or the new. Two small guards own the open descriptor and the copy's name,
 * so each early return closes and unlinks. RemoveStaleCopies builds the same directory and name
 * pattern as ReplaceFile; the two must change together.
 */
#include "common/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace ovw::files {
namespace {

// mkostemp needs the six X at the very end of the name and overwrites them; IsCopySuffix takes its
// length from here.
constexpr std::string_view kCopySuffix = ".XXXXXX";
constexpr std::size_t kReadChunk = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copied guard would close the same number twice, the second time perhaps a file opened
    // since.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting whether the close succeeded.
    bool Close() {
        const int fd = fd_;
        // Cleared before the close, so that the destructor does not close the number again even
        // when this close fails.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The copy being written: removed unless it was renamed into place.
class CopyFile {
public:
    explicit CopyFile(std::string path) : path_(std::move(path)) {}
    ~CopyFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    CopyFile(const CopyFile&) = delete;
    CopyFile& operator=(const CopyFile&) = delete;
    const std::string& path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

std::string Reason(const std::filesystem::path& path, std::string_view what) {
    return path.string() + ": " + std::string(what);
}

std::string Reason(const std::filesystem::path& path, int error) { return Reason(path, std::strerror(error)); }

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // write may take fewer bytes than asked: of 100 it may accept 60, and the next turn offers
        // the remaining 40. An interrupted call wrote nothing and is repeated.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file path names once links are followed; empty (with error) when it is
// a dangling link or names something that is not a regular file.
std::filesystem::path Target(const std::filesystem::path& path, struct stat& info, bool& exists, std::string& error) {
    exists = false;
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        // A missing file is no error: the path comes back as given with exists still false, and
        // info is left unfilled.
        if (errno == ENOENT) return path;
        error = Reason(path, errno);
        return {};
    }
    std::error_code ec;
    // canonical resolves a whole chain of links; a rename onto the link itself would replace the
    // link and leave the file it names unchanged.
    const std::filesystem::path target = S_ISLNK(own.st_mode) ? std::filesystem::canonical(path, ec) : path;
    if (ec || ::stat(target.c_str(), &info) != 0) {
        error = Reason(path, "is a link to nothing");
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        error = Reason(path, "is not a regular file");
        return {};
    }
    exists = true;
    return target;
}

// Accepts a dot and six ASCII letters or digits: ".aB3xY9" passes, ".bak" fails on its length.
bool IsCopySuffix(std::string_view suffix) {
    if (suffix.size() != kCopySuffix.size() || suffix.front() != '.') return false;
    for (const char c : suffix.substr(1))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

ReadResult ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    ReadResult result;
    // Opening does not wait, so a FIFO at the name cannot hold the reader.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        result.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
        result.error = Reason(path, errno);
        return result;
    }
    struct stat info {};
    // Asked of the open descriptor, not of the name, so the answer holds for the very file read
    // below even if the name is changed meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = ReadStatus::NotRegular;
        result.error = Reason(path, "is not a regular file");
        return result;
    }
    // A file of exactly maxBytes is still accepted.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        result.status = ReadStatus::TooLarge;
        result.error =
            Reason(path, "is larger than " + std::to_string(maxBytes) + " bytes, more than such a file holds");
        return result;
    }
    try {
        std::string text, chunk(kReadChunk, '\0');
        text.reserve(static_cast<std::size_t>(info.st_size));
        // text never exceeds maxBytes, so the subtraction below cannot wrap. With a limit of 10
        // and 8 bytes held, a chunk of 3 is more than the 2 left and the file is refused.
        for (;;) {
            const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // status is still Failed here, its default.
                result.error = Reason(path, errno);
                return result;
            }
            if (n == 0) break;
            // The file may have grown since it was measured.
            if (static_cast<std::size_t>(n) > maxBytes - text.size()) {
                result.status = ReadStatus::TooLarge;
                result.error =
                    Reason(path, "is larger than " + std::to_string(maxBytes) + " bytes, more than such a file holds");
                return result;
            }
            text.append(chunk, 0, static_cast<std::size_t>(n));
        }
        // Filled only after the end of the file was reached, so no error path hands out a partial
        // text.
        result.text = std::move(text);
        result.owner = info.st_uid;
        result.status = ReadStatus::Ok;
    } catch (const std::bad_alloc&) {
        result.status = ReadStatus::Failed;
        result.error = Reason(path, "there is not enough memory to read it");
    }
    return result;
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view text, std::string& error) {
    struct stat old {};
    bool exists = false;
    const std::filesystem::path target = Target(path, old, exists, error);
    if (target.empty()) return false;
    // A bare file name has no parent path; its copy goes into the current directory.
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    // For "/data/cal.txt" the pattern is "/data/.cal.txt.XXXXXX". The same directory keeps the
    // rename within one file system, where it replaces the target in one step.
    std::string name = (dir / ("." + target.filename().string() + std::string(kCopySuffix))).string();
    // Writes the chosen name back into the string and creates the file with mode 0600, which a new
    // target keeps.
    const int raw = ::mkostemp(name.data(), O_CLOEXEC);
    if (raw < 0) {
        error = Reason(target, errno);
        return false;
    }
    FileDescriptor fd(raw);
    // Guarded only once mkostemp succeeded, so the name unlinked on failure is one this call
    // created.
    CopyFile copy(name);
    if (exists) {
        struct stat made {};
        // fchown is tried only when owner or group differ, since an ordinary user may not give
        // files away.
        const bool ownerKept =
            ::fstat(fd.get(), &made) == 0 && ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                                              ::fchown(fd.get(), old.st_uid, old.st_gid) == 0);
        // The mode follows the owner because a change of owner can clear the set-user-id and
        // set-group-id bits. The mask drops the file type: 0100644 becomes 0644.
        if (!ownerKept || ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            error = Reason(target, "its owner and mode cannot be kept");
            return false;
        }
    }
    // The order matters: the data must be on disk and the close must have succeeded before the
    // rename makes the copy visible. The first step that fails stops the rest and leaves the
    // target untouched.
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.Close() ||
        ::rename(copy.path().c_str(), target.c_str()) != 0) {
        error = Reason(target, errno);
        return false;
    }
    // The copy's name is gone after the rename; without this the destructor would still try to
    // unlink it.
    copy.Keep();
    return true;
}

int RemoveStaleCopies(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    // When the file itself does not exist, its directory is still searched under the path as
    // given.
    if (ec) target = path;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const std::string prefix = "." + target.filename().string();
    int removed = 0;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix) || !IsCopySuffix(name.substr(prefix.size()))) continue;
        struct stat info {};
        // Looks at the entry itself, so a link that happens to match the pattern is skipped and
        // not followed.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace ovw::files
