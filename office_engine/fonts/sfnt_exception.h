#pragma once

#include "office_engine/base/engine_exception.h"

namespace kivo {

// A font file that cannot be read; printed "SfntException: <message>".
KIVO_DECLARE_EXCEPTION(SfntException, EngineException)

} // namespace kivo
