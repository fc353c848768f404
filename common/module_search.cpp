/*
 * Builds an ordered list of paths for a module and tries each with dlopen until one loads with its
 * symbols. The program's own folder, read from /proc/self/exe, decides which path goes ahead of
 * the bare name. A rejected candidate's handle closes before the next is tried.
 */
#include "common/module_search.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace ovw {
namespace {

// The folder of the running program, without its final "/".
std::string ProgramFolder() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path silently, so a full buffer counts as failure and gives an empty
    // folder.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

std::vector<std::string> ModuleCandidates(const ModulePlaces& places) {
    if (const char* named = std::getenv(places.variable); named && *named) return {named};
    std::vector<std::string> candidates;
    const std::string folder = ProgramFolder();
    // The added "/" keeps a tree at /src/build from matching a program in /src/build2/bin.
    if (places.builtAt && places.buildTree && folder.rfind(std::string(places.buildTree) + "/", 0) == 0)
        candidates.emplace_back(places.builtAt);
    if (places.installedAt && candidates.empty() && !folder.empty())
        candidates.push_back(folder + "/" + places.installedAt + "/" + places.name);
    candidates.emplace_back(places.name);
    return candidates;
}

void ModuleCloser::operator()(void* handle) const { dlclose(handle); }

void* ModuleEntryAddress(void* handle, const char* entry) { return dlsym(handle, entry); }

ModuleHandle OpenModule(const ModulePlaces& places, std::initializer_list<const char*> entries, std::string& problem) {
    const std::vector<std::string> candidates = ModuleCandidates(places);
    std::string reason;
    for (const std::string& candidate : candidates) {
        ModuleHandle handle(dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        if (!handle) {
            const char* error = dlerror();
            // Later failures don't overwrite the first reason, which concerns the preferred place.
            if (reason.empty() && error) reason = error;
            continue;
        }
        const char* missing = nullptr;
        for (const char* entry : entries)
            if (!missing && !dlsym(handle.get(), entry)) missing = entry;
        if (!missing) {
            problem.clear();
            return handle;
        }
        if (reason.empty()) reason = candidate + ": no entry point " + missing;
    }
    // front() is valid because ModuleCandidates returns at least one entry, even when no folder is
    // known.
    problem = candidates.front() + (reason.empty() ? "" : " (" + reason + ")");
    return {};
}

}  // namespace ovw
