/*
 * Downloads one picture per call into memory and maps each way the transfer can end to a body or
 * an exception. The coroutine starts the request and sleeps on a one-shot that the reply's end or
 * destruction completes. Meanwhile signal handlers and a timer may abort the reply, leaving the
 * reason in a shared state. That reason is read before the reply's own error, because an abort
 * also appears there as a plain network error.
 */
#include "app/data/web_images.h"

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/one_shot.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace vudozor {

NetworkWebImages::NetworkWebImages(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), http_(new QNetworkAccessManager(this)) {}

NetworkWebImages::~NetworkWebImages() = default;

QCoro::Task<QByteArray> NetworkWebImages::fetch(QUrl url, int64_t maxBytes) {
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw ArgumentError(QStringLiteral("Only https pictures are fetched"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = http_->get(request);
    // The reply is a child of the access manager and dies with this object, so it may vanish
    // during the wait. After the wait only locals and this guard are used, not members.
    const QPointer<QNetworkReply> guard(reply);
    struct State {
        bool tooLarge = false;
        bool timedOut = false;
    };
    const auto state = std::make_shared<State>();
    OneShot<bool> finished;
    connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(true); });
    // Without this a reply destroyed before it finished would leave the coroutine suspended for
    // good.
    connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(true); });
    // With maxBytes 1000, a size of 1000 passes and 1001 marks the transfer. The flag is set at
    // once but the abort is posted, since abort() emits signals of the reply whose handler is
    // still running; the flag also keeps later reports from posting a second abort.
    const auto stopAt = [guard, state, maxBytes](qint64 size) {
        if (size <= maxBytes || state->tooLarge) return;
        state->tooLarge = true;
        QMetaObject::invokeMethod(
            guard,
            [guard] {
                if (guard) guard->abort();
            },
            Qt::QueuedConnection);
    };
    // A declared length past the budget stops the transfer before any body arrives; a body
    // without one stops as soon as it grows past the budget.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, stopAt] {
        if (!guard) return;
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) stopAt(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [stopAt](qint64 received, qint64) { stopAt(received); });
    // The reply keeps at most one read buffer: what it holds is bounded by the budget check.
    reply->setReadBufferSize(maxBytes + 1);
    auto limit = clock_.createTimer(true, [guard, state] {
        state->timedOut = true;
        if (guard) guard->abort();
    });
    limit->start(kTimeoutMs);
    co_await finished;
    limit.reset();
    if (!guard) throw HttpClientException(QStringLiteral("Client is already closed"));
    // Placed after the null check and before the other exits, so each throw below and the normal
    // return release the reply.
    const auto release = qScopeGuard([guard] {
        if (guard) guard->deleteLater();
    });
    if (state->tooLarge) throw HttpClientException(QStringLiteral("The picture is too large"));
    if (state->timedOut) throw TimeoutException(QStringLiteral("The picture did not arrive in time"));
    if (guard->error() != QNetworkReply::NoError) throw HttpClientException(guard->errorString());
    const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes such as 204 fail too; a reply without a status reads as 0.
    if (status != 200) throw HttpClientException(QStringLiteral("HTTP %1").arg(status));
    QByteArray body = guard->readAll();
    // Measures the bytes really handed out, independent of the declared length and the progress
    // reports.
    if (body.size() > maxBytes) throw HttpClientException(QStringLiteral("The picture is too large"));
    co_return body;
}

} // namespace vudozor
