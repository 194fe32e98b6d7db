#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace vudozor::test {

// An HTTP client that counts the requests sent through it whose answer has not come in yet, so
// that a test moves virtual time only while none is on its way.
class CountingHttp final : public QNetworkAccessManager {
public:
    int waiting() const {
        return int(std::count_if(replies_.begin(), replies_.end(),
                                 [](const QPointer<QNetworkReply>& reply) { return reply && !reply->isFinished(); }));
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, body);
        std::erase_if(replies_,
                      [](const QPointer<QNetworkReply>& held) { return held.isNull() || held->isFinished(); });
        replies_.emplace_back(reply);
        return reply;
    }

private:
    std::vector<QPointer<QNetworkReply>> replies_;
};

} // namespace vudozor::test
