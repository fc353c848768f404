#pragma once
// Text files that others may have planted something at: only regular files
// (or the files links name) are read, never blocking on a FIFO or device and
// never beyond a size; a replacement goes through links to the file they name
// and keeps its owner and mode.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ovw::files {

enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };

struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    std::string text;    // the whole file when status is Ok
    std::string error;   // otherwise: what went wrong, for a message
    unsigned owner = 0;  // the user id of the file read
};

// Reads the whole file, or nothing: a read error, a lack of memory or a file
// longer than maxBytes gives no text at all.
ReadResult ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Replaces the file that path names (following links) by text: written to a
// new file beside it with the old file's owner and mode (0600 for a new
// file), flushed to disk and renamed over it. A path that names anything but
// a regular file, or a dangling link, is refused. Nothing is left behind on
// failure; error says what failed.
bool ReplaceFile(const std::filesystem::path& path, std::string_view text, std::string& error);

// Removes the copies ReplaceFile leaves when the process dies while writing
// them: ".NAME.XXXXXX" beside the file path names, regular and owned by this
// user. Returns how many were removed.
int RemoveStaleCopies(const std::filesystem::path& path);

}  // namespace ovw::files
