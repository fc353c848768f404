/*
 * Finds the login and password for a host in the user's .netrc file. NetrcLoginFor locates and
 * reads the file; FindNetrcLogin walks its words through Tokens, gathers one Entry at a time and
 * returns the first that Usable accepts. A missing file, or one without a fitting entry, ends in
 * no login rather than an error.
 */
#include "converter/export/caldav/netrc.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace ovw::caldav {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

bool SameWord(std::string_view a, std::string_view b) {
    // Equal sizes are required first, which also keeps strncasecmp inside both views: they need
    // not end in a NUL.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    std::optional<std::string> next() {
        for (;;) {
            while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) return std::nullopt;
            // A "#" opens a comment only at the start of a word, so a value such as "a#b" stays
            // whole.
            if (text_[pos_] != '#') return text_[pos_] == '"' ? quoted() : plain();
            skipLine();
        }
    }

    // A macro's lines follow the line of its name, up to an empty line.
    void skipMacro() {
        skipLine();
        while (pos_ < text_.size()) {
            // Only a line with nothing on it ends the macro; one holding spaces is still part of
            // it.
            const bool empty = text_[pos_] == '\n' || text_.substr(pos_, 2) == "\r\n";
            skipLine();
            if (empty) return;
        }
    }

private:
    void skipLine() {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    std::string plain() {
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
        return std::string(text_.substr(begin, pos_ - begin));
    }

    std::optional<std::string> quoted() {
        std::string out;
        for (++pos_; pos_ < text_.size();) {
            const char ch = text_[pos_++];
            if (ch == '"') return out;
            if (ch != '\\') {
                out += ch;
            } else if (pos_ < text_.size()) {
                const char escaped = text_[pos_++];
                out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
            }
        }
        return std::nullopt;  // pos_ is at the end: nothing further is read
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Entry {
    bool forHost = false;
    std::optional<std::string> login;
    std::optional<std::string> password;
};

std::optional<NetrcLogin> Usable(const Entry& e, std::string_view login) {
    if (!e.forHost || !e.password) return std::nullopt;
    // An entry without a login compares unequal to the one asked for, so it serves only when no
    // login was named.
    if (!login.empty() && e.login != login) return std::nullopt;
    return NetrcLogin {e.login.value_or(""), *e.password};
}

std::string NetrcPath() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.netrc";
    std::vector<char> room(16384);
    passwd account {};
    passwd* found = nullptr;
    // For an unknown user the call can return 0 and leave found null, so both are tested. The
    // strings of account lie in room, so pw_dir is copied into the result before room goes away.
    if (getpwuid_r(geteuid(), &account, room.data(), room.size(), &found) != 0 || !found) return {};
    return std::string(found->pw_dir) + "/.netrc";
}

}  // namespace

std::string UrlHost(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? std::string_view() : url.substr(scheme + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    authority = authority.substr(authority.rfind('@') + 1);
    // An IPv6 host holds colons itself, so its end is the bracket: in "[ab]" the "]" is at 3, and
    // 2 characters from index 1 give "ab".
    if (!authority.empty() && authority[0] == '[') return std::string(authority.substr(1, authority.find(']') - 1));
    return std::string(authority.substr(0, authority.find(':')));
}

std::optional<NetrcLogin> FindNetrcLogin(std::string_view netrc, std::string_view host, std::string_view login) {
    Tokens tokens(netrc);
    Entry entry;
    while (auto word = tokens.next()) {
        const bool starts = SameWord(*word, "machine") || SameWord(*word, "default");
        if (starts) {
            // An entry is complete only when the next one begins, so the one before is judged here
            // and the last one after the loop.
            if (auto found = Usable(entry, login)) return found;
            entry = {};
            const bool isDefault = SameWord(*word, "default");
            const std::string machine = isDefault ? std::string() : tokens.next().value_or("");
            // A default entry fits every host, an empty one too, so entries after a usable default
            // are not reached.
            entry.forHost = isDefault || (!host.empty() && SameWord(machine, host));
        } else if (SameWord(*word, "login")) {
            // The value is taken right after its keyword, so a login or password spelled "machine"
            // does not start a new entry.
            entry.login = tokens.next();
        } else if (SameWord(*word, "password")) {
            entry.password = tokens.next();
        } else if (SameWord(*word, "account")) {
            tokens.next();
        } else if (SameWord(*word, "macdef")) {
            tokens.next();
            tokens.skipMacro();
        }
    }
    return Usable(entry, login);
}

std::optional<NetrcLogin> NetrcLoginFor(std::string_view host, std::string_view login) {
    const std::string path = NetrcPath();
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FindNetrcLogin(text, host, login);
}

}  // namespace ovw::caldav
