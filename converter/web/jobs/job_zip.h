#pragma once
// The zip archives the jobs answer with: the files a batch or a conversion
// wrote, each under its name relative to the job's folder.

#include <string>
#include <vector>

namespace ovw::web {

struct ZipMember {
    std::string name;  // "a/b/NAME.ics": the folders are made by the reader
    std::string bytes;
};

// The members as one zip archive, in their order. Throws std::runtime_error
// when libarchive cannot write it.
std::string ZipArchive(const std::vector<ZipMember>& members);

}  // namespace ovw::web
