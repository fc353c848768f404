#pragma once
// Files of bytes with RAII ownership. Every failure throws FileError.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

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

// A file that is removed when the owner goes out of scope unless it was kept.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit();
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// True when an ordinary file of that name exists (directories do not count).
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
void RenameFile(const std::string& from, const std::string& to);
// A fresh, empty file in the directory of `beside`, for writing a file that
// replaces `beside` only once it is complete. Its name begins with the
// prefix, so that a front end can name the file it stands for instead.
constexpr const char* kStagingPrefix = ".ovconv-";
std::string MakeStagingPath(const std::string& beside);
bool IsStagingPath(const std::string& path);

}  // namespace ovw
