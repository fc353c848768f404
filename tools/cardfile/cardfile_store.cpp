#include "cardfile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

namespace ovw::cardfile {
namespace {

std::vector<std::string> SplitTabs(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        parts.emplace_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

// A note is one line of the file, so line breaks in a posted text become blanks.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

}  // namespace

std::string JoinTabs(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '\t';
        text += parts[i];
    }
    return text;
}

LoadResult LoadCardfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, path.string() + ": cannot be opened"};
    Cardfile cardfile;
    std::string line;
    int number = 0;
    auto fail = [&](std::string_view what) {
        return LoadResult{std::nullopt, path.string() + ":" + std::to_string(number) + ": " + std::string(what)};
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::string_view text(line);
        // The blank after the colon may have been stripped by an editor.
        const std::size_t colon = text.find(':');
        const std::string_view key = colon == std::string_view::npos ? text : text.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "fields") {
            cardfile.fields = SplitTabs(value);
        } else if (key == "card") {
            cardfile.cards.push_back(Card{std::string(value), false, {}, {}, {}});
        } else if (cardfile.cards.empty()) {
            return fail("a card line must come first");
        } else if (key == "marked") {
            cardfile.cards.back().marked = true;
        } else if (key == "values") {
            cardfile.cards.back().values = SplitTabs(value);
        } else if (key == "phones") {
            cardfile.cards.back().phones = SplitTabs(value);
        } else if (key == "note") {
            cardfile.cards.back().notes.emplace_back(value);
        } else {
            return fail("unknown line");
        }
    }
    return {std::move(cardfile), {}};
}

std::string FormatCardfile(const Cardfile& cardfile) {
    std::ostringstream out;
    out << "# Orvella cardfile (ovw-cardfile text format)\n";
    out << "fields: " << JoinTabs(cardfile.fields) << "\n";
    for (const Card& card : cardfile.cards) {
        out << "\ncard: " << OneLine(card.index) << "\n";
        if (card.marked) out << "marked\n";
        out << "values: " << OneLine(JoinTabs(card.values)) << "\n";
        if (!card.phones.empty()) out << "phones: " << OneLine(JoinTabs(card.phones)) << "\n";
        for (const auto& note : card.notes) out << "note: " << OneLine(note) << "\n";
    }
    return out.str();
}

bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile) {
    const std::string text = FormatCardfile(cardfile);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace ovw::cardfile
