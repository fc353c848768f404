#pragma once
// Where one request's files live: a private folder of its own under $TMPDIR
// that nothing else shares, and the files and folders of the upload created
// in it by names that cannot lead out of it. Nothing here follows a link:
// every folder is opened with O_NOFOLLOW, every file is created new with
// O_EXCL, so a name that already exists, as a file, a folder or a link, is
// refused rather than reused.

#include <string>

#include "converter/web/server/unique_fd.h"
#include "converter/web/server/upload_names.h"

namespace ovw::web {

// The request's folder: made by mkdtemp under $TMPDIR (or /tmp), mode 0700,
// holding
//   files/       the upload, at its paths relative to the folder dropped
//   upload.zip   the one zip file of an upload that was a zip
//   tmp/         the $TMPDIR of the request's job, so that what it leaves
//                goes with the folder
// Removed with everything in it when the object goes, or before by remove().
class PrivateFolder {
public:
    // Throws FileError when it cannot be made.
    PrivateFolder();
    ~PrivateFolder() { remove(); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string filesPath() const { return path_ + "/" + kFilesName; }
    // The folder itself and its files/ folder, open.
    int fd() const { return fd_.get(); }
    int filesFd() const { return files_.get(); }

    // Moves the upload's one file at `zip` (in files/) to upload.zip and
    // leaves files/ empty for what the zip holds.
    void setAsideZip(const UploadPath& zip);

    // Removes the folder and everything in it; does nothing the second
    // time. Never throws: what cannot be removed is left.
    void remove() noexcept;

    static constexpr const char* kFilesName = "files";
    static constexpr const char* kZipName = "upload.zip";
    static constexpr const char* kJobTempName = "tmp";

private:
    std::string path_;
    UniqueFd fd_;
    UniqueFd files_;
};

// Removes `name` in the folder open as `parent`, and, when it is a folder,
// everything below it, without following any link. Never throws.
void RemoveTree(int parent, const std::string& name) noexcept;

// Creates the upload's files and folders below the folder open as `root`.
class UploadTree {
public:
    explicit UploadTree(int root) : root_(root) {}

    // The file at the path, created new (mode 0600) with its folders, open
    // for writing. Throws RequestRefused (400) when the name is taken, by a
    // file, a folder or a link, or a folder of the path is a file; FileError
    // for anything the system refuses.
    UniqueFd createFile(const UploadPath& path);
    // The folder at the path, with the folders above it; one that exists is
    // kept.
    void makeFolder(const UploadPath& path);

private:
    // The folder of the path's first `count` names, made where missing.
    UniqueFd openFolders(const UploadPath& path, std::size_t count);

    int root_;
};

// Writes all the bytes at the file's end; throws FileError.
void WriteAll(int fd, const char* data, std::size_t size);

}  // namespace ovw::web
