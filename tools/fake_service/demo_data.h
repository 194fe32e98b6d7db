#pragma once

#include "tools/fake_service/fake_service.h"

namespace vudozor::fake {

struct DemoAccount {
    QString email = QStringLiteral("demo@vudozor.local");
    QString password = QStringLiteral("demo-password");
};

// Fills the service with the demo account and one simulated node for the local demo run.
void installDemo(FakeService& service, const DemoAccount& demo);

} // namespace vudozor::fake
