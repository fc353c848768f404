/*
 * Cuts calendar text into its components line by line and hands them to a sink. Split feeds the
 * lines to a Splitter, which tracks the BEGIN and END nesting, collects the component open at
 * depth 2 and files it at its END. Nothing reaches the sink before deliver, so all time zones go
 * first, wherever they stand in the input.
 */
#include "converter/export/caldav/ics_components.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <strings.h>
#include <vector>

#include "common/file_error.h"

namespace ovw::caldav {

namespace {

struct Captured {
    std::string uid;
    std::string kind;
    std::string text;
};

// The tag matches in any case and the rest comes back in upper case: "begin:vevent" gives
// "VEVENT". Without a match, value is left as it was.
bool IsLine(const std::string& line, const char* tag, std::string& value) {
    std::size_t n = std::char_traits<char>::length(tag);
    if (line.size() < n || strncasecmp(line.c_str(), tag, n) != 0) return false;
    value = line.substr(n);
    for (char& ch : value) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return true;
}

// The property's name: up to its first ";" or ":".
bool HasName(const std::string& logical, const char* name) {
    std::size_t end = logical.find_first_of(";:");
    return end != std::string::npos && end == std::char_traits<char>::length(name) &&
           strncasecmp(logical.c_str(), name, end) == 0;
}

// Reads the file's lines, joining folded ones for the look at names and
// UIDs while each component keeps its lines exactly as written.
class Splitter {
public:
    void line(std::string raw) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        bool continuation = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
        if (continuation) {
            if (current_) current_->text += raw + "\r\n";
            // "UID:ab" followed by " cd" gives the uid "abcd", while text keeps both lines as they
            // were folded. uidOpen_ is true only while current_ holds a component, so current_
            // needs no test here.
            if (uidOpen_) current_->uid += raw.substr(1);
            return;
        }
        uidOpen_ = false;
        std::string name;
        if (IsLine(raw, "BEGIN:", name)) {
            ++depth_;
            // VCALENDAR is depth 1 and its components depth 2. An alarm inside an event is at 3:
            // its lines go into the event's text, but a UID of its own does not replace the
            // event's.
            if (depth_ == 2 && (name == "VEVENT" || name == "VTODO" || name == "VTIMEZONE")) {
                current_ = Captured {"", name, ""};
            }
        }
        if (current_) {
            current_->text += raw + "\r\n";
            if (depth_ == 2 && HasName(raw, "UID")) {
                current_->uid = raw.substr(raw.find(':') + 1);
                uidOpen_ = true;
            }
        }
        if (IsLine(raw, "END:", name)) {
            if (depth_ == 2 && current_ && name == current_->kind) finish();
            if (depth_ > 0) --depth_;
        }
    }

    void deliver(ExportSink& out) {
        out.begin(timezones_);
        for (const auto& c : components_) out.component(c.uid, c.kind, c.text);
        out.end();
    }

private:
    void finish() {
        if (current_->kind == "VTIMEZONE") timezones_ += current_->text;
        else components_.push_back(std::move(*current_));
        current_.reset();
        uidOpen_ = false;
    }

    int depth_ = 0;
    std::optional<Captured> current_;
    bool uidOpen_ = false;
    std::string timezones_;
    std::vector<Captured> components_;
};

}  // namespace

namespace {

// False when reading failed before the end.
bool Split(std::istream& in, Splitter& splitter) {
    std::string raw;
    while (std::getline(in, raw)) splitter.line(std::move(raw));
    // The end of the input sets failbit too; only badbit tells a real read error.
    return !in.bad();
}

}  // namespace

void ReadIcsComponents(std::istream& in, ExportSink& out) {
    Splitter splitter;
    Split(in, splitter);
    splitter.deliver(out);
}

void ReadIcsFile(const std::string& path, ExportSink& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "open", errno);
    Splitter splitter;
    // All lines are read before anything is delivered, so a file that fails midway gives the sink
    // nothing.
    if (!Split(in, splitter)) throw FileError(path, "read", errno);
    splitter.deliver(out);
}

}  // namespace ovw::caldav
