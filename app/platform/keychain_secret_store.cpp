#include "app/platform/keychain_secret_store.h"

#include "app/data/one_shot.h"
#include "app/platform/platform_exception.h"

#include <qt6keychain/keychain.h>

namespace vudozor {

namespace {

// Runs a keychain job to its end. The job lives on the heap and is deleted after it has
// finished, so a caller that goes away mid-wait leaves nothing dangling.
template <typename JobType>
QCoro::Task<JobType*> run(JobType* job, const QString& key) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    Signal done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done]() mutable { done.complete(Done{}); });
    job->start();
    co_await done;
    job->deleteLater();
    co_return job;
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    throw PlatformException(QStringLiteral("secret_store"),
                            QStringLiteral("The system keyring is unavailable: ") + job.errorString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto* job = co_await run(new QKeychain::ReadPasswordJob(service_), key);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(value);
    co_await run(job, key);
    if (job->error() != QKeychain::NoError) fail(*job);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key) {
    auto* job = co_await run(new QKeychain::DeletePasswordJob(service_), key);
    // Deleting what is not there is not a failure.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail(*job);
}

} // namespace vudozor
