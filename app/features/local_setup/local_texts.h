#pragma once

#include "app/local/local_location.h"
#include "app/local/local_runtime_control.h"

#include <QString>

#include <cstdint>

namespace vudozor {

// The words of the local setup pages, in Chinese when `zh`, else in English.

// A setup step's label; ids without a label of their own read "Start and connect".
QString localStepLabel(bool zh, const QString& id);
QString localPhaseLabel(bool zh, LocalPhase phase);
// "cancelled" reads as a resumable stop; every other text is shown as it is.
QString localErrorText(bool zh, const QString& text);
// A byte count in GiB with exactly one decimal ("6.0", "1.5").
QString gigabytes(int64_t bytes);
// What a folder check found wrong, with the kind's need for a lack of space.
QString folderProblemText(bool zh, const QString& problem, int64_t needBytes);

} // namespace vudozor
