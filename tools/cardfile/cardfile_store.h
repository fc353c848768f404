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
};

struct LoadResult {
    std::optional<Cardfile> cardfile;
    std::string error;  // when cardfile is empty: what went wrong, with the line number
};

// A list as the file and the server's replies hold it: the parts with a TAB between them.
std::string JoinTabs(const std::vector<std::string>& parts);

LoadResult LoadCardfile(const std::filesystem::path& path);
std::string FormatCardfile(const Cardfile& cardfile);
// Writes a temporary file beside path and renames it over path.
bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile);

}  // namespace ovw::cardfile
