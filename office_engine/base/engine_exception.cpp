#include "office_engine/base/engine_exception.h"
