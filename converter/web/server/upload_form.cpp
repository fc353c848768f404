/*
 * Turns the stream of form pieces into files on disk and job options. Each piece enters through
 * take(), which has startPart() set up the state when a new part begins: its key, its file name,
 * the bytes so far and either an open file or the option to fill. Later pieces of the part rely on
 * that state. finish() ends the last part, after which the server reads the options and asks
 * onlyZip().
 */
#include "converter/web/server/upload_form.h"

#include <algorithm>

#include "converter/web/server/request_refusal.h"

namespace ovw::web {
namespace {

// The name must be longer than the ending: "a.ZIP" passes, but a file called just ".zip" does not.
bool EndsWithZip(const std::string& name) {
    constexpr std::string_view kZip = ".zip";
    if (name.size() <= kZip.size()) return false;
    return std::equal(kZip.begin(), kZip.end(), name.end() - static_cast<std::ptrdiff_t>(kZip.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
        // below 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::string* UploadForm::fieldOf(std::string_view key) {
    if (key == "path") return &options_.path;
    if (key == "from") return &options_.from;
    if (key == "to") return &options_.to;
    if (key == "codepage") return &options_.codepage;
    if (key == "timezone") return &options_.timezone;
    if (key == "today") return &options_.today;
    return nullptr;
}

void UploadForm::startPart(std::string_view key, const char* fileName) {
    file_.reset();
    inPart_ = true;
    key_ = key;
    fileName_ = fileName ? std::optional<std::string>(fileName) : std::nullopt;
    received_ = 0;
    field_ = nullptr;
    if (fileName) {
        if (key != kFilePartName) throw RequestRefused(kHttpBadRequest, "the form has a file in a part not named file");
        if (++files_count_ > mostFiles_)
            throw RequestRefused(kHttpPayloadTooLarge,
                                 "the upload holds more than " + std::to_string(mostFiles_) + " files");
        auto name = ReadUploadName(fileName);
        if (auto* refusal = std::get_if<NameRefusal>(&name)) throw RequestRefused(kHttpBadRequest, refusal->reason);
        const auto& path = std::get<UploadPath>(name);
        if (files_count_ == 1) firstFile_ = path;
        file_ = files_.createFile(path);
        return;
    }
    // The parser drops a file name it cannot read whole, one with a NUL
    // byte among them: the part is then a file without a name.
    if (key == kFilePartName)
        throw RequestRefused(kHttpBadRequest, "a file of the upload has no name, or one with a NUL byte");
    if (++fields_count_ > kMostFieldParts)
        throw RequestRefused(kHttpPayloadTooLarge,
                             "the form has more than " + std::to_string(kMostFieldParts) + " fields besides its files");
    field_ = fieldOf(key);
    // Only a stored value counts as given, so an option sent empty may come again.
    if (field_ && !field_->empty()) throw RequestRefused(kHttpBadRequest, "the form gives a field twice");
}

void UploadForm::take(std::string_view key, const char* fileName, std::string_view data, std::uint64_t offset) {
    // A part's first piece, unless it continues a part that has come so far
    // only as an empty piece (the parser may hand on one before the data).
    const bool continues = inPart_ && received_ == 0 && key == key_ &&
                           fileName_ == (fileName ? std::optional<std::string>(fileName) : std::nullopt);
    // An empty piece at offset 0 followed by "abc" at offset 0 is one part: starting it again
    // would count and create its file twice.
    if (offset == 0 && !continues) startPart(key, fileName);
    // Pieces must join without gap or overlap: after 4096 bytes only offset 4096 continues the
    // part.
    if (!inPart_ || offset != received_) throw RequestRefused(kHttpBadRequest, "the form is not well-formed");
    received_ += data.size();
    if (fileName_) {
        WriteAll(file_.get(), data.data(), data.size());
        return;
    }
    if (!field_) return;
    // The total includes this piece and is tested before the append: 1000 bytes held and 25 more
    // make 1025, which is refused.
    if (received_ > kMostFieldBytes)
        throw RequestRefused(kHttpBadRequest,
                             "a form field is longer than " + std::to_string(kMostFieldBytes) + " bytes");
    if (HasControl(data)) throw RequestRefused(kHttpBadRequest, "a form field holds a control character");
    field_->append(data);
}

void UploadForm::finish() {
    file_.reset();
    inPart_ = false;
}

std::optional<UploadPath> UploadForm::onlyZip() const {
    // The count is tested first: before any file has come firstFile_ is empty and has no back().
    if (files_count_ != 1 || !EndsWithZip(firstFile_.back())) return std::nullopt;
    return firstFile_;
}

}  // namespace ovw::web
