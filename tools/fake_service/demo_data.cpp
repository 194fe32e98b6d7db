#include "tools/fake_service/demo_data.h"

namespace vudozor::fake {

void installDemo(FakeService& service, const DemoAccount& demo) {
    // A fresh token per run: nothing secret is built into the stand-in.
    service.addAccount(demo.email, demo.password, json::uid(), QStringLiteral("user-demo"));
    FakeNode& node = service.addNode(QStringLiteral("node-demo"), QStringLiteral("Demo computer"));
    node.online = true;
}

} // namespace vudozor::fake
