#pragma once
// Merge data files: their names, their creation and the markup of the word
// processor's documents.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace ovw::addin {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Eight characters of "123456ABCDEFGHIJKLMNOPQRSTUVWXYZ" from the moment, then ".OVA".
std::string MergeFileName(const SystemTime& moment);

// TEMP, else the Windows directory, else /tmp; each only when it has at most
// 143 characters, so that a full path fits OVW_DATA_PATH_SIZE.
std::string MergeDirectory();

// Creates (or empties) the data file and writes its path into path (at most
// OVW_DATA_PATH_SIZE bytes). A symbolic link, a file with other links or a
// file of another user under that name is never written through. On failure
// the path is empty and the handle null.
FileHandle CreateMergeDataFile(char* path);

void WriteText(std::FILE* file, std::string_view text);

// The two lines that open every merge data file: "~|", then "OVWIndex" and
// the field names of the cardfile of the Cardfile setting. Returns that
// cardfile, the topic of the conversations that fill the rest.
const char* WriteDataFileHead(std::FILE* file);

// One record line: the card's index, "~", its fields with "~" between them, "|".
void WriteRecordLine(std::FILE* file, std::string_view index, std::string_view fields);

// Removes the word processor's inline markup from text (at most 255 characters).
void StripMarkup(std::string& text);

// A number in a reply: blanks, an optional sign, "$" for hexadecimal digits.
// Anything else, or a value outside -32768..32767, reads as 0.
std::int16_t ReplyNumber(std::string_view reply);

}  // namespace ovw::addin
