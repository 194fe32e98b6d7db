/*
 * Makes short-lived EC certificates in memory with OpenSSL and terminates TLS in front of a plain
 * local port. generate() builds a self-signed authority and issue() reads one back from its PEM
 * text; both then call signFor(), which makes a new server key and a certificate signed by that
 * authority. For each accepted connection the front pairs an encrypted socket with a plain one and
 * copies bytes both ways in signal handlers. The plain leg is dialled only after the handshake, so
 * a client that refuses the certificate opens no connection to the service.
 */
#include "tools/fake_service/fake_tls_front.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace vudozor::fake {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr newKey() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("cannot make a test key");
    return key;
}

// `value` uses OpenSSL's configuration syntax. The context names both certificates because "hash"
// is computed from the subject's key and "keyid" is copied from the issuer, so the key must be set
// beforehand.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot make a certificate extension");
    // X509_add_ext stores a copy (-1 appends it), so the local extension still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate: the caller adds the extensions first and signs last. A null
// issuer makes the certificate name itself as issuer.
CertPtr newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, long serial) {
    CertPtr cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates a peer whose clock runs a little behind; the whole
    // validity span is 25 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

QByteArray pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the bytes are copied out before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QByteArray pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, so issue() can read it back
    // without one.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

} // namespace

namespace {

FakeCertificates signFor(const QStringList& hosts, X509* authority, EVP_PKEY* authorityKey) {
    KeyPtr serverKey = newKey();
    const QByteArray commonName = hosts.isEmpty() ? QByteArray("fake") : hosts.front().toLatin1();
    CertPtr server = newCertificate(serverKey.get(), commonName.constData(), authority, 2);
    QStringList names;
    for (const QString& host : hosts)
        names << (QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol ? "IP:" : "DNS:") + host;
    addExtension(server.get(), authority, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority, NID_ext_key_usage, "serverAuth");
    if (!names.isEmpty()) addExtension(server.get(), authority, NID_subject_alt_name, names.join(',').toLatin1().constData());
    addExtension(server.get(), authority, NID_authority_key_identifier, "keyid");
    // Signing comes last because the signature covers the extensions.
    if (!X509_sign(server.get(), authorityKey, EVP_sha256())) throw std::runtime_error("cannot sign");
    FakeCertificates out;
    out.authorityPem = pem(authority);
    out.authorityKeyPem = pem(authorityKey);
    // PEM is the bridge from OpenSSL objects to Qt ones; the Ec algorithm must match the kind of
    // key newKey() makes.
    out.certificate = QSslCertificate(pem(server.get()), QSsl::Pem);
    out.key = QSslKey(pem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    return out;
}

} // namespace

FakeCertificates FakeCertificates::generate(const QStringList& hosts) {
    KeyPtr authorityKey = newKey();
    CertPtr authority = newCertificate(authorityKey.get(), "Fake service test authority", nullptr, 1);
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before signFor() runs, whose "keyid" extension copies this identifier.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(authority.get(), authorityKey.get(), EVP_sha256())) throw std::runtime_error("cannot sign");
    return signFor(hosts, authority.get(), authorityKey.get());
}

// Throws when the stored PEM texts do not parse, as in a default-constructed value. The result
// carries the same authority, so it can issue further certificates itself.
FakeCertificates FakeCertificates::issue(const QStringList& hosts) const {
    // This BIO reads straight from the byte array without copying it, so the array has to stay
    // unchanged until the parse is done.
    BIO* certBio = BIO_new_mem_buf(authorityPem.constData(), int(authorityPem.size()));
    CertPtr authority(PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr));
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(authorityKeyPem.constData(), int(authorityKeyPem.size()));
    KeyPtr authorityKey(PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr));
    BIO_free(keyBio);
    if (!authority || !authorityKey) throw std::runtime_error("cannot read the test authority");
    return signFor(hosts, authority.get(), authorityKey.get());
}

FakeTlsFront::FakeTlsFront(quint16 servicePort, QSslCertificate certificate, QSslKey key, QObject* parent)
    : QTcpServer(parent), servicePort_(servicePort), certificate_(std::move(certificate)), key_(std::move(key)) {}

// Takes the raw descriptor into a QSslSocket and does not queue it as a pending connection; the
// handlers below manage its lifetime.
void FakeTlsFront::incomingConnection(qintptr descriptor) {
    auto* tls = new QSslSocket(this);
    if (!tls->setSocketDescriptor(descriptor)) {
        delete tls;
        return;
    }
    // Both legs write small records at once, as the service's own sockets do.
    tls->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tls->setLocalCertificate(certificate_);
    tls->setPrivateKey(key_);
    // As a child of `tls`, the plain socket is destroyed along with it.
    auto* plain = new QTcpSocket(tls);
    QPointer<QSslSocket> guard(tls);
    // Bytes that arrive before the service's connection is up wait in the sockets' own buffers.
    connect(tls, &QSslSocket::encrypted, this, [this, tls, plain] {
        plain->connectToHost(QHostAddress::LocalHost, servicePort_);
    });
    connect(plain, &QTcpSocket::connected, tls, [tls, plain] {
        plain->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Sends what was decrypted while the plain leg was connecting; readyRead would not fire
        // again for those bytes alone.
        if (tls->bytesAvailable()) plain->write(tls->readAll());
    });
    connect(tls, &QSslSocket::readyRead, plain, [tls, plain] {
        if (plain->state() == QAbstractSocket::ConnectedState) plain->write(tls->readAll());
    });
    connect(plain, &QTcpSocket::readyRead, tls, [tls, plain] { tls->write(plain->readAll()); });
    connect(plain, &QTcpSocket::disconnected, tls, [tls] { tls->disconnectFromHost(); });
    // The client's end closes the service's leg too. Deletion is deferred because this runs inside
    // the socket's own signal.
    connect(tls, &QSslSocket::disconnected, tls, [tls, plain] {
        plain->disconnectFromHost();
        tls->deleteLater();
    });
    connect(tls, &QSslSocket::errorOccurred, this, [this, tls](QAbstractSocket::SocketError) {
        // Only errors before encryption count as failed handshakes; after that, the disconnected
        // handler does the cleanup.
        if (!tls->isEncrypted()) {
            ++failed_;
            tls->abort();
            tls->deleteLater();
        }
    });
    tls->startServerEncryption();
}

} // namespace vudozor::fake
