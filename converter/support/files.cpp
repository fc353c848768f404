/*
 * Wraps C streams and a few system calls so that a failed operation ends in a FileError with the
 * path, the operation and the system's reason. A replacement file is written in steps:
 * MakeStagingPath creates an empty file beside the target, OutputFile fills it, close reports late
 * write errors, and RenameFile puts it in place. RemoveOnExit can delete the staging file if that
 * sequence is cut short, until keep is called.
 */
#include "converter/support/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/support/file_error.h"

namespace ovw {

FileError::FileError(std::string path, std::string operation, int errnum)
    : FileError(std::move(path), std::move(operation), std::string(std::strerror(errnum))) {}

FileError::FileError(std::string path, std::string operation, std::string message)
    : std::runtime_error(operation + " " + path + ": " + message),
      path_(std::move(path)),
      operation_(std::move(operation)),
      message_(std::move(message)) {}

InputFile::InputFile(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw FileError(path, "cannot open", errno);
}

InputFile::InputFile(FileHandle stream, std::string name) : file_(std::move(stream)), path_(std::move(name)) {}

std::size_t InputFile::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
    // fread returns a short count both at the end of the file and on an error; only ferror tells
    // them apart.
    if (got < out.size() && std::ferror(file_.get())) throw FileError(path_, "cannot read", errno);
    return got;
}

void InputFile::readExact(std::span<std::uint8_t> out) {
    if (read(out) != out.size()) throw FileError(path_, "cannot read", "unexpected end of file");
}

void InputFile::seek(std::uint64_t offset) {
    if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) throw FileError(path_, "cannot seek", errno);
}

std::uint64_t InputFile::size() {
    struct stat st {};
    // Asks the descriptor, not the path, so a rename meanwhile does not matter. A stream without a
    // descriptor, such as one from fmemopen, makes this throw.
    if (fstat(fileno(file_.get()), &st) != 0) throw FileError(path_, "cannot read", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) throw FileError(path, "cannot create", errno);
}

// Success may only mean that the bytes reached the stream's buffer. Call close to learn whether
// they were written, since the destructor discards that result.
void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        throw FileError(path_, "cannot write", errno);
}

void OutputFile::close() {
    if (!file_) return;
    // Ownership is given up first, because fclose ends the stream even when it fails and the
    // handle must not close it again. A second call to close then does nothing.
    std::FILE* f = file_.release();
    // No fsync: a finished file replaces its old version by rename, which
    // journaling file systems such as ext4 commit after the new file's data,
    // while a forced flush costs more than converting a small calendar.
    bool ok = std::fflush(f) == 0;
    // Saved at once, since fclose may overwrite errno; the first failure is the one reported.
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw FileError(path_, "cannot write", err ? err : EIO);
}

RemoveOnExit::~RemoveOnExit() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveFile(const std::string& path) {
    // A file that is already gone counts as deleted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError(path, "cannot delete", errno);
}

void RenameFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError(to, "cannot replace", errno);
}

std::string MakeStagingPath(const std::string& beside) {
    std::string dir;
    auto slash = beside.find_last_of('/');
    if (slash != std::string::npos) dir = beside.substr(0, slash + 1);
    // The staging file shares the target's directory and thus normally its file system, which
    // rename requires. For "out/a.ics" the pattern is "out/.ovconv-XXXXXX", and mkstemp overwrites
    // the X's in place with the name it created.
    std::string pattern = dir + kStagingPrefix + "XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw FileError(beside, "cannot create", errno);
    // mkstemp makes the file private; the finished file gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return pattern;
}

bool IsStagingPath(const std::string& path) {
    auto slash = path.find_last_of('/');
    // Only the last component counts, so a directory with the prefix does not make its files
    // staging files.
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(kStagingPrefix);
}

}  // namespace ovw
