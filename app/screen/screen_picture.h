#pragma once

#include "app/screen/bridge/native_records.h"

#include <QImage>

namespace vudozor {

// The frame's bytes as an opaque picture, without a copy (the picture keeps the buffer alive).
// A closing frame, an empty one, or one whose bytes are not width × height × 4 gives a null
// picture: the bytes are never read past their end.
QImage screenPicture(const ScreenFrame& frame);

} // namespace vudozor
