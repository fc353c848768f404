#pragma once
// The table engine over pxlib. Programs reach it through MakeTableEngine(),
// which loads it from its module; the fuzz target links it directly.

#include <memory>

#include "platform/tableengine/table_engine.h"

namespace ovw {

std::unique_ptr<TableEngine> MakePxTableEngine();

}  // namespace ovw
