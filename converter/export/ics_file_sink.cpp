/*
 * Passes the calendar's header, components and closing line on in the order they arrive; a null
 * file_ sends them to standard output, so begin must run before the other calls.
 */
#include "converter/export/ics_file_sink.h"

#include <cerrno>
#include <cstdio>

#include "common/file_error.h"

namespace ovw {

IcsFileSink::IcsFileSink(std::string target, ExistingFile existing) : target_(std::move(target)), existing_(existing) {}

IcsFileSink::~IcsFileSink() = default;

void IcsFileSink::write(std::string_view text) {
    if (file_) {
        file_->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        throw FileError("standard output", "cannot write", errno);
    }
}

void IcsFileSink::begin(std::string_view timezone) {
    // Made here and not in the constructor, so an export that keeps no item, and so never calls
    // begin, stages nothing.
    if (target_ != "-") file_ = std::make_unique<StagedFile>(target_, existing_);
    write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:");
    write(kIcsProductId);
    write("\r\nCALSCALE:GREGORIAN\r\n");
    write(timezone);
}

void IcsFileSink::component(std::string_view, std::string_view, std::string_view text) { write(text); }

void IcsFileSink::end() {
    write("END:VCALENDAR\r\n");
    if (!file_) {
        // fwrite may only have filled the buffer, so a write error can first show here.
        if (std::fflush(stdout) != 0) throw FileError("standard output", "cannot write", errno);
        return;
    }
    file_->commit();
    file_->finish();
}

}  // namespace ovw
