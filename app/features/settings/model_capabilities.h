#pragma once

#include "app/data/json.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace vudozor {

// What the view of one model description shows, top to bottom: the catalog label, then lines
// the user may select. Without `catalogProvider` only the line that the catalog does not know
// the model.
struct CapabilityLines {
    QString label;
    std::vector<QString> lines;

    static CapabilityLines of(const Json& description, bool zh);
};

// The small read-only view of one "models.describe" answer.
class ModelCapabilities : public QWidget {
    Q_OBJECT
public:
    ModelCapabilities(const Json& description, bool zh, QWidget* parent = nullptr);
};

} // namespace vudozor
