#pragma once

#include "qt_async/one_shot.h"

namespace vudozor {

// The client's names for the one-shot result it shares with the editors.
using kivo::Done;
using kivo::OneShot;
using kivo::Signal;

} // namespace vudozor
