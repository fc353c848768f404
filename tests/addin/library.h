/*
 * Opens the shared library at the given path, resolves its five entry points once and holds them
 * as typed pointers for the tests to call, until destruction closes the handle.
 */
#pragma once
// The add-in's exports, looked up by name as a host does.

#include <dlfcn.h>

#include <stdexcept>

#include "addin/include/ovwami.h"

namespace ovw::test {

struct Library {
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) throw std::runtime_error(dlerror());
        mergeCreate = reinterpret_cast<decltype(mergeCreate)>(dlsym(handle, "MERGECREATE"));
        mergeUpdate = reinterpret_cast<decltype(mergeUpdate)>(dlsym(handle, "MERGEUPDATE"));
        updateCard = reinterpret_cast<decltype(updateCard)>(dlsym(handle, "UPDATECARD"));
        fillIn = reinterpret_cast<decltype(fillIn)>(dlsym(handle, "FILLIN"));
        wep = reinterpret_cast<decltype(wep)>(dlsym(handle, "WEP"));
    }
    ~Library() { dlclose(handle); }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    void* handle;
    // decltype only takes the type of the prototype, so this needs no link to the function itself.
    decltype(&MERGECREATE) mergeCreate;
    decltype(&MERGEUPDATE) mergeUpdate;
    decltype(&UPDATECARD) updateCard;
    decltype(&FILLIN) fillIn;
    decltype(&WEP) wep;
};

}  // namespace ovw::test
