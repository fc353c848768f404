#pragma once
// The places of the one module a loader target loads, as its build gives
// them: OVW_MODULE_BUILT_AT and OVW_BUILD_TREE for a program of the build
// tree, OVW_MODULE_INSTALLED_AT for an installed one (see OvwModules.cmake).
// Included only by the loader's own source file, so that each loader sees
// the definitions of its own target.

#include "common/module_search.h"

namespace ovw {
namespace {

ModulePlaces PlacesOfThisModule(const char* variable, const char* name) {
    ModulePlaces places;
    places.variable = variable;
    places.name = name;
#if defined(OVW_MODULE_BUILT_AT) && defined(OVW_BUILD_TREE)
    places.builtAt = OVW_MODULE_BUILT_AT;
    places.buildTree = OVW_BUILD_TREE;
#endif
#ifdef OVW_MODULE_INSTALLED_AT
    places.installedAt = OVW_MODULE_INSTALLED_AT;
#endif
    return places;
}

}  // namespace
}  // namespace ovw
