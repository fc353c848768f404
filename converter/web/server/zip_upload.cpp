#include "converter/web/server/zip_upload.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "converter/web/server/request_refusal.h"
#include "converter/web/server/upload_names.h"

namespace ovw::web {
namespace {

// The block libarchive reads the zip file in, and the one each file's bytes
// are copied through.
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kCopyBlock = 64 * 1024;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

[[noreturn]] void Damaged() { throw RequestRefused(kHttpBadRequest, "the zip file is damaged or is no zip file"); }

// The entry's name as UTF-8; a name in another encoding is taken only when
// its bytes are UTF-8 all the same (the names of old DOS files are ASCII).
std::string EntryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    if (const char* raw = archive_entry_pathname(entry)) return raw;
    return "";
}

UploadPath EntryPath(archive_entry* entry, bool folder) {
    std::string name = EntryName(entry);
    // A folder's entry ends in the one slash that says it is a folder.
    if (folder && !name.empty() && name.back() == '/') name.pop_back();
    auto path = ReadUploadName(name);
    if (auto* refusal = std::get_if<NameRefusal>(&path))
        throw RequestRefused(kHttpBadRequest, "in the zip file, " + refusal->reason);
    return std::get<UploadPath>(path);
}

class Unpacking {
public:
    Unpacking(std::uint64_t zipBytes, UploadTree& into, const ZipLimits& limits)
        : into_(into), limits_(limits), ratioLimit_(RatioLimit(zipBytes, limits)) {}

    void entry(archive* a, archive_entry* entry) {
        if (++entries_ > 2 * static_cast<long>(limits_.mostFiles)) TooManyFiles();
        if (archive_entry_is_encrypted(entry)) throw RequestRefused(kHttpBadRequest, "the zip file is encrypted");
        const bool hardLink = archive_entry_hardlink(entry) != nullptr;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (!hardLink) return into_.makeFolder(EntryPath(entry, true));
            break;
        case AE_IFREG:
            if (!hardLink) return file(a, entry);
            break;
        default: break;
        }
        throw RequestRefused(kHttpBadRequest,
                             "the zip file holds a link or a special file; only files and folders are taken");
    }

    int files() const { return files_; }

private:
    static std::uint64_t RatioLimit(std::uint64_t zipBytes, const ZipLimits& limits) {
        const std::uint64_t byRatio =
            zipBytes > limits.mostBytes / limits.mostRatio ? limits.mostBytes : zipBytes * limits.mostRatio;
        return std::max(byRatio, limits.ratioFloor);
    }

    [[noreturn]] void TooManyFiles() const {
        throw RequestRefused(kHttpPayloadTooLarge,
                             "the zip file holds more than " + std::to_string(limits_.mostFiles) + " files");
    }

    // Checked before each block is written, so that no file grows past a
    // limit even for a moment; a size the entry claims is checked first.
    // The answer names the limit that was reached first.
    void check(std::uint64_t total) const {
        if (total <= std::min(ratioLimit_, limits_.mostBytes)) return;
        if (ratioLimit_ < limits_.mostBytes)
            throw RequestRefused(kHttpPayloadTooLarge,
                                 "the zip file unpacks to far more than its own size (a zip bomb?)");
        throw RequestRefused(kHttpPayloadTooLarge,
                             "the zip file unpacks to more than " + std::to_string(limits_.mostBytes >> 20) + " MiB");
    }

    void file(archive* a, archive_entry* entry) {
        if (++files_ > limits_.mostFiles) TooManyFiles();
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            check(unpacked_ + static_cast<std::uint64_t>(archive_entry_size(entry)));
        UniqueFd out = into_.createFile(EntryPath(entry, false));
        std::array<char, kCopyBlock> block;
        for (;;) {
            const la_ssize_t got = archive_read_data(a, block.data(), block.size());
            if (got == 0) break;
            if (got < 0) Damaged();
            unpacked_ += static_cast<std::uint64_t>(got);
            check(unpacked_);
            WriteAll(out.get(), block.data(), static_cast<std::size_t>(got));
        }
    }

    UploadTree& into_;
    const ZipLimits& limits_;
    std::uint64_t ratioLimit_;
    std::uint64_t unpacked_ = 0;
    long entries_ = 0;
    int files_ = 0;
};

}  // namespace

int UnpackZip(int zip, std::uint64_t zipBytes, UploadTree& into, const ZipLimits& limits) {
    Archive a(archive_read_new());
    if (!a) throw std::bad_alloc();
    // Zip alone: a file of another kind that ends in .zip is no upload.
    archive_read_support_format_zip(a.get());
    if (archive_read_open_fd(a.get(), zip, kReadBlock) != ARCHIVE_OK) Damaged();
    Unpacking unpacking(zipBytes, into, limits);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) Damaged();
        unpacking.entry(a.get(), entry);
    }
    return unpacking.files();
}

}  // namespace ovw::web
