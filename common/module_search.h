#pragma once
// Where a program looks for a module it loads on first use: the file an
// environment variable names, if it is set, and nothing else; otherwise, for
// a program of the build tree, the module built with it, and for an
// installed one the module installed at its place relative to the program's
// folder (never the build tree); then the loader's search by name.

#include <string>
#include <vector>

namespace ovw {

struct ModulePlaces {
    const char* variable = nullptr;     // the environment variable
    const char* name = nullptr;         // the module's file name
    const char* builtAt = nullptr;      // the module of the build tree, or null
    const char* buildTree = nullptr;    // the build tree's folder, or null
    const char* installedAt = nullptr;  // the module folder relative to the program's, or null
};

std::vector<std::string> ModuleCandidates(const ModulePlaces& places);

}  // namespace ovw
