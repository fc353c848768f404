/*
 * Packs a job's request or answer into one string of length-prefixed items, and reads it back
 * strictly. Both encoders build on AppendNetstring and both decoders on Netstrings, which splits
 * the whole frame before a single value is looked at. A request is read by name and an answer by
 * position, so an encoder and its decoder must be changed together. A decoder yields nothing once
 * it meets a fault, so no half-read result reaches a caller.
 */
#include "converter/web/server/job_frames.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace ovw::web {
namespace {

// An answer's status is one of HTTP's: three digits.
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 599;

void AppendNetstring(std::string& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
    out += ',';
}

// Every netstring of the frame; none when one is cut short or malformed.
std::optional<std::vector<std::string_view>> Netstrings(std::string_view frame) {
    // The items are views into the frame, not copies, and hold only while its bytes do.
    std::vector<std::string_view> items;
    while (!frame.empty()) {
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(frame.data(), frame.data() + frame.size(), length);
        if (error != std::errc() || end == frame.data() || end == frame.data() + frame.size() || *end != ':')
            return std::nullopt;
        const std::size_t start = static_cast<std::size_t>(end - frame.data()) + 1;
        // Subtraction keeps a huge length from wrapping, as start + length could; start is at most
        // the frame's size because a colon was found just before it. With "2:ab," start is 2, 3
        // bytes are left and the comma is at 4; "5:ab," has 3 left for 5 and is refused.
        if (frame.size() - start < length || frame.size() - start - length < 1 || frame[start + length] != ',')
            return std::nullopt;
        items.push_back(frame.substr(start, length));
        frame.remove_prefix(start + length + 1);
    }
    return items;
}

// The whole text must be the number: from_chars stops at the x of "12x", so end falls short, and a
// number too large for the type is an error. In the first case value has already been set, so
// callers drop it on false.
template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Indexed by JobKind's value, both ways: the order here must be that of the enumerators.
constexpr std::string_view kKindNames[] = {"scan", "preview", "export", "convert"};

}  // namespace

std::string_view JobKindName(JobKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<JobKind> JobKindNamed(std::string_view name) {
    for (int i = 0; i < static_cast<int>(std::size(kKindNames)); ++i)
        if (kKindNames[i] == name) return static_cast<JobKind>(i);
    return std::nullopt;
}

std::string EncodeJobRequest(const JobRequest& request) {
    const JobOptions& o = request.options;
    const ZipLimits& z = request.zipLimits;
    std::string out;
    const std::pair<std::string_view, std::string> pairs[] = {
        {"path", o.path},
        {"from", o.from},
        {"to", o.to},
        {"codepage", o.codepage},
        {"timezone", o.timezone},
        {"today", o.today},
        {"zip", request.zip ? "1" : "0"},
        {"most-files", std::to_string(z.mostFiles)},
        {"most-bytes", std::to_string(z.mostBytes)},
        {"most-ratio", std::to_string(z.mostRatio)},
        {"ratio-floor", std::to_string(z.ratioFloor)},
    };
    for (const auto& [name, value] : pairs) {
        AppendNetstring(out, name);
        AppendNetstring(out, value);
    }
    return out;
}

std::optional<JobRequest> DecodeJobRequest(std::string_view frame) {
    auto items = Netstrings(frame);
    if (!items || items->size() % 2 != 0) return std::nullopt;
    JobRequest request;
    JobOptions& o = request.options;
    ZipLimits& z = request.zipLimits;
    // Pairs may come in any order; a repeated name takes its last value, one left out keeps its
    // default, and an unknown one refuses the frame.
    for (std::size_t i = 0; i < items->size(); i += 2) {
        const std::string_view name = (*items)[i], value = (*items)[i + 1];
        bool ok = true;
        if (name == "path") o.path = value;
        else if (name == "from") o.from = value;
        else if (name == "to") o.to = value;
        else if (name == "codepage") o.codepage = value;
        else if (name == "timezone") o.timezone = value;
        else if (name == "today") o.today = value;
        else if (name == "zip") {
            ok = value == "0" || value == "1";
            request.zip = value == "1";
        } else if (name == "most-files") ok = ReadNumber(value, z.mostFiles);
        else if (name == "most-bytes") ok = ReadNumber(value, z.mostBytes);
        else if (name == "most-ratio") ok = ReadNumber(value, z.mostRatio);
        else if (name == "ratio-floor") ok = ReadNumber(value, z.ratioFloor);
        else ok = false;
        if (!ok) return std::nullopt;
    }
    if (z.mostRatio == 0) return std::nullopt;
    return request;
}

std::string EncodeJobAnswer(const JobAnswer& answer) {
    std::string out;
    out.reserve(answer.body.size() + answer.contentType.size() + answer.fileName.size() + 64);
    AppendNetstring(out, std::to_string(answer.status));
    AppendNetstring(out, answer.contentType);
    AppendNetstring(out, answer.fileName);
    AppendNetstring(out, answer.body);
    AppendNetstring(out, answer.bodyFile.empty() ? "0" : "1");
    return out;
}

std::optional<JobAnswer> DecodeJobAnswer(std::string_view frame) {
    auto items = Netstrings(frame);
    constexpr std::size_t kAnswerItems = 5;
    if (!items || items->size() != kAnswerItems) return std::nullopt;
    const std::string_view inFile = (*items)[4];
    // The body has one source: an answer encoded with both a body and a bodyFile is refused here.
    if ((inFile != "0" && inFile != "1") || (inFile == "1" && !(*items)[3].empty())) return std::nullopt;
    JobAnswer answer;
    if (!ReadNumber((*items)[0], answer.status) || answer.status < kLowestStatus || answer.status > kHighestStatus)
        return std::nullopt;
    answer.contentType = (*items)[1];
    answer.fileName = (*items)[2];
    answer.body = (*items)[3];
    if (inFile == "1") answer.bodyFile = kAnswerFileName;
    return answer;
}

}  // namespace ovw::web
