#pragma once
// What the reader fuzz targets share: a status sink that drops every line
// and answers every wait, and the fuzz input as an open source file.

#include <cstdint>
#include <cstdio>
#include <optional>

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

}  // namespace ovw::fuzz
