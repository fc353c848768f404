/*
 * Turns a text description into a Paradox table with note files beside it, in two stages that meet
 * in a TableDescription. Parsing splits each line into a verb and a key map, and the verb decides
 * what the line adds or changes; the first mistake throws with its line number, before anything is
 * written. Writing pairs cell i of a row with column i and lays the cells end to end in one buffer
 * for the table library. The sort order byte is patched once the library has closed the file, and
 * the notes come last.
 */
#include "tools/v2gen/v2_table_file.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

// The table library's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include "common/file_error.h"
#include "common/files.h"
#include "converter/support/dates.h"

namespace ovw::v2gen {
namespace {

constexpr std::size_t kSortOrderOffset = 0x29;

// Positions in TableRow::cells. WriteTable matches cells to columns by position alone, so the
// order here has to follow kCalendarColumns. A column statement's number is the value plus one:
// number=4 is kMinutes.
enum Column {
    kKind = 0,
    kDate,
    kTime,
    kMinutes,
    kSpare5,
    kLast,
    kValue7,
    kValue8,
    kSpare9,
    kSpare10,
    kValue11,
    kText,
    kNote
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw DescriptionError("line " + std::to_string(line) + ": " + what);
}

struct Statement {
    std::string verb;
    std::map<std::string, std::string> values;
};

std::string Unescape(std::string_view quoted, int line) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == quoted.size()) Fail(line, "a text ends in a backslash");
        switch (quoted[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: Fail(line, std::string("unknown escape \\") + quoted[i]);
        }
    }
    return out;
}

Statement ParseStatement(std::string_view s, int line) {
    Statement st;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    };
    skipBlanks();
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') st.verb += s[i++];
    for (;;) {
        skipBlanks();
        if (i >= s.size()) break;
        // A key runs up to the next equals sign, blanks included, so a stray word becomes part of
        // the key after it.
        std::size_t eq = s.find('=', i);
        if (eq == std::string_view::npos) Fail(line, "expected key=value at \"" + std::string(s.substr(i)) + "\"");
        std::string key(s.substr(i, eq - i));
        i = eq + 1;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the text.
            // That jump can pass the end of the line, which is why the test below is >= and not
            // ==.
            std::size_t start = ++i;
            while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
            if (i >= s.size()) Fail(line, "a text has no closing quote");
            value = Unescape(s.substr(start, i - start), line);
            ++i;
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') value += s[i++];
        }
        if (!st.values.emplace(key, value).second) Fail(line, "key " + key + " given twice");
    }
    return st;
}

// Base 0 reads 0x29 as 41 and takes a leading zero as octal, so 010 is 8. Trailing characters, as
// in 12abc, leave used short of the size and fall through to Fail, as do empty and overflowing
// texts, whose exceptions are swallowed.
long Number(const std::string& text, int line) {
    try {
        std::size_t used = 0;
        long v = std::stol(text, &used, 0);
        if (used == text.size()) return v;
    } catch (const std::exception&) {}
    Fail(line, "not a number: " + text);
}

Cell NumberCell(long v) { return Cell {v, {}, false}; }
Cell TextCell(std::string t) { return Cell {0, std::move(t), false}; }

Cell DateCell(const std::string& text, int line) {
    if (text == "none") return Cell {};
    // Also a real date past the conversion's days, to 9999: a table may hold one.
    PictureDate d = PictureToDMY(kRangePicture, text);
    if (!d.valid && RangeDayOfDate(d.date.day, d.date.month, d.date.year) == kNoRangeDay)
        Fail(line, "not a date (mm/dd/yyyy): " + text);
    return NumberCell(EngDateOf(d.date.year, d.date.month, d.date.day));
}

long Frequency(const std::string& text, int line) {
    static const std::map<std::string, long> kNames = {{"daily", 1},  {"weekly", 2},   {"monthly", 3},
                                                       {"yearly", 4}, {"biweekly", 5}, {"monthly-weekday", 6}};
    auto f = kNames.find(text);
    // Anything but a listed name goes through Number, so every=2 equals every=weekly and a
    // misspelt name is reported as not a number.
    return f != kNames.end() ? f->second : Number(text, line);
}

