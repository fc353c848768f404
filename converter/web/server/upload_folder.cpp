/*
 * Makes, fills and removes the folder one request works in. PrivateFolder keeps the folder and its
 * files/ open, and UploadTree creates the upload below a descriptor it is given, one name at a
 * time, each relative to a folder already open. A zip upload is moved out of files/, which is then
 * made anew for the contents. Removal is a recursion between RemoveTree and EmptyFolder that
 * passes over what it cannot delete, while creation throws.
 */
#include "converter/web/server/upload_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/file_error.h"
#include "converter/web/server/request_refusal.h"

namespace ovw::web {
namespace {

// Only the service's own user may enter the folder or read the upload.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Folders are always opened this way: a link in the place of a folder is
// refused (ELOOP or ENOTDIR), never followed.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

void MakeFolderAt(int parent, const char* name, const std::string& shownAs) {
    if (mkdirat(parent, name, kPrivateFolderMode) != 0) throw FileError(shownAs, "create the folder", errno);
}

UniqueFd OpenFolderAt(int parent, const char* name, const std::string& shownAs) {
    UniqueFd fd(openat(parent, name, kFolderOpenFlags));
    if (!fd.valid()) throw FileError(shownAs, "open the folder", errno);
    return fd;
}

// Removes what the open folder holds, its folders depth first.
void EmptyFolder(int fd) noexcept {
    // fdopendir takes the descriptor over and closedir closes it; only when fdopendir fails must
    // it be closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    // The names are gathered before any is removed, since changing a folder while readdir goes
    // through it may change what it returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const std::string& name : names) RemoveTree(dirfd(dir), name);
    closedir(dir);
}

const RequestRefused kNameTaken(kHttpBadRequest,
                                "two files or folders of the upload have the same name, or a name is used for a "
                                "file and for a folder");

}  // namespace

void RemoveTree(int parent, const std::string& name) noexcept {
    // A file or a link goes at once; the link's target is never touched.
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return;
    int fd = openat(parent, name.c_str(), kFolderOpenFlags);
    if (fd < 0) return;
    EmptyFolder(fd);
    // Works only on an empty folder, so one with something left in it stays.
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

PrivateFolder::PrivateFolder() {
    std::string pattern = TempRoot() + "/ovconv-web-XXXXXX";
    // mkdtemp writes the chosen name over the Xs in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw FileError(pattern, "create the folder", errno);
    path_ = pattern;
    fd_ = UniqueFd(open(path_.c_str(), kFolderOpenFlags));
    if (!fd_.valid()) {
        // Kept first, because rmdir may change errno.
        const int error = errno;
        rmdir(path_.c_str());
        throw FileError(path_, "open the folder", error);
    }
    try {
        MakeFolderAt(fd_.get(), kFilesName, filesPath());
        MakeFolderAt(fd_.get(), kJobTempName, path_ + "/" + kJobTempName);
        files_ = OpenFolderAt(fd_.get(), kFilesName, filesPath());
    } catch (...) {
        // The destructor does not run when the constructor throws, so the half-made folder is
        // removed here.
        remove();
        throw;
    }
}

void PrivateFolder::setAsideZip(const UploadPath& zip) {
    if (zip.empty()) return;
    UniqueFd folder;
    int from = files_.get();
    // For a/b/c.zip this opens a, then b. Each folder is opened before the assignment lets go of
    // the one it is opened from.
    for (std::size_t i = 0; i + 1 < zip.size(); ++i) {
        folder = OpenFolderAt(from, zip[i].c_str(), filesPath());
        from = folder.get();
    }
    if (renameat(from, zip.back().c_str(), fd_.get(), kZipName) != 0)
        throw FileError(path_ + "/" + kZipName, "move the zip file", errno);
    // The folders above the zip file were the upload's only ones.
    folder.reset();
    files_.reset();
    RemoveTree(fd_.get(), kFilesName);
    // A descriptor taken from filesFd() before this call must not be used any more. RemoveTree
    // reports nothing, but a files/ it had to leave makes this call throw.
    MakeFolderAt(fd_.get(), kFilesName, filesPath());
    files_ = OpenFolderAt(fd_.get(), kFilesName, filesPath());
}

void PrivateFolder::remove() noexcept {
    if (path_.empty()) return;
    files_.reset();
    fd_.reset();
    const std::string::size_type slash = path_.rfind('/');
    const std::string parent = slash == 0 ? "/" : path_.substr(0, slash);
    // Opened without O_NOFOLLOW, so a $TMPDIR that is itself a link still works.
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
        RemoveTree(parentFd, path_.substr(slash + 1));
        close(parentFd);
    }
    path_.clear();
}

UniqueFd UploadTree::openFolders(const UploadPath& path, std::size_t count) {
    UniqueFd folder;
    int at = root_;
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = path[i].c_str();
        // EEXIST is let through because an earlier file may have made the folder; the open below
        // finds out whether it is one.
        if (mkdirat(at, name, kPrivateFolderMode) != 0 && errno != EEXIST)
            throw FileError(JoinedPath(path), "create the folder", errno);
        UniqueFd next(openat(at, name, kFolderOpenFlags));
        if (!next.valid()) {
            if (errno == ENOTDIR || errno == ELOOP) throw kNameTaken;
            throw FileError(JoinedPath(path), "open the folder", errno);
        }
        folder = std::move(next);
        at = folder.get();
    }
    // With a count of 0 the result is a duplicate of the root, so that the caller can close it and
    // leave root_ open.
    if (!folder.valid()) folder = UniqueFd(fcntl(root_, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid()) throw FileError(JoinedPath(path), "open the folder", errno);
    return folder;
}

UniqueFd UploadTree::createFile(const UploadPath& path) {
    // The path must hold at least one name, or size() - 1 wraps round. For a/b/c.txt the count is
    // 2: a and b are opened or made, and c.txt is created in b.
    UniqueFd folder = openFolders(path, path.size() - 1);
    UniqueFd file(openat(folder.get(), path.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         kPrivateFileMode));
    if (!file.valid()) {
        if (errno == EEXIST || errno == EISDIR || errno == ELOOP) throw kNameTaken;
        throw FileError(JoinedPath(path), "create the file", errno);
    }
    return file;
}

void UploadTree::makeFolder(const UploadPath& path) { openFolders(path, path.size()); }

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take only a part: when 4 of 10 bytes are written, the next round starts at the
        // fifth with 6 left. A call interrupted by a signal before writing anything is repeated.
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError("", "write the upload", errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace ovw::web
