/*
 * Reads, writes and replaces files through stdio streams, plain descriptors and mappings, turning
 * failures into FileError with the path and the system's message. New scratch and staged files are
 * created only under names that are free, and are registered for removal on a signal with their
 * device and inode. A StagedFile is written beside its final name; commit() closes it and moves it
 * there, and after that either undo() puts the earlier state back where it can or finish() deletes
 * the old file. What is left at the staged name goes with the destructor.
 */
#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_error.h"

namespace ovw {

FileError::FileError(std::string path, std::string operation, int errnum)
    : FileError(std::move(path), std::move(operation), std::string(std::strerror(errnum))) {}

// The base class is initialized first, so the full message is built before the three strings are
// moved into the members.
FileError::FileError(std::string path, std::string operation, std::string message)
    : std::runtime_error(operation + " " + path + ": " + message),
      path_(std::move(path)),
      operation_(std::move(operation)),
      message_(std::move(message)) {}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The directory part of a name, with its last "/".
std::string DirectoryOf(const std::string& path) {
    // A bare name gives an empty directory, which puts the staged file in the working directory.
    // Staying in the final name's directory also lets a rename do the replacing.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name for a staged file that no run is likely to be using.
std::string StagingCandidate(const std::string& directory) {
    static std::mt19937_64 random(std::random_device {}());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = directory + kStagingPrefix;
    // The -1 leaves out the terminating zero: 62 letters and digits, six times, give about 57
    // billion names.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// O_EXCL with O_CREAT never follows a link, not even a dangling one.
constexpr int kCreateNew = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as the system applies it

// Takes over fd: the stream owns it on success, and it is closed here on failure, after errno has
// been saved from what close may set.
FileHandle OpenStream(int fd, const char* mode, const std::string& name) {
    FileHandle f(::fdopen(fd, mode));
    if (!f) {
        int err = errno;
        ::close(fd);
        throw FileError(name, "cannot create", err);
    }
    return f;
}

void WriteAll(std::FILE* f, std::span<const std::uint8_t> bytes, const std::string& name) {
    // An empty span may have a null pointer, which fwrite must not be given.
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw FileError(name, "cannot write", errno);
}

// Flushes and closes, reporting a failure of the last writes.
void CloseStream(FileHandle& file, const std::string& name) {
    if (!file) return;
    // Released first, because fclose ends the stream even when it fails and the handle must not
    // close it again. A second CloseStream then finds the handle empty and does nothing.
    std::FILE* f = file.release();
    // No fsync: a finished file replaces its old version by rename, which
    // journaling file systems such as ext4 commit after the new file's data,
    // while a forced flush costs more than converting a small calendar.
    bool ok = std::fflush(f) == 0;
    int err = ok ? 0 : errno;
    // The first failure is the one reported; an error of fclose counts only when the flush went
    // well.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw FileError(name, "cannot write", err ? err : EIO);
}

// True only while the name still leads to the very file this run created. With lstat a link put
// there is compared as itself, not as its target, so it does not match.
bool StillNamed(const std::string& path, const FileIdentity& identity) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && IdentityOfStat(st) == identity;
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw FileError(path, "cannot open", errno);
}

InputFile::InputFile(FileHandle stream, std::string name) : file_(std::move(stream)), path_(std::move(name)) {}

std::size_t InputFile::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
    // Fewer bytes without an error mean the end of the file; the caller sees that from the count.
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
    if (fstat(fileno(file_.get()), &st) != 0) throw FileError(path_, "cannot read", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

PeekFile::PeekFile(const std::string& path) : path_(path) {
    // O_NONBLOCK: a pipe or device at the name must not hold the open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw FileError(path, "cannot open", errno);
}

std::uint64_t PeekFile::size() {
    if (!size_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw FileError(path_, "cannot read", errno);
        // A pipe, device or directory counts as 0 bytes. The size is asked for once and kept, so
        // later growth of the file does not show.
        size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    return *size_;
}

PeekFile::~PeekFile() { ::close(fd_); }

std::size_t PeekFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t got = 0;
    // pread may give less than asked, so it is repeated until out is full or the file ends. Asking
    // for 4096 bytes at offset 1000 of a 3000-byte file returns 2000.
    while (got < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(path_, "cannot read", errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) throw FileError(path, "cannot create", errno);
}

void OutputFile::write(std::span<const std::uint8_t> bytes) { WriteAll(file_.get(), bytes, path_); }

void OutputFile::close() { CloseStream(file_, path_); }

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> NotRegularReason(const std::string& path) {
    struct stat st {};
    // A name that cannot be looked at, a missing one included, gives no reason either; only
    // something that exists and is not a regular file does.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return "a directory";
    return "not a regular file";
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError(path, "cannot delete", errno);
}

FileKind KindAt(const std::string& path) {
    struct stat st {};
    // lstat comes first so that a dangling link is seen as Other; stat alone would report it as
    // Missing.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FileKind::Missing;
        throw FileError(path, "cannot look at", errno);
    }
    // For a link, the second call fills st with the target, so a link to a regular file counts as
    // Regular.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return FileKind::Other;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOfStat(st);
}

void ProbeReadable(const std::string& path) {
    // Non-blocking, so that a FIFO put at the name cannot hold the run.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileError(path, "cannot open", errno);
    ::close(fd);
}

MappedFile::MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileError(path, "cannot open", errno);
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        ::close(fd);
        throw FileError(path, "cannot open", "not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file gets no mapping. A mapping outlives its
    // descriptor, which can be closed at once.
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        int err = errno;
        ::close(fd);
        if (p == MAP_FAILED) throw FileError(path, "cannot read", err);
        data_ = static_cast<const std::uint8_t*>(p);
    } else {
        ::close(fd);
    }
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

ScratchFile::ScratchFile(std::string path) : path_(std::move(path)) {
    int fd = ::open(path_.c_str(), O_RDWR | kCreateNew, kNewFileMode);
    if (fd < 0) {
        if (errno == EEXIST) throw FileError(path_, "cannot create", std::string(kScratchInUse));
        throw FileError(path_, "cannot create", errno);
    }
    // The identity is taken from the open descriptor, not from the name, so it is that of the file
    // just created.
    struct stat st {};
    ::fstat(fd, &st);
    identity_ = IdentityOfStat(st);
    onSignal_ = RemoveOnSignal(path_, RemoveOnSignal::Kind::File, identity_.device, identity_.inode);
    file_ = OpenStream(fd, "w+b", path_);
}

ScratchFile::~ScratchFile() { discard(); }

// Does nothing after remove(), which has emptied file_. Unlike remove() it reports no failure, as
// the destructor calls it.
void ScratchFile::discard() noexcept {
    if (!file_) return;
    onSignal_.release();
    file_.reset();
    if (StillNamed(path_, identity_)) ::unlink(path_.c_str());
}

void ScratchFile::write(std::span<const std::uint8_t> bytes) { WriteAll(file_.get(), bytes, path_); }

void ScratchFile::rewind() {
    // A stream open for both must be flushed or repositioned between writing and reading; flushing
    // by itself also lets a failed write be told from a failed seek.
    if (std::fflush(file_.get()) != 0) throw FileError(path_, "cannot write", errno);
    if (fseeko(file_.get(), 0, SEEK_SET) != 0) throw FileError(path_, "cannot seek", errno);
}

void ScratchFile::readExact(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    if (std::fread(out.data(), 1, out.size(), file_.get()) != out.size()) {
        if (std::ferror(file_.get())) throw FileError(path_, "cannot read", errno);
        throw FileError(path_, "cannot read", "unexpected end of file");
    }
}

void ScratchFile::remove() {
    onSignal_.release();
    file_.reset();
    if (StillNamed(path_, identity_) && ::unlink(path_.c_str()) != 0 && errno != ENOENT)
        throw FileError(path_, "cannot delete", errno);
}

StagedFile::StagedFile(std::string finalName, ExistingFile existing)
    : final_(std::move(finalName)), existing_(existing) {
    // Refuses early, before anything is written; commit() looks again, since the name may have
    // changed by then.
    FileKind kind = KindAt(final_);
    if (kind == FileKind::Other) throw FileError(final_, "cannot replace", "not a regular file");
    if (kind == FileKind::Regular && existing_ == ExistingFile::Keep) throw FileError(final_, "cannot create", EEXIST);
    std::string directory = DirectoryOf(final_);
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        staged_ = StagingCandidate(directory);
        fd = ::open(staged_.c_str(), O_WRONLY | kCreateNew, kNewFileMode);
        // Only a name already taken is worth another try; any other error ends the loop at once,
        // and so does the 101st taken name.
        if (fd < 0 && (errno != EEXIST || attempt == 100)) throw FileError(final_, "cannot create", errno);
    }
    struct stat staged {};
    ::fstat(fd, &staged);
    const FileIdentity id = IdentityOfStat(staged);
    onSignal_ = RemoveOnSignal(staged_, RemoveOnSignal::Kind::File, id.device, id.inode);
    struct stat old {};
    // The new file takes over the permissions of the one it replaces, whatever the umask: 0640
    // stays 0640. The mask drops the set-user-ID, set-group-ID and sticky bits, so 04755 becomes
    // 0755.
    if (kind == FileKind::Regular && ::stat(final_.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 0777);
    // The destructor does not run when the constructor throws, so the staged file must be removed
    // here.
    try {
        file_ = OpenStream(fd, "wb", final_);
    } catch (...) {
        ::unlink(staged_.c_str());
        throw;
    }
}

StagedFile::~StagedFile() {
    file_.reset();
    // Uncommitted, the staged name holds the new file, also after undo(); after an exchange it
    // holds the old one. After a plain rename or finish() nothing of this run is left there.
    if (!committed_ || swapped_) ::unlink(staged_.c_str());
}

void StagedFile::write(std::span<const std::uint8_t> bytes) { WriteAll(file_.get(), bytes, final_); }

void StagedFile::close() { CloseStream(file_, final_); }

void StagedFile::commit() {
    // Closing first brings out a failure of the last writes while the final name is still
    // untouched.
    close();
    FileKind kind = KindAt(final_);
    if (kind == FileKind::Other) throw FileError(final_, "cannot replace", "not a regular file");
    if (existing_ == ExistingFile::Keep) {
        // The flag makes the check and the rename one step, so a file that appears after KindAt is
        // not overwritten.
        if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
            // A file system without the flag: the check above is all there is.
            if ((errno != EINVAL && errno != ENOSYS) || kind != FileKind::Missing ||
                std::rename(staged_.c_str(), final_.c_str()) != 0)
                throw FileError(final_, "cannot create", kind == FileKind::Missing ? errno : EEXIST);
        }
    } else if (kind == FileKind::Regular &&
               ::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) == 0) {
        // Both names changed places in one step, so the final name was never without a file, and
        // the old one waits at the staged name for undo() or finish().
        swapped_ = true;
    } else if (std::rename(staged_.c_str(), final_.c_str()) != 0) {
        // Reached when no file was there or the exchange failed. A file replaced this way is gone,
        // and undo() cannot bring it back.
        throw FileError(final_, "cannot replace", errno);
    }
    // The new file stands at its final name now; after an exchange the
    // staged name holds the old file, which the signal's check of the
    // identity leaves alone.
    if (!swapped_) onSignal_.release();
    committed_ = true;
}

void StagedFile::undo() noexcept {
    if (!committed_) return;
    if (swapped_) {
        // The second exchange restores the old file and moves the new one to the staged name. If
        // it fails, the flags stay as they are and the new file remains in place.
        if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) != 0) return;
    } else if (existing_ == ExistingFile::Keep) {
        // The final name was free before; the file there is this run's own.
        if (std::rename(final_.c_str(), staged_.c_str()) != 0) return;
    } else {
        // A plain rename kept no old file to put back, so the new one stays committed.
        return;
    }
    // With committed_ cleared, the destructor deletes the new file, now back at the staged name.
    committed_ = false;
    swapped_ = false;
}

void StagedFile::finish() {
    if (!swapped_) return;
    // Cleared before the unlink, so that the destructor does not try again when it fails. From
    // here on the exchange cannot be undone.
    swapped_ = false;
    if (::unlink(staged_.c_str()) != 0 && errno != ENOENT) throw FileError(staged_, "cannot delete", errno);
}

}  // namespace ovw