// The map hands keys over in alphabetical order, not as written. Where two spellings set one cell,
// the later in the alphabet wins: last over due, value8 over every, value7 over priority.
TableRow MakeRow(const Statement& st, int line) {
    TableRow row;
    auto& c = row.cells;
    // The row verb leaves this unset, so kind= must supply it; with the other verbs kind=
    // overrides the verb's number.
    std::optional<long> kind;
    if (st.verb == "appointment") kind = 0;
    else if (st.verb == "repeat") kind = 1;
    else if (st.verb == "todo") kind = 2;
    // Defaults go in before the keys so that time= and value11= can replace them. Other cells
    // without a key stay empty and end up as zero bytes.
    c[kTime] = TextCell("   -1");
    c[kValue11] = NumberCell(1);
    for (const auto& [key, value] : st.values) {
        if (key == "kind") kind = Number(value, line);
        else if (key == "date") c[kDate] = DateCell(value, line);
        else if (key == "last" || key == "due") c[kLast] = DateCell(value, line);
        else if (key == "time") c[kTime] = TextCell(value == "untimed" ? "   -1" : value);
        else if (key == "minutes") c[kMinutes] = NumberCell(Number(value, line));
        else if (key == "text") c[kText] = TextCell(value);
        else if (key == "note") c[kNote] = TextCell(value);
        else if (key == "value7" || key == "mark" || key == "priority") c[kValue7] = NumberCell(Number(value, line));
        else if (key == "value8" || key == "done") c[kValue8] = NumberCell(Number(value, line));
        else if (key == "every") c[kValue8] = NumberCell(Frequency(value, line));
        else if (key == "value11") c[kValue11] = NumberCell(Number(value, line));
        else if (key == "spare5") c[kSpare5] = TextCell(value);
        else if (key == "spare9") c[kSpare9] = NumberCell(Number(value, line));
        else if (key == "spare10") c[kSpare10] = NumberCell(Number(value, line));
        else Fail(line, "unknown key " + key);
    }
    if (!kind) Fail(line, "row needs kind=");
    c[kKind] = NumberCell(*kind);
    return row;
}

NoteFile MakeNote(const Statement& st, int line) {
    NoteFile note;
    for (const auto& [key, value] : st.values) {
        if (key == "name") note.name = value;
        else if (key == "text") note.bytes = value;
        else if (key == "size") {
            long n = Number(value, line);
            if (n < 0 || n > (1L << 24)) Fail(line, "note size out of range");
            // Cycles through the alphabet, so size=28 gives a to z and then ab. The key size sorts
            // before text, so a text= on the same statement replaces this filling.
            for (long k = 0; k < n; ++k) note.bytes += static_cast<char>('a' + k % 26);
        } else Fail(line, "unknown key " + key);
    }
    if (note.name.empty()) Fail(line, "note needs name=");
    return note;
}

// Changes a column in place. Numbers count from 1 and are checked against the columns as they
// stand, so after columns count=12 the highest is 12.
void ApplyColumn(TableDescription& d, const Statement& st, int line) {
    long number = Number(st.values.count("number") ? st.values.at("number") : "", line);
    if (number < 1 || number > static_cast<long>(d.columns.size())) Fail(line, "no such column");
    ColumnSpec& col = d.columns[static_cast<std::size_t>(number - 1)];
    for (const auto& [key, value] : st.values) {
        if (key == "number") continue;
        if (key == "type") {
            if (value == "alpha") col.type = EngColumnType::Alpha;
            else if (value == "date") col.type = EngColumnType::Date;
            else if (value == "short") col.type = EngColumnType::Short;
            else Fail(line, "unknown column type " + value);
        } else if (key == "length") {
            col.length = static_cast<int>(Number(value, line));
        } else Fail(line, "unknown key " + key);
    }
    // Set after the keys are read: short and date columns have fixed widths that WriteCell relies
    // on, so a length= given for them has no effect.
    if (col.type == EngColumnType::Short) col.length = 2;
    if (col.type == EngColumnType::Date) col.length = 4;
    if (col.length < 1 || col.length > 255) Fail(line, "column length out of range");
}

struct PxDeleter {
    void operator()(pxdoc_t* doc) const { PX_delete(doc); }
};

// The column's type, not the cell, decides which part of the cell is read: an alpha column takes
// text, the others number. The caller provides col.length bytes at the target, already zeroed.
void WriteCell(pxdoc_t* px, char* at, const ColumnSpec& col, const Cell& cell) {
    if (cell.empty) return;  // all zero bytes: an empty value
    switch (col.type) {
    case EngColumnType::Short: PX_put_data_short(px, at, 2, static_cast<short>(cell.number)); break;
    case EngColumnType::Date: PX_put_data_long(px, at, 4, static_cast<int>(cell.number)); break;
    case EngColumnType::Alpha: {
        // Cut to the column's width so the copy stays inside its field. A shorter text leaves
        // zeros behind it; one that fills the field has no terminator.
        std::string value = cell.text.substr(0, static_cast<std::size_t>(col.length));
        std::memcpy(at, value.data(), value.size());
        break;
    }
    }
}

void PatchSortOrder(const std::string& dbPath, std::uint8_t code) {
    FileHandle f(std::fopen(dbPath.c_str(), "r+b"));
    if (!f) throw FileError(dbPath, "cannot open", errno);
    if (std::fseek(f.get(), kSortOrderOffset, SEEK_SET) != 0 || std::fputc(code, f.get()) == EOF)
        throw FileError(dbPath, "cannot write", errno);
}

}  // namespace

