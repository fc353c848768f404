/*
 * Turns a whole JSON text into a tree of JsonValue in one forward pass and hands out its parts by
 * kind. ParseJson runs a Reader, whose value() chooses a branch by the first character; objects
 * and arrays call value() again for what they hold. The reading methods share one position in the
 * text, and a fault throws JsonError from wherever it is met, so a caller gets a complete tree or
 * none. The accessors then check the kind before they give out a field.
 */
#include "tests/converter/scan/json_value.h"

#include <cmath>
#include <cstdlib>

namespace ovw::test {
namespace {

// Holds only a view, so the text must outlive the reader. at_ is the offset of the next unread
// byte; it moves forward only and never passes the end. peek() and expect() skip blanks first,
// while word(), number() and hex4() start exactly at at_.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    JsonValue document() {
        JsonValue v = value();
        blanks();
        // In "[1] 2" the array ends at offset 3 and the blanks at 4, short of the size 5, so the
        // text is refused.
        if (at_ != text_.size()) fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonError(what + " at offset " + std::to_string(at_));
    }

    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // Consumes blanks but not the character it returns. Afterwards at_ is on a real character,
    // which is why callers may step over it with a bare ++at_.
    char peek() {
        blanks();
        if (at_ == text_.size()) fail("unexpected end");
        return text_[at_];
    }

    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++at_;
    }

    // Near the end substr gives a shorter piece, so "tru" simply fails to match. What follows the
    // word is left to the caller: "truex" reads as true, then fails in document().
    void word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) fail("unknown word");
        at_ += w.size();
    }

    JsonValue value() {
        // Starts as Null with boolean false, so the branches for null and false need not set those
        // fields.
        JsonValue v;
        switch (peek()) {
        case '{': object(v); break;
        case '[': array(v); break;
        case '"':
            v.kind = JsonValue::Kind::String;
            v.text = string();
            break;
        case 't':
            word("true");
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            break;
        case 'f':
            word("false");
            v.kind = JsonValue::Kind::Bool;
            break;
        case 'n': word("null"); break;
        default: number(v); break;
        }
        return v;
    }

    void object(JsonValue& v) {
        v.kind = JsonValue::Kind::Object;
        expect('{');
        if (peek() == '}') {
            ++at_;
            return;
        }
        for (;;) {
            // Also refuses a trailing comma: after the comma in {"a": 1,} the next character is
            // '}', not a quote.
            if (peek() != '"') fail("expected a member name");
            std::string key = string();
            expect(':');
            // Members keep the order of the text, and a repeated name is stored again, not merged.
            v.members.emplace_back(std::move(key), value());
            if (peek() == '}') break;
            expect(',');
        }
        ++at_;
    }

    void array(JsonValue& v) {
        v.kind = JsonValue::Kind::Array;
        expect('[');
        if (peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            // After a trailing comma, as in "[1,]", value() meets ']' and passes it to number(),
            // which fails for want of a digit.
            v.items.push_back(value());
            if (peek() == ']') break;
            expect(',');
        }
        ++at_;
    }

    // Checks the grammar by hand because strtod alone would also take forms such as "inf" or
    // hexadecimal. As value()'s default branch it also receives every character that starts no
    // value, and refuses it as a missing digit.
    void number(JsonValue& v) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            if (at_ == from) fail("expected a digit");
        };
        // A leading zero stands alone: "01" ends the number after the 0, and the 1 is refused as
        // text after the value.
        if (at_ < text_.size() && text_[at_] == '0') ++at_;
        else digits();
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            digits();
        }
        v.kind = JsonValue::Kind::Number;
        // strtod needs a terminated string, which a view is not, so just the checked span is
        // copied.
        v.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    }

    unsigned hex4() {
        // Cannot wrap, since at_ is at most the size.
        if (text_.size() - at_ < 4) fail("a short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
            else fail("not a hex digit");
        }
        return code;
    }

    // Writes one to four bytes by the size of the code. 0xE9 takes the second branch: 0xC0 | 3 is
    // 0xC3 and 0x80 | 0x29 is 0xA9.
    static void utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Entered just after the u of an escape. Codes beyond 0xFFFF come as two escapes: D83D and
    // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is
    // refused, so utf8() never gets one.
    unsigned escapedCode() {
        unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("a lone low surrogate");
        if (code < 0xD800 || code > 0xDBFF) return code;
        if (text_.substr(at_, 2) != "\\u") fail("a high surrogate without its low one");
        at_ += 2;
        const unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without its low one");
        return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (at_ == text_.size()) fail("a string without its end");
            const char c = text_[at_++];
            if (c == '"') return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size()) fail("a string without its end");
            switch (const char e = text_[at_++]) {
            case '"':
            case '\\':
            case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': utf8(out, escapedCode()); break;
            default: fail("an unknown escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

[[noreturn]] void WrongKind(const char* wanted) { throw JsonError(std::string("not ") + wanted); }

}  // namespace

// Searches in order, so the first of several equal names wins. The reference points into this
// value and lasts no longer than it does.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    if (kind != Kind::Object) WrongKind("an object");
    for (const auto& [name, value] : members)
        if (name == key) return value;
    throw JsonError("no member " + std::string(key));
}

const std::string& JsonValue::asString() const {
    if (kind != Kind::String) WrongKind("a string");
    return text;
}

long JsonValue::asLong() const {
    // Goes by the value, not the spelling: -2.5e1 passes as -25, while 2.5 is refused.
    if (kind != Kind::Number || std::floor(number) != number) WrongKind("a whole number");
    return static_cast<long>(number);
}

bool JsonValue::asBool() const {
    if (kind != Kind::Bool) WrongKind("true or false");
    return boolean;
}

const std::vector<JsonValue>& JsonValue::asArray() const {
    if (kind != Kind::Array) WrongKind("an array");
    return items;
}

// The tree owns copies of its strings, so the text may go once this returns.
JsonValue ParseJson(std::string_view text) { return Reader(text).document(); }

}  // namespace ovw::test
