#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>

namespace vudozor::fake {

// A certificate authority made for one test run, and a server certificate it signed. Nothing of it
// is stored: a client trusts it only when the test hands it the authority's certificate.
struct FakeCertificates {
    QByteArray authorityPem;
    QByteArray authorityKeyPem;
    QSslCertificate certificate;
    QSslKey key;

    // A fresh authority and a certificate for `hosts` (DNS names; an entry that reads as an IPv4
    // address becomes an IP address entry).
    static FakeCertificates generate(const QStringList& hosts);
    // Another certificate of the same authority, for other hosts.
    FakeCertificates issue(const QStringList& hosts) const;
};

// TLS in front of the fake service: accepts TLS connections on 127.0.0.1 with the given
// certificate and pipes the decrypted bytes to the service's plain port and back, so every route
// of the service (the screen tunnel among them) is also reachable over https and wss.
class FakeTlsFront : public QTcpServer {
    Q_OBJECT
public:
    FakeTlsFront(quint16 servicePort, QSslCertificate certificate, QSslKey key, QObject* parent = nullptr);

    bool listenLocal() { return listen(QHostAddress::LocalHost, 0); }
    // Connections whose handshake failed (the client refused the certificate, or spoke no TLS).
    int failedHandshakes() const { return failed_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 servicePort_;
    QSslCertificate certificate_;
    QSslKey key_;
    int failed_ = 0;
};

} // namespace vudozor::fake
