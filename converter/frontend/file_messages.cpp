/*
 * Words a failed file operation for the user, putting the target's name in place of a staging
 * path.
 */
#include "converter/frontend/file_messages.h"

#include "converter/support/files.h"

namespace ovw {

std::string FileErrorText(const FileError& error, const std::string& target) {
    if (!IsStagingPath(error.path())) return error.what();
    return error.operation() + " " + target + ": " + error.message();
}

}  // namespace ovw
