#include "common/module_search.h"

#include <unistd.h>

#include <cstdlib>

namespace ovw {
namespace {

// The folder of the running program, without its final "/".
std::string ProgramFolder() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace

std::vector<std::string> ModuleCandidates(const ModulePlaces& places) {
    if (const char* named = std::getenv(places.variable); named && *named) return {named};
    std::vector<std::string> candidates;
    const std::string folder = ProgramFolder();
    if (places.builtAt && places.buildTree && folder.rfind(std::string(places.buildTree) + "/", 0) == 0)
        candidates.emplace_back(places.builtAt);
    if (places.installedAt && candidates.empty() && !folder.empty())
        candidates.push_back(folder + "/" + places.installedAt + "/" + places.name);
    candidates.emplace_back(places.name);
    return candidates;
}

}  // namespace ovw
