#include "app/data/account_session.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/one_shot.h"
#include "app/data/service_config.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStringDecoder>

namespace vudozor {

namespace {

// Decodes an answer by the charset of its content type; an application/json answer without a
// (known) charset is UTF-8, any other is Latin-1. Malformed bytes are a FormatException.
QString decodeText(const QByteArray& body, const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    std::optional<QStringConverter::Encoding> encoding;
    for (qsizetype i = 1; i < parts.size() && !encoding; ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf('=');
        if (eq <= 0 || parameter.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray name = parameter.mid(eq + 1).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
        encoding = QStringConverter::encodingForName(name.constData());
    }
    if (!encoding) encoding = mediaType == "application/json" ? QStringConverter::Utf8 : QStringConverter::Latin1;
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("Malformed %1 text in the answer")
                                  .arg(QString::fromLatin1(QStringConverter::nameForEncoding(*encoding))));
    return text;
}

// The answer of a finished HTTP exchange: the JSON object of a success, else the RelayError.
Json interpretAnswer(int status, const QByteArray& contentType, const QByteArray& body) {
    if (status < 400) return json::object(json::parse(decodeText(body, contentType).toStdString()));
    Json error = Json::object();
    if (contentType.toLower().contains("application/json")) {
        const Json decoded = json::parse(decodeText(body, contentType).toStdString());
        const Json& value = json::at(decoded, "error");
        if (!value.is_null()) error = json::object(value);
    }
    const Json& message = json::at(error, "message");
    const Json& code = json::at(error, "code");
    throw RelayError(message.is_null() ? QStringLiteral("HTTP %1").arg(status) : json::text(message),
                     code.is_null() ? QString() : json::text(code), status);
}

std::exception_ptr networkFailure(QNetworkReply::NetworkError error, const QString& text) {
    switch (error) {
    case QNetworkReply::TimeoutError: return std::make_exception_ptr(TimeoutException(text));
    case QNetworkReply::SslHandshakeFailedError:
        // Retrying cannot fix a certificate or protocol mismatch: never transient.
        return std::make_exception_ptr(HandshakeException(text));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return std::make_exception_ptr(SocketException(text));
    default: return std::make_exception_ptr(HttpClientException(text));
    }
}

// Every reserved character of a key or value is encoded ("+" and "&" included), so a value (a
// ticket, a file name) can never add or change parameters.
QString encodedQuery(const std::vector<std::pair<QString, QString>>& parameters) {
    QString query;
    for (const auto& [key, value] : parameters) {
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return query;
}

} // namespace

AccountSession::AccountSession(QUrl baseUri, SecretStore& secrets, Clock& clock, DescribeCode describe,
                               QNetworkAccessManager* http, QObject* parent)
    : QObject(parent),
      baseUri_(std::move(baseUri)),
      http_(http ? http : new QNetworkAccessManager(this)),
      secrets_(secrets),
      clock_(clock),
      describe_(std::move(describe)) {}

AccountSession::~AccountSession() {
    dispose();
}

void AccountSession::notify() {
    if (!disposed_) Q_EMIT changed();
}

void AccountSession::setToken(std::optional<QString> token) {
    token_ = std::move(token);
    notify();
}

void AccountSession::setMe(std::optional<Json> me) {
    me_ = std::move(me);
    account_ = me_ ? std::optional<AccountRecord>(AccountRecord(*me_)) : std::nullopt;
    notify();
}

QCoro::Task<void> AccountSession::load() {
    requireTrustedOrigin(baseUri_);
    const QPointer<AccountSession> self(this);
    std::optional<QString> stored = co_await secrets_.read(kTokenKey);
    if (!self) co_return;
    token_ = std::move(stored);
    notify();
}

QCoro::Task<void> AccountSession::accept(Json response) {
    const Json& value = json::at(response, "token");
    if (value.is_null()) throw RelayError(ClientCode::verificationRequired, describe_);
    if (!value.is_string())
        throw TypeError(QStringLiteral("expected a string for 'token', got %1").arg(QLatin1String(value.type_name())));
    const QString token = qs(value);
    SecretStore& store = secrets_;
    const QPointer<AccountSession> self(this);
    // Stored before the session counts as signed in, so that whatever the pages do next finds the
    // token where the next start will look for it.
    bool stored = true;
    try {
        co_await store.write(kTokenKey, token);
    } catch (...) {
        // A keyring that refuses the write (locked, absent, full) does not undo the sign-in: the
        // session lives in memory for this run and the next start asks to sign in again.
        logDetachedFailure("storing the session token", std::current_exception());
        stored = false;
    }
    if (!self) co_return;
    tokenNotStored_ = !stored;
    token_ = token;
    notify();
}

QCoro::Task<void> AccountSession::clear() {
    SecretStore& store = secrets_;
    tokenNotStored_ = false;
    token_.reset();
    notify();
    me_.reset();
    account_.reset();
    notify();
    co_await store.remove(kTokenKey);
}

void AccountSession::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Requests under way end with the HTTP client's failure; the replies stay alive until their
    // requests have read them.
    const auto replies = std::exchange(inFlight_, {});
    for (const auto& reply : replies)
        if (reply) reply->abort();
}

QUrl AccountSession::url(const QString& path) const {
    QUrl result = baseUri_;
    // Tolerant mode keeps percent-encoded segments as they are and encodes anything else that
    // cannot stand in a path ("?" and "#" included), so the path never spills into the query.
    result.setPath(path, QUrl::TolerantMode);
    result.setQuery(QString());
    result.setFragment(QString());
    return result;
}

QUrl AccountSession::wsUrl(const QString& path, const std::vector<std::pair<QString, QString>>& queryParameters) const {
    QUrl result = url(path);
    result.setScheme(baseUri_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                         ? QStringLiteral("wss")
                         : QStringLiteral("ws"));
    if (!queryParameters.empty()) result.setQuery(encodedQuery(queryParameters), QUrl::StrictMode);
    return result;
}

QCoro::Task<Json> AccountSession::request(QString path, QString method, std::optional<Json> body) {
    if (disposed_ || !http_) throw HttpClientException(QStringLiteral("Client is already closed"));

    // Everything up to sending happens before the first wait: the request carries the token held
    // right now, even when the session changes while it runs.
    QNetworkRequest request(url(QStringLiteral("/api") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, body ? QByteArrayLiteral("application/json; charset=utf-8")
                                                               : QByteArrayLiteral("application/json"));
    if (token_) request.setRawHeader("Authorization", "Bearer " + token_->toUtf8());
    // The bearer token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply =
        body ? http_->sendCustomRequest(request, method.toLatin1(), QByteArray::fromStdString(json::dump(*body)))
             : http_->sendCustomRequest(request, method.toLatin1());
    const Answer answer = co_await exchange(reply, kRequestTimeoutMs);
    co_return interpretAnswer(answer.status, answer.contentType, answer.body);
}

QCoro::Task<int> AccountSession::putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                                          std::optional<QString> token, int64_t timeoutMs) {
    if (disposed_ || !http_) throw HttpClientException(QStringLiteral("Client is already closed"));
    QUrl target = url(QStringLiteral("/api") + path);
    if (!query.empty()) target.setQuery(encodedQuery(query), QUrl::StrictMode);
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = http_->put(request, body);
    const Answer answer = co_await exchange(reply, timeoutMs);
    co_return answer.status;
}

QCoro::Task<std::pair<int, QByteArray>> AccountSession::getBytes(QString path, std::optional<QString> token,
                                                                 int64_t timeoutMs) {
    if (disposed_ || !http_) throw HttpClientException(QStringLiteral("Client is already closed"));
    QNetworkRequest request(url(QStringLiteral("/api") + path));
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = http_->get(request);
    Answer answer = co_await exchange(reply, timeoutMs);
    co_return std::pair<int, QByteArray>{answer.status, std::move(answer.body)};
}

QCoro::Task<AccountSession::Answer> AccountSession::exchange(QNetworkReply* reply, int64_t timeoutMs) {
    std::erase_if(inFlight_, [](const QPointer<QNetworkReply>& r) { return r.isNull(); });
    inFlight_.emplace_back(reply);

    struct State {
        bool timedOut = false;
        bool tooLarge = false;
    };
    const auto state = std::make_shared<State>();
    const QPointer<QNetworkReply> guard(reply);
    Signal finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(Done{}); });
    QObject::connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(Done{}); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [guard, state](qint64 received, qint64) {
        if (received <= kMaxAnswerBytes || state->tooLarge) return;
        state->tooLarge = true;
        // Not from inside the reply's own signal.
        QMetaObject::invokeMethod(
            guard,
            [guard]() {
                if (guard) guard->abort();
            },
            Qt::QueuedConnection);
    });
    // A total limit on sending and reading together (a transfer time-out would only limit idle
    // gaps, and a slow trickle could then hold a request for ever).
    auto limit = clock_.createTimer(true, [guard, state]() {
        state->timedOut = true;
        if (guard) guard->abort();
    });
    limit->start(timeoutMs);

    co_await finished;
    limit.reset();
    if (!guard) throw HttpClientException(QStringLiteral("Client is already closed"));
    const auto release = qScopeGuard([guard]() {
        if (guard) guard->deleteLater();
    });
    if (state->timedOut)
        throw TimeoutException(QStringLiteral("The service gave no complete answer within %1 s").arg(timeoutMs / 1000));
    if (state->tooLarge) throw HttpClientException(QStringLiteral("The answer is larger than 64 MiB"));
    const QNetworkReply::NetworkError error = guard->error();
    const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Network and proxy failures (codes below 200) win over a status that arrived before them: a
    // body cut short must not be read as an answer.
    if (error != QNetworkReply::NoError && (error < 200 || !status.isValid()))
        std::rethrow_exception(networkFailure(error, guard->errorString()));
    co_return Answer{status.toInt(), guard->rawHeader("Content-Type"), guard->readAll()};
}

QString urlPathSegment(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw ArgumentError(QStringLiteral("Not a path segment: \"%1\"").arg(id));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace vudozor
