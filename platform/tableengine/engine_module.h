#pragma once
// What the engine module and the engine layer that loads it agree on: two C
// entry points, OvwTableEngineCreate and OvwTableEngineDestroy, and a
// version number that changes whenever TableEngine does.

namespace ovw {

class TableEngine;

// The module's file name, found by the loader's ordinary search.
constexpr const char* kTableEngineModuleName = "libovw_tableengine_px.so";
// The variable that names another module file.
constexpr const char* kTableEngineVariable = "OVW_TABLE_ENGINE";

// 2: EngOpenTableSalvaging.
constexpr int kTableEngineModuleVersion = 2;

}  // namespace ovw

extern "C" {
// A fresh engine, or null when the caller was built against another version.
using OvwTableEngineCreateFn = ovw::TableEngine* (*)(int version);
using OvwTableEngineDestroyFn = void (*)(ovw::TableEngine* engine);
}
