#pragma once
// An upload that is one zip file of a folder: unpacked into the request's
// files/ folder by the rules of every upload (upload_names.h), in the job's
// child process, where a fault of the unpacking harms nothing else. Only
// files and folders are taken: a zip that holds a link (symbolic or hard),
// a device, a FIFO or a socket is refused whole, since none of them belongs
// in a folder of old calendars and each could reach outside the folder.

#include <cstdint>

#include "converter/web/server/upload_folder.h"

namespace ovw::web {

struct ZipLimits {
    int mostFiles = 0;             // files, and as many folders again
    std::uint64_t mostBytes = 0;   // unpacked, all files together
    std::uint64_t mostRatio = 0;   // unpacked bytes per byte of the zip file...
    std::uint64_t ratioFloor = 0;  // ...once past this many bytes
};

// Unpacks the zip file open as `zip` (`zipBytes` long) into the tree.
// Throws RequestRefused: 400 for what is no zip file, a damaged or
// encrypted one, a refused name or entry; 413 past a limit. Returns the
// number of files unpacked.
int UnpackZip(int zip, std::uint64_t zipBytes, UploadTree& into, const ZipLimits& limits);

}  // namespace ovw::web
