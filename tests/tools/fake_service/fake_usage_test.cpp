/*
 * Checks the fake usage routes over loopback HTTP, and the opening and closing bytes of a
 * generated PNG. The usage figures are built around a fixed day, 10 March 2026, and the ranges in
 * the queries are chosen to fit it. The long test goes from a refused call through several ranges
 * to a refresh, on one service.
 */
#include "tools/fake_service/automation_node.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_usage.h"
#include "tests/support/virtual_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::fake;
using vudozor::test::waitFor;

namespace {

// Returns the status with the parsed body. An empty body gives null and text that is not JSON
// gives a discarded value, so neither throws.
std::pair<int, Json> post(const QUrl& url, const QString& token, const Json& body) {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = nam.post(request, QByteArray::fromStdString(body.dump()));
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return {status, bytes.isEmpty() ? Json() : Json::parse(bytes.toStdString(), nullptr, false)};
}

} // namespace

TEST(FakeUsage, QueryAndRefresh) {
    FakeService service;
    ASSERT_TRUE(service.listen());
    service.addAccount(QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("tok"), QStringLiteral("u1"));
    // Added after the service began to listen, and its routes still have to answer.
    FakeUsage usage(service, QDate(2026, 3, 10));
    const QUrl query(service.origin().toString() + QString::fromLatin1(FakeUsage::kQuery));
    const QUrl refresh(service.origin().toString() + QString::fromLatin1(FakeUsage::kRefresh));

    EXPECT_EQ(post(query, {}, Json{{"from", nullptr}, {"to", "2026-03-10"}}).first, 401);
    // Both ends of the range count: 4 March to 10 March makes seven days.
    auto [status, week] = post(query, QStringLiteral("tok"),
                               Json{{"from", "2026-03-04"}, {"to", "2026-03-10"}, {"timezone", "UTC"}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(week["from"], "2026-03-04");
    EXPECT_EQ(week["days"].size(), 7u);
    // The day whose calls reported no usage.
    bool unavailable = false;
    // The day is looked up by its date, not by its place in the list. If it is missing the flag
    // stays false and the test fails as well.
    for (const Json& day : week["days"])
        if (day["date"] == "2026-03-07") unavailable = day["unavailable"].get<int64_t>() > 0;
    EXPECT_TRUE(unavailable);
    EXPECT_FALSE(week["rows"].empty());
    EXPECT_FALSE(week["routines"].empty());

    // A null from asks for everything, and the answer names the day it starts at. Dates in this
    // form sort as text the way they do in time, so a plain string comparison is enough.
    auto [allStatus, all] = post(query, QStringLiteral("tok"), Json{{"from", nullptr}, {"to", "2026-03-10"}});
    ASSERT_EQ(allStatus, 200);
    EXPECT_LT(all["from"].get<std::string>(), "2025-01-01");
    // A range that starts and ends on the same day is valid. The node filter must keep rows of
    // other nodes out.
    auto [oneStatus, one] =
        post(query, QStringLiteral("tok"), Json{{"from", "2026-03-10"}, {"to", "2026-03-10"}, {"nodeId", "node-laptop"}});
    ASSERT_EQ(oneStatus, 200);
    for (const Json& row : one["rows"]) EXPECT_EQ(row["nodeId"], "node-laptop");
    // Starting one day after the end is refused, where starting on the same day was accepted.
    EXPECT_EQ(post(query, QStringLiteral("tok"), Json{{"from", "2026-03-11"}, {"to", "2026-03-10"}}).first, 400);

    auto [refreshStatus, nodes] = post(refresh, QStringLiteral("tok"), Json::object());
    ASSERT_EQ(refreshStatus, 200);
    // Without a nodeId both nodes are refreshed. The second one not being synced does not fail the
    // call, so a client has to read the state of each node. Naming a node narrows the answer to
    // it.
    ASSERT_EQ(nodes["nodes"].size(), 2u);
    EXPECT_EQ(nodes["nodes"][1]["synced"], false);
    EXPECT_EQ(post(refresh, QStringLiteral("tok"), Json{{"nodeId", "node-demo"}}).second["nodes"].size(), 1u);
}

TEST(FakeUsage, FigurePngIsAPicture) {
    const QByteArray png = AutomationNode::figurePng(8, 0x123456);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // A complete PNG closes with an IEND chunk, which carries no data and so has the same bytes in
    // each file. A picture cut short would fail here even with a good start.
    EXPECT_TRUE(png.endsWith(QByteArray::fromHex("0000000049454e44ae426082")));
}
