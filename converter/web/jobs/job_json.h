#pragma once
// The JSON of the web jobs' answers: one small writer that builds a value as
// text, members and elements in the order they are added. Every string goes
// through the scan's JsonQuoted, so an answer is valid UTF-8 whatever bytes
// a calendar or a path holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/web/jobs/web_jobs.h"

namespace ovw::web {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the object that is open.
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    // null for none.
    JsonWriter& stringOrNull(const std::optional<std::string>& text);
    JsonWriter& numberOrNull(const std::optional<long>& value);
    JsonWriter& number(long value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // A value already written as JSON, taken as it is.
    JsonWriter& raw(std::string_view json);

    const std::string& text() const { return text_; }

private:
    void open(char bracket);
    void close(char bracket);
    // The separator before an element or a member.
    void beforeValue();

    std::string text_;
    // One entry per open object or array: whether it holds nothing yet.
    std::vector<bool> empty_;
    bool afterKey_ = false;
};

// 200 with the JSON and a line end after it.
JobAnswer JsonAnswer(std::string json);

}  // namespace ovw::web
