// The entry points of the pxlib engine module.
#include "platform/tableengine/engine_module.h"

#include <memory>

#include "platform/tableengine/px_table_engine.h"

extern "C" {

__attribute__((visibility("default"))) ovw::TableEngine* OvwTableEngineCreate(int version) {
    if (version != ovw::kTableEngineModuleVersion) return nullptr;
    return ovw::MakePxTableEngine().release();
}

__attribute__((visibility("default"))) void OvwTableEngineDestroy(ovw::TableEngine* engine) {
    // The engine is freed by the module that allocated it.
    std::unique_ptr<ovw::TableEngine> owned(engine);
}
}
