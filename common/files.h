#pragma once
// Files of bytes with RAII ownership. Every failure throws FileError.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/signal_cleanup.h"

namespace ovw {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file opened for sequential reading.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    // Takes over an already open stream (for example one made by fmemopen).
    InputFile(FileHandle stream, std::string name);

    // Reads up to out.size() bytes; returns how many were read, 0 at the end.
    std::size_t read(std::span<std::uint8_t> out);
    // Reads exactly out.size() bytes or throws.
    void readExact(std::span<std::uint8_t> out);
    void seek(std::uint64_t offset);
    std::uint64_t size();
    const std::string& path() const { return path_; }

private:
    FileHandle file_;
    std::string path_;
};

// A file opened only to look at a few of its bytes: reads at offsets, with
// no stream buffer of its own to fill, and its size looked up only when
// asked for. For telling what a file is among many.
class PeekFile {
public:
    explicit PeekFile(const std::string& path);
    ~PeekFile();
    PeekFile(const PeekFile&) = delete;
    PeekFile& operator=(const PeekFile&) = delete;

    // 0 for what is no regular file.
    std::uint64_t size();
    // Up to out.size() bytes from `offset`; fewer only at the end.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out);

private:
    int fd_ = -1;
    std::optional<std::uint64_t> size_;
    std::string path_;
};

// A file created (emptied when it exists) for sequential writing.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    void write(std::span<const std::uint8_t> bytes);
    // Flushes and closes, reporting any failure of the last writes.
    void close();
    const std::string& path() const { return path_; }

private:
    FileHandle file_;
    std::string path_;
};

// True when an ordinary file of that name exists (directories do not count).
bool FileExists(const std::string& path);

// The last name of a path, without the folders before it.
std::string FileNameOf(const std::string& path);
void RemoveFile(const std::string& path);
// Hidden staging files (StagedFile) have names that begin with this prefix;
// their failures name the file they are to become.
constexpr const char* kStagingPrefix = ".ovconv-";

// What lies at a name. A link counts as what it ends at; a link that ends
// nowhere (dangling, a loop) is Other, as are directories, FIFOs and devices.
enum class FileKind { Missing, Regular, Other };
// Throws FileError when the name cannot be looked at (for example a folder
// on the way that cannot be searched).
FileKind KindAt(const std::string& path);
// What stands at a name that is there but is no regular file (also through
// a link): "a directory", "not a regular file"; none for a regular file or
// nothing.
std::optional<std::string> NotRegularReason(const std::string& path);

// Device and inode of the file a name leads to, through links.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Opens a file for reading only to learn whether it can be read; throws
// FileError when not.
void ProbeReadable(const std::string& path);

// Why a work file cannot be created when something already has its name.
constexpr std::string_view kScratchInUse = "File exists; another run is using it, or an earlier run left it behind";

// A work file of one run: created exclusively and never through a link, so
// a file left by another run (or a link planted at the name) is refused
// instead of being shared. Written, then read back from its start; removed
// when it goes out of scope, and only while the name still holds it.
class ScratchFile {
public:
    explicit ScratchFile(std::string path);
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    void write(std::span<const std::uint8_t> bytes);
    // Makes every write final and goes back to the start for reading.
    void rewind();
    void readExact(std::span<std::uint8_t> out);
    // Closes and deletes the file.
    void remove();
    const std::string& path() const { return path_; }

private:
    void discard() noexcept;

    FileHandle file_;
    std::string path_;
    FileIdentity identity_;
    RemoveOnSignal onSignal_;
};

// A regular file mapped for reading, so that even a very large one costs no
// more memory than the pages looked at. Anything else at the name (a FIFO, a
// device, a directory) is refused without waiting on it.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Whether a file that already stands at a name may be replaced.
enum class ExistingFile { Keep, Replace };

// A file written under a fresh hidden name beside its final name and moved
// onto that name only once complete, so the final name never holds a partial
// file. Every error names the final file. A replaced file's permission bits
// carry over; a new file gets 0666 less the umask.
class StagedFile {
public:
    // Refuses a final name that holds anything but a regular file (or a link
    // to one), and with Keep any file at all.
    StagedFile(std::string finalName, ExistingFile existing);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the staged file when it was never moved into place.
    ~StagedFile();

    void write(std::span<const std::uint8_t> bytes);
    // Flushes and closes, reporting any failure of the last writes.
    void close();
    // Moves the closed file onto its final name. With Keep it fails when a
    // file has appeared there since.
    void commit();
    // After commit: puts back what stood at the final name before, where the
    // system lets the two be exchanged.
    void undo() noexcept;
    // After commit: deletes the replaced old file.
    void finish();
    const std::string& finalName() const { return final_; }

private:
    FileHandle file_;
    std::string final_;
    std::string staged_;
    ExistingFile existing_;
    bool committed_ = false;
    bool swapped_ = false;  // the old file now stands at the staged name
    RemoveOnSignal onSignal_;
};

}  // namespace ovw
