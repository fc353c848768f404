#pragma once
// How a failed file operation is told to the user by either front end.

#include <string>

#include "converter/support/file_error.h"

namespace ovw {

// The error's text, naming the file the user knows: a hidden staging file
// stands for the target it was to become.
std::string FileErrorText(const FileError& error, const std::string& target);

}  // namespace ovw
