#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>

class QNetworkAccessManager;

namespace vudozor {

class Clock;

// Fetches the bytes of a small picture on the web (an extension's icon). Only https addresses
// are fetched; an answer larger than the budget is cut off and fails, so a hostile address can
// never fill memory.
class WebImages {
public:
    virtual ~WebImages() = default;
    // The body of a 200 answer; fails on any other status, a transport failure, a non-https
    // address or a body past maxBytes.
    virtual QCoro::Task<QByteArray> fetch(QUrl url, int64_t maxBytes) = 0;
};

// WebImages over the network, with a 30 s limit per picture.
class NetworkWebImages final : public QObject, public WebImages {
    Q_OBJECT
public:
    static constexpr int64_t kTimeoutMs = 30'000;

    explicit NetworkWebImages(Clock& clock, QObject* parent = nullptr);
    ~NetworkWebImages() override;

    QCoro::Task<QByteArray> fetch(QUrl url, int64_t maxBytes) override;

private:
    Clock& clock_;
    QNetworkAccessManager* http_;
};

} // namespace vudozor
