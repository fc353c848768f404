#pragma once
// The one error type of file operations. It carries the path and the
// system's message up to the front end, which shows it; nothing below the
// front end catches it except to clean up.

#include <stdexcept>
#include <string>

namespace ovw {

class FileError : public std::runtime_error {
public:
    FileError(std::string path, std::string operation, int errnum);
    FileError(std::string path, std::string operation, std::string message);

    const std::string& path() const { return path_; }
    const std::string& operation() const { return operation_; }
    // The system's message for the failure, for example "No such file or directory".
    const std::string& message() const { return message_; }

private:
    std::string path_;
    std::string operation_;
    std::string message_;
};

}  // namespace ovw
