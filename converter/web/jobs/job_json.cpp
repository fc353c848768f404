/*
 * Builds JSON text in one forward pass and wraps it as answers. Values, keys and opening brackets
 * all go through beforeValue, which places the commas from a stack with one flag per open object
 * or array. Nesting is not checked, so callers must pair each begin with its end and follow each
 * key with a value.
 */
#include "converter/web/jobs/job_json.h"

#include "converter/scan/calendar_scan.h"

namespace ovw::web {

void JsonWriter::beforeValue() {
    // The key has already placed the comma, so its value adds none: after {"a": 1 the key "b"
    // writes the comma and 2 follows bare.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) text_ += ", ";
    empty_.back() = false;
}

void JsonWriter::open(char bracket) {
    beforeValue();
    text_ += bracket;
    // Pushed after beforeValue, so the comma is settled in the enclosing level first.
    empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
    empty_.pop_back();
    text_ += bracket;
}

JsonWriter& JsonWriter::beginObject() {
    open('{');
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    open('[');
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    text_ += JsonQuoted(name);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) { return raw(JsonQuoted(text)); }

JsonWriter& JsonWriter::stringOrNull(const std::optional<std::string>& text) { return text ? string(*text) : null(); }

JsonWriter& JsonWriter::numberOrNull(const std::optional<long>& value) { return value ? number(*value) : null(); }

JsonWriter& JsonWriter::number(long value) { return raw(std::to_string(value)); }

JsonWriter& JsonWriter::boolean(bool value) { return raw(value ? "true" : "false"); }

JsonWriter& JsonWriter::null() { return raw("null"); }

JsonWriter& JsonWriter::raw(std::string_view json) {
    beforeValue();
    text_ += json;
    return *this;
}

JobAnswer JsonAnswer(std::string json) {
    JobAnswer answer;
    answer.contentType = "application/json";
    answer.body = std::move(json);
    answer.body += '\n';
    return answer;
}

JobAnswer ErrorAnswer(int status, std::string_view text) {
    JsonWriter json;
    json.beginObject().key("error").string(text).endObject();
    JobAnswer answer = JsonAnswer(json.text());
    answer.status = status;
    return answer;
}

}  // namespace ovw::web