std::vector<ColumnSpec> CalendarColumns() {
    std::vector<ColumnSpec> cols;
    for (const EngColumn& c : kCalendarColumns) cols.push_back({std::string(c.name), c.type, c.length});
    return cols;
}

TableDescription ParseTableDescription(std::string_view text) {
    TableDescription d;
    d.columns = CalendarColumns();
    int line = 0;
    std::size_t start = 0;
    // For "a", a newline and "b", size 3, start runs 0, 2, 4 and the loop stops. A final newline
    // yields one more empty line, which is skipped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(start, end - start);
        start = end + 1;
        ++line;
        std::size_t first = s.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || s[first] == '#') continue;
        Statement st = ParseStatement(s, line);
        if (st.verb == "appointment" || st.verb == "repeat" || st.verb == "todo" || st.verb == "row") {
            d.rows.push_back(MakeRow(st, line));
        } else if (st.verb == "note") {
            d.notes.push_back(MakeNote(st, line));
        } else if (st.verb == "sortorder") {
            long code = Number(st.values.count("code") ? st.values.at("code") : "", line);
            if (code < 0 || code > 255) Fail(line, "sort order code out of range");
            d.sortOrder = static_cast<std::uint8_t>(code);
        } else if (st.verb == "column") {
            ApplyColumn(d, st, line);
        } else if (st.verb == "columns") {
            long count = Number(st.values.count("count") ? st.values.at("count") : "", line);
            // The upper limit is the number of cells in a TableRow, which WriteTable indexes by
            // column. With count=12 the note column is dropped; rows may still set its cell, but
            // it is not written.
            if (count < 1 || count > kCalendarColumnCount) Fail(line, "column count out of range");
            d.columns.resize(static_cast<std::size_t>(count));
        } else {
            Fail(line, "unknown statement " + st.verb);
        }
    }
    return d;
}

void WriteTable(const TableDescription& d, const std::string& dbPath) {
    PX_boot();
    std::unique_ptr<pxdoc_t, PxDeleter> px(PX_new());
    if (!px) throw FileError(dbPath, "cannot create", "out of memory");
    const int count = static_cast<int>(d.columns.size());
    // The library takes over the field list and frees it with the document.
    auto* fields = static_cast<pxfield_t*>(px->malloc(px.get(), sizeof(pxfield_t) * count, "fields"));
    std::size_t recordSize = 0;
    for (int i = 0; i < count; ++i) {
        const ColumnSpec& col = d.columns[static_cast<std::size_t>(i)];
        fields[i].px_fname = PX_strdup(px.get(), col.name.c_str());
        fields[i].px_ftype = static_cast<char>(col.type);
        fields[i].px_flen = col.length;
        fields[i].px_fdc = 0;
        recordSize += static_cast<std::size_t>(col.length);
    }
    RemoveFile(dbPath);
    if (PX_create_file(px.get(), fields, count, dbPath.c_str(), pxfFileTypNonIndexDB) < 0)
        throw FileError(dbPath, "cannot create", "the table library refused the table");
    PX_set_tablename(px.get(), "OV2CAL");
    std::vector<char> record(recordSize);
    for (const TableRow& row : d.rows) {
        // WriteCell leaves empty cells and the tail of short texts untouched, so without this the
        // previous row's bytes would show through.
        std::fill(record.begin(), record.end(), 0);
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            const ColumnSpec& col = d.columns[static_cast<std::size_t>(i)];
            WriteCell(px.get(), record.data() + at, col, row.cells[static_cast<std::size_t>(i)]);
            at += static_cast<std::size_t>(col.length);
        }
        if (PX_put_record(px.get(), record.data()) < 0)
            throw FileError(dbPath, "cannot write", "the table library refused a row");
    }
    // The library has to be finished with the file before PatchSortOrder opens it by name, or a
    // later write of its own could undo the patched byte.
    PX_close(px.get());
    px.reset();
    if (d.sortOrder != kEngDefaultSortOrder) PatchSortOrder(dbPath, d.sortOrder);

    // Notes are written as their bare bytes, with no header or terminator added here. A failure at
    // this point leaves the table already in place.
    for (const NoteFile& note : d.notes) {
        OutputFile out(NotePathBeside(dbPath, note.name));
        out.write({reinterpret_cast<const std::uint8_t*>(note.bytes.data()), note.bytes.size()});
        out.close();
    }
}

void WriteTableFromText(std::string_view text, const std::string& dbPath) {
    WriteTable(ParseTableDescription(text), dbPath);
}

// Keeps everything up to the last slash: out/cal.db with DENTIST gives out/DENTIST.TPN, and a bare
// cal.db gives DENTIST.TPN.
std::string NotePathBeside(const std::string& dbPath, std::string_view noteName) {
    std::size_t slash = dbPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : dbPath.substr(0, slash + 1);
    return dir + std::string(noteName) + ".TPN";
}

}  // namespace ovw::v2gen
