#pragma once
// Merge data files: their names, their creation and the markup of the word
// processor's documents.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/src/settings.h"
#include "common/files.h"

namespace ovw::addin {

// Eight characters of "123456ABCDEFGHIJKLMNOPQRSTUVWXYZ" from the moment, then ".OVA".
std::string MergeFileName(const SystemTime& moment);

// TEMP, else the Windows directory, else /tmp; each only when it is an
// absolute path of at most 143 characters (so that a full path fits
// OVW_DATA_PATH_SIZE) that no other user can replace files in: TEMP and the
// directories above it must each belong to this user or to root, and be
// world-writable only with the sticky bit.
std::string MergeDirectory();

// Creates (or empties) the data file and writes its path into path (at most
// OVW_DATA_PATH_SIZE bytes). A symbolic link, a FIFO, a file with other links
// or a file of another user under the name of the moment is never written
// through or emptied: the file then gets a further name that cannot be
// guessed. On failure the path is empty and the handle null.
FileHandle CreateMergeDataFile(char* path);

// Closes the data file, reporting whether everything written reached it.
bool CloseDataFile(FileHandle file);
// Closes and removes a data file left incomplete, and empties its path.
void DiscardDataFile(FileHandle file, char* path);

void WriteText(std::FILE* file, std::string_view text);

// The two lines that open every merge data file: "~|", then "OVWIndex" and
// the field names of the cardfile of the Cardfile setting. Returns that
// cardfile, the topic of the conversations that fill the rest; a request that
// did not take place clears *tookPlace.
const char* WriteDataFileHead(std::FILE* file, bool* tookPlace);

// One record line: the card's index, "~", its fields with "~" between them,
// "|". The data file knows no escape, so a "~", "|", CR or LF inside a text
// (and a TAB inside the index) is written as a blank.
void WriteRecordLine(std::FILE* file, std::string_view index, std::string_view fields);

// Removes the word processor's inline markup from text (at most 255 characters).
void StripMarkup(std::string& text);

// A number in a reply: blanks, an optional sign, "$" for hexadecimal digits.
// Anything else, or a value outside -32768..32767, reads as 0.
std::int16_t ReplyNumber(std::string_view reply);

}  // namespace ovw::addin
