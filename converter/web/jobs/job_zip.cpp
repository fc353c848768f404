/*
 * Builds a zip archive in memory. ZipArchive gives libarchive a string as its output, and Append
 * adds each block that comes out to it. A member is a header followed by its bytes, and the close
 * at the end writes the directory of the zip, so the string is a whole archive only after that. A
 * step that goes wrong ends in Fail, whose exception carries libarchive's own reason while the two
 * deleters free the handles.
 */
#include "converter/web/jobs/job_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace ovw::web {
namespace {

// Members are plain files anyone may read once unpacked.
constexpr int kMemberMode = 0644;

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t Append(archive*, void* context, const void* buffer, std::size_t length) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(buffer), length);
    // The full length tells libarchive that the whole block was taken; a smaller count would mean
    // a partial write.
    return static_cast<la_ssize_t>(length);
}

[[noreturn]] void Fail(archive* a, const char* step) {
    const char* why = archive_error_string(a);
    throw std::runtime_error(std::string("cannot ") + step + " the zip archive: " + (why ? why : "unknown error"));
}

}  // namespace

std::string ZipArchive(const std::vector<ZipMember>& members) {
    // Declared before the archive and so destroyed after it: freeing an archive that is still open
    // may flush through Append into this string.
    std::string out;
    std::unique_ptr<archive, ArchiveFree> zip(archive_write_new());
    if (!zip) throw std::runtime_error("cannot start a zip archive");
    archive* a = zip.get();
    // Written straight into the answer, without padding to blocks.
    if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_set_bytes_per_block(a, 0) != ARCHIVE_OK ||
        archive_write_open(a, &out, nullptr, &Append, nullptr) != ARCHIVE_OK)
        Fail(a, "start");
    const std::time_t now = std::time(nullptr);
    for (const ZipMember& member : members) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), member.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), kMemberMode);
        // The size belongs to the header, so it must be set before the header is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.bytes.size()));
        archive_entry_set_mtime(entry.get(), now, 0);
        if (archive_write_header(a, entry.get()) != ARCHIVE_OK) Fail(a, "write");
        // An empty member is its header alone. Otherwise the call returns the bytes taken, so a
        // short count fails just as an error code does.
        if (!member.bytes.empty() && archive_write_data(a, member.bytes.data(), member.bytes.size()) !=
                                         static_cast<la_ssize_t>(member.bytes.size()))
            Fail(a, "write");
    }
    // Closed by hand because the deleter drops its result, and a failure here would leave the zip
    // without its end.
    if (archive_write_close(a) != ARCHIVE_OK) Fail(a, "finish");
    return out;
}

}  // namespace ovw::web
