#include "converter/web/jobs/job_upload.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_error.h"
#include "converter/export/export_loader.h"
#include "converter/web/jobs/job_json.h"

namespace ovw::web {
namespace {

// The scratch folder's name in the upload; mkdtemp fills in the X's.
constexpr std::string_view kScratchPattern = ".ovconv-web-XXXXXX";
// The words an ExportChoiceError begins with when the module itself is
// missing or of another version: the server's fault, not the request's.
constexpr std::string_view kModuleProblem = "the export module";

struct FreeMalloced {
    void operator()(char* p) const { std::free(p); }
};

std::string Replaced(std::string text, const std::string& from, std::string_view to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every place in `text` where `folder` leads a path: "folder/x" becomes "x",
// "folder" alone ".".
std::string WithoutFolder(std::string text, const std::string& folder) {
    text = Replaced(std::move(text), folder + "/", "");
    return Replaced(std::move(text), folder, ".");
}

bool HasParentStep(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (path.substr(start, slash - start) == "..") return true;
        start = slash + 1;
    }
    return false;
}

JobAnswer NoSuchFile(const std::string& given) { return ErrorAnswer(404, given + ": no such file in the upload"); }

}  // namespace

UploadFolder::UploadFolder(const std::string& upload) {
    std::unique_ptr<char, FreeMalloced> root(::realpath(upload.c_str(), nullptr));
    if (!root) throw FileError(upload, "cannot open", errno);
    root_ = root.get();
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_ < 0) throw FileError(".", "cannot open", errno);
    if (::chdir(root_.c_str()) != 0) {
        const int error = errno;
        ::close(previous_);
        throw FileError(upload, "cannot enter", error);
    }
}

UploadFolder::~UploadFolder() {
    // Nothing is left to do when the folder before is gone: the job is over.
    [[maybe_unused]] const int back = ::fchdir(previous_);
    ::close(previous_);
}

std::optional<JobAnswer> UploadFolder::checkPath(const std::string& given, std::string& relative) const {
    if (given.find('\0') != std::string::npos) return ErrorAnswer(400, "the path holds a NUL character");
    if (given.empty()) return ErrorAnswer(400, "the path is empty");
    // Not named: it may be a path of the server.
    if (given.front() == '/') return ErrorAnswer(400, "the path must be relative to the folder dropped");
    if (HasParentStep(given)) return ErrorAnswer(400, given + ": the path must not hold '..'");
    // Relative to the working folder, which is the upload.
    std::unique_ptr<char, FreeMalloced> resolved(::realpath(given.c_str(), nullptr));
    if (!resolved) return NoSuchFile(given);
    const std::string path = resolved.get();
    // A link inside the upload may lead out of it.
    if (path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/')
        return NoSuchFile(given);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return NoSuchFile(given);
    if (!S_ISREG(st.st_mode)) return ErrorAnswer(404, given + ": is not a file");
    relative = path.substr(root_.size() + 1);
    return std::nullopt;
}

std::string UploadFolder::relative(std::string text) const { return WithoutFolder(std::move(text), root_); }

ScratchFolder::ScratchFolder() {
    std::string name(kScratchPattern);
    if (!::mkdtemp(name.data())) throw FileError(name, "cannot create", errno);
    path_ = name;
}

ScratchFolder::~ScratchFolder() {
    if (kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string ScratchFolder::relative(std::string text) const { return Replaced(std::move(text), path_ + "/", ""); }

std::string AnswerBody(const std::string& upload, const JobAnswer& answer) {
    return answer.bodyFile.empty() ? answer.body : ReadBack(upload + "/" + answer.bodyFile);
}

std::vector<BatchSource> UploadCalendars() {
    std::vector<std::string> problems;
    // The upload as the one folder operand: the sub-folders below it are
    // then each source's own (`below`); only the "./" before each path goes.
    std::vector<BatchSource> sources = BatchSources({"."}, /*recursive=*/true, /*dosOnly=*/false, problems);
    for (BatchSource& source : sources)
        if (source.path.rfind("./", 0) == 0) source.path.erase(0, 2);
    return sources;
}

std::optional<JobAnswer> ChosenCalendar(const UploadFolder& upload, const std::string& given, std::string& source) {
    if (!given.empty()) return upload.checkPath(given, source);
    const std::vector<BatchSource> found = UploadCalendars();
    if (found.empty()) return ErrorAnswer(422, "no calendar found in the upload");
    if (found.size() > 1)
        return ErrorAnswer(422,
                           "the upload holds " + std::to_string(found.size()) + " calendars: choose one by its path");
    source = found.front().path;
    return std::nullopt;
}

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "cannot open", errno);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw FileError(path, "cannot read", errno);
    return bytes.str();
}

JobAnswer RunInUpload(const std::string& upload, const std::function<JobAnswer(const UploadFolder&)>& job) {
    try {
        const UploadFolder folder(upload);
        try {
            return job(folder);
        } catch (const FileError& e) {
            return ErrorAnswer(422, folder.relative(e.what()));
        } catch (const ExportChoiceError& e) {
            const std::string text = e.what();
            return ErrorAnswer(text.rfind(kModuleProblem, 0) == 0 ? 500 : 400, text);
        } catch (const std::exception& e) {
            return ErrorAnswer(500, folder.relative(std::string("the job failed: ") + e.what()));
        }
    } catch (const std::exception&) {
        // Its message would name the server's folders.
        return ErrorAnswer(500, "the upload cannot be opened");
    }
}

}  // namespace ovw::web
