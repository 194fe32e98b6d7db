#pragma once

#include "app/data/account_record.h"
#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/secret_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace vudozor {

// What the client knows about the signed-in account (service origin, session token, account
// record) and the one place every HTTPS request of the system is made, so that all of them
// share the path prefix, headers, time limit and error mapping.
class AccountSession : public QObject {
    Q_OBJECT
public:
    // Secret-store key of the session token.
    static inline const QString kTokenKey = QStringLiteral("gdpmgvg-fywjwah");
    // Sending the request and reading the whole answer together.
    static constexpr int64_t kRequestTimeoutMs = 30'000;
    // Account answers are small; a larger body is refused instead of filling memory.
    static constexpr qint64 kMaxAnswerBytes = 64ll * 1024 * 1024;

    // baseUri is the service origin. Without an HTTP client the session makes its own.
    // `describe` words the session's own failures (by their names without it).
    AccountSession(QUrl baseUri, SecretStore& secrets, Clock& clock, DescribeCode describe = {},
                   QNetworkAccessManager* http = nullptr, QObject* parent = nullptr);
    ~AccountSession() override;

    const QUrl& baseUri() const { return baseUri_; }
    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token);
    // The account record as the service sent it (stored whole), and its typed view.
    const std::optional<Json>& me() const { return me_; }
    const std::optional<AccountRecord>& account() const { return account_; }
    void setMe(std::optional<Json> me);
    bool disposed() const { return disposed_; }

    // Checks the origin, then reads the stored token.
    QCoro::Task<void> load();
    // Takes the token of a sign-in answer: stores it, then reports the session signed in. When
    // the secret store refuses the write, the session still goes on for this run, in memory only
    // (as with the memory store), and tokenNotStored() tells the pages to say so.
    QCoro::Task<void> accept(Json response);
    // The last accepted token could not be written to the secret store.
    bool tokenNotStored() const { return tokenNotStored_; }
    // An account API request to "/api" + path: the answer object, or RelayError for an HTTP
    // failure, TimeoutException after 30 s, SocketException, HandshakeException or
    // HttpClientException for the transport's own failures.
    QCoro::Task<Json> request(QString path, QString method = QStringLiteral("GET"),
                              std::optional<Json> body = std::nullopt);
    // Sends raw bytes with PUT to "/api" + path (an encoded path) and the given query, every
    // reserved character of a key or value encoded, with the bearer token given (none: no
    // Authorization header) and Content-Type application/octet-stream; the whole exchange is
    // limited to timeoutMs. Gives the HTTP status of the answer, whatever it is; the transport's
    // own failures raise as for request().
    QCoro::Task<int> putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                              std::optional<QString> token, int64_t timeoutMs = kRequestTimeoutMs);
    // Fetches raw bytes with GET from "/api" + path (an encoded path), with the bearer token given;
    // the whole exchange is limited to timeoutMs and the body to kMaxAnswerBytes. Gives the HTTP
    // status and the body, whatever the status; the transport's own failures raise as for request().
    QCoro::Task<std::pair<int, QByteArray>> getBytes(QString path, std::optional<QString> token, int64_t timeoutMs);
    // The origin with its path replaced by path (an encoded path; see urlPathSegment), no query.
    QUrl url(const QString& path) const;
    // As url(), with scheme wss for an https origin (ws otherwise) and the given query.
    QUrl wsUrl(const QString& path, const std::vector<std::pair<QString, QString>>& queryParameters = {}) const;
    // Forgets the token and the account record and deletes the stored token.
    QCoro::Task<void> clear();
    // Closes the HTTP client (requests under way fail) and ends notifications.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    void notify();
    // Waits for a reply of this session's HTTP client under a total limit and gives its status
    // and body; the transport's own failures raise. The reply is deleted afterwards.
    QCoro::Task<Answer> exchange(QNetworkReply* reply, int64_t timeoutMs);

    QUrl baseUri_;
    QPointer<QNetworkAccessManager> http_;
    SecretStore& secrets_;
    std::optional<QString> token_;
    std::optional<Json> me_;
    std::optional<AccountRecord> account_;
    Clock& clock_;
    DescribeCode describe_;
    bool disposed_ = false;
    bool tokenNotStored_ = false;
    std::vector<QPointer<QNetworkReply>> inFlight_;
};

// One path segment built from an id (node, file, code …), percent-encoded so that "/", "?", "#"
// and "%" inside the id can never change which resource is addressed. An empty id, "." and ".."
// cannot be a segment at all (URLs resolve them away) and raise ArgumentError.
QString urlPathSegment(const QString& id);

} // namespace vudozor
