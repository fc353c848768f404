#pragma once
// Where a program looks for a module it loads on first use: the file an
// environment variable names, if it is set, and nothing else; otherwise, for
// a program of the build tree, the module built with it, and for an
// installed one the module installed at its place relative to the program's
// folder (never the build tree); then the loader's search by name.

#include <initializer_list>
#include <memory>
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

struct ModuleCloser {
    void operator()(void* handle) const;
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// The first candidate that loads and has every entry point named, opened so
// that it is never unloaded: the libraries modules pull in (glib, gsf,
// libical, libcurl) keep state that does not survive being unloaded and
// loaded again within one process. With no such candidate, the handle is
// empty and `problem` names the first candidate and why the first failure
// happened.
ModuleHandle OpenModule(const ModulePlaces& places, std::initializer_list<const char*> entries, std::string& problem);

void* ModuleEntryAddress(void* handle, const char* entry);

// An entry point of a module that OpenModule opened with it named.
template <typename Fn>
Fn ModuleEntry(const ModuleHandle& handle, const char* entry) {
    return reinterpret_cast<Fn>(ModuleEntryAddress(handle.get(), entry));
}

}  // namespace ovw
