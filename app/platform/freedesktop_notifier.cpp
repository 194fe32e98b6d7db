#include "app/platform/freedesktop_notifier.h"

#include "app/platform/notification_bus.h"
#include "app/platform/platform_exception.h"
#include "app/platform/tray_host.h"

namespace vudozor {

namespace {

// The markup of notification bodies is a small XML dialect: with these three escaped, no tag,
// link or picture can start and every character shows as written.
QString escapeNotificationMarkup(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(TrayHost* tray, std::unique_ptr<NotificationBus> bus, QObject* parent)
    : OsNotifier(parent), tray_(tray), bus_(std::move(bus)) {
    if (tray_) {
        connect(tray_, &TrayHost::messageClicked, this, [this] {
            if (mode_ == Mode::tray) Q_EMIT clicked(lastTrayPayload_);
        });
    }
    connect(bus_.get(), &NotificationBus::actionInvoked, this, &FreedesktopNotifier::onActionInvoked);
    connect(bus_.get(), &NotificationBus::notificationClosed, this, &FreedesktopNotifier::onNotificationClosed);
    connect(bus_.get(), &NotificationBus::serviceChanged, this, [this] {
        readsMarkup_.reset();
        ++serviceGeneration_;
    });
}

FreedesktopNotifier::~FreedesktopNotifier() {
    // Notifications still waiting for the service's answer unwind through the application.
    if (readsMarkup_ && !readsMarkup_->isDone()) {
        readsMarkup_->disown();
        readsMarkup_->fail(
            PlatformException(QStringLiteral("unavailable"), QStringLiteral("Notifications have ended")));
    }
}

QCoro::Task<void> FreedesktopNotifier::initialize(NotifierSetup setup) {
    appName_ = setup.appName;
    QPointer<FreedesktopNotifier> self(this);
    const bool busService = co_await bus_->serviceExists();
    if (!self) co_return;
    if (busService) {
        mode_ = Mode::bus;
        co_return;
    }
    if (tray_ && tray_->isAvailable()) {
        mode_ = Mode::tray;
        co_return;
    }
    mode_ = Mode::none;
    throw PlatformException(QStringLiteral("unavailable"),
                            QStringLiteral("No notification service and no system tray on this desktop"));
}

QCoro::Task<bool> FreedesktopNotifier::serviceReadsMarkup() {
    if (readsMarkup_) {
        const OneShot<bool> pending = *readsMarkup_;
        co_return co_await pending;
    }
    OneShot<bool> answer(this);
    readsMarkup_ = answer;
    const quint64 generation = serviceGeneration_;
    QPointer<FreedesktopNotifier> self(this);
    // A service that cannot say what it reads may read markup: escaping is the side that cannot
    // leak markup, at worst it shows an entity as written.
    bool reads = true;
    bool known = false;
    try {
        const std::optional<QStringList> capabilities = co_await bus_->capabilities();
        reads = capabilities && capabilities->contains(QStringLiteral("body-markup"));
        known = true;
    } catch (const std::exception&) {}
    if (!self) co_return reads;
    answer.complete(reads);
    // Only a failed question is asked again; the next change of hands resets an answer.
    if (!known && generation == serviceGeneration_) readsMarkup_.reset();
    co_return reads;
}

QCoro::Task<void> FreedesktopNotifier::show(int, QString title, QString body, QString payload) {
    if (mode_ == Mode::none)
        throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("Notifications are not initialised"));
    QPointer<FreedesktopNotifier> self(this);
    const bool markup = co_await serviceReadsMarkup();
    if (!self) co_return;
    const QString shownBody = markup ? escapeNotificationMarkup(body) : body;
    if (mode_ == Mode::tray) {
        if (!tray_ || !tray_->showMessage(title, shownBody))
            throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("The tray cannot show messages"));
        lastTrayPayload_ = payload;
        co_return;
    }
    // The "default" action is what the notification service runs when the body is clicked.
    BusNotification notification{appName_, title, shownBody, QStringList{QStringLiteral("default"), appName_},
                                 QVariantMap{{QStringLiteral("desktop-entry"), appName_}}};
    const uint serverId = co_await bus_->notify(std::move(notification));
    if (!self) co_return;
    payloads_.insert(serverId, payload);
    order_.append(serverId);
    while (order_.size() > kMaxKept) payloads_.remove(order_.takeFirst());
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& action) {
    auto it = payloads_.find(id);
    if (it == payloads_.end() || action != QLatin1String("default")) return;
    const QString payload = *it;
    Q_EMIT clicked(payload);
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint) {
    if (payloads_.remove(id)) order_.removeOne(id);
}

} // namespace vudozor
