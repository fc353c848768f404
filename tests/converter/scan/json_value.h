#pragma once
// A small JSON reader for the tests of programs that print JSON: the whole
// text into a tree of values, refusing anything that is not JSON.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovw::test {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // String
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in their order

    bool isNull() const { return kind == Kind::Null; }
    // The member of that name; throws JsonError when there is none or this
    // is no object.
    const JsonValue& operator[](std::string_view key) const;
    // Throw JsonError when the value is of another kind.
    const std::string& asString() const;
    long asLong() const;
    bool asBool() const;
    const std::vector<JsonValue>& asArray() const;
};

// The one value the text holds, blanks around it allowed; throws JsonError
// naming the offset of the first fault.
JsonValue ParseJson(std::string_view text);

}  // namespace ovw::test
