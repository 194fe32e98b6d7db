#pragma once

#include "app/data/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// What the client stored for each user folder under root, read the way the client reads it when
// it starts (journal lines applied), as one JSON list:
//
//   what "account":  [{"baseUri": …, "userId": …, "account": <the account document or null>}, …]
//   what "messages": [{"baseUri": …, "userId": …, "nodeId": …, "messages": [<message>, …]}, …]
//                    one entry per computer of the account that holds the conversation
//
// root may be any folder above the program's support folder (a test profile's data folder): every
// "content" folder below it is read. Reading changes nothing on the disk. A user folder whose
// layout is not the one this build knows fails the whole read (FormatException): its documents
// may be named otherwise and would be misread.
QCoro::Task<Json> readStoredContent(QString root, QString what, QString conversationId);

} // namespace vudozor
