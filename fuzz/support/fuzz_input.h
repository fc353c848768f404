#pragma once
// What the reader fuzz targets share: a status sink that drops every line
// and answers every wait, and the fuzz input as an open source file or as a
// file of its own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/status.h"

namespace ovw::fuzz {

class NullSink : public StatusSink {
public:
    void write(std::string_view) override {}
    void endLine() override {}
    void waitForEnter() override {}
};

// The bytes as a stream over memory; none for an empty input.
inline std::optional<InputFile> OpenInput(const std::uint8_t* data, std::size_t size, const char* name) {
    if (size == 0) return std::nullopt;
    FileHandle stream(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
    if (!stream) return std::nullopt;
    return InputFile(std::move(stream), name);
}

// The bytes as a file, for the readers that open their source by name. It
// goes into the temporary directory, never the one the fuzzer runs in, and
// is removed afterwards.
class InputAsFile {
public:
    InputAsFile(const std::uint8_t* data, std::size_t size, const char* prefix) {
        std::string name = (std::filesystem::temp_directory_path() / prefix).string() + "_XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        path_ = name;
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~InputAsFile() { unlink(path_.c_str()); }
    InputAsFile(const InputAsFile&) = delete;
    InputAsFile& operator=(const InputAsFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace ovw::fuzz
