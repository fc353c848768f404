#pragma once
// The text file that holds a cardfile of the substitute cardfile server.
//
//   # comment lines and empty lines are ignored
//   fields: Title<TAB>First name<TAB>Last name<TAB>Phone
//   card: SMITH                     a card and its index
//   marked                          the card is marked (optional)
//   values: Mr<TAB>John<TAB>Smith<TAB>555-1234
//   phones: 555-1234<TAB>555-9876   its telephone numbers (optional)
//   note: [Letter]: 12/19/93, ...   posted texts, one line each, oldest first
//
// Texts are ANSI bytes; line ends are LF (a CR before it is dropped). The
// blank after a colon may be missing ("values:" for a card without values).
// A save keeps every line of the file as it was read (comments, empty lines,
// repeated lines) and adds the notes posted since, after each card's last line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovw::cardfile {

struct Card {
    std::string index;
    bool marked = false;
    std::vector<std::string> values;
    std::vector<std::string> phones;
    std::vector<std::string> notes;
};

struct Cardfile {
    std::vector<std::string> fields;
    std::vector<Card> cards;
    // The lines of the file as read, without their LF; empty for a cardfile
    // made in memory, which is written in the layout of FormatCardfile.
    std::vector<std::string> lines;
    // Per card of a read file: the line (counting from 1) after which its new
    // notes go, and how many notes the file held.
    std::vector<std::size_t> noteLine;
    std::vector<std::size_t> notesRead;
    bool crLineEnds = false;
};

struct LoadResult {
    std::optional<Cardfile> cardfile;
    std::string error;  // when cardfile is empty: what went wrong, with the line number
};

// A list as the file and the server's replies hold it: the parts with a TAB between them.
std::string JoinTabs(const std::vector<std::string>& parts);

// The whole file or nothing: a regular file only (a FIFO or device is refused
// without blocking), read completely (a read error or a lack of memory is an
// error, never a shorter cardfile), and whole (a last card cut off is an error).
LoadResult LoadCardfile(const std::filesystem::path& path);
std::string FormatCardfile(const Cardfile& cardfile);
// Writes a temporary file beside the file path names (through links, keeping
// its owner and mode) and renames it over that file. error says what failed.
bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile, std::string& error);
bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile);

}  // namespace ovw::cardfile
