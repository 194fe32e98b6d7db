/*
 * Shows the command that pairs another computer and waits until that computer appears in the
 * account. generate() fetches or extends a code and merges the answer into record_, from which
 * refresh() derives the command, the countdown and the enabled buttons. Meanwhile a timer runs
 * poll(), which compares the account's computers with those known when the page opened. The first
 * new one that is online stops the timer, is announced and selected, and the page closes. Both
 * coroutines can outlive the page, so they check for it after waiting.
 */
#include "app/features/pairing/pairing_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/account_session.h"
#include "app/data/client_preferences.h"
#include "app/data/session_info.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/translate.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

PairingPage::PairingPage(PairingPageServices services, QWidget* parent)
    : QWidget(parent), services_(services), motion_(services.motion) {
    setObjectName(QStringLiteral("pairing-page"));
    auto* list = new PageList(560);
    page_ = new AppPage(QString(), list, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(page_);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    platforms_ = new TextLabel(QStringLiteral("Linux x64 / WSL2"), TextRole::titleSmall);
    row->addWidget(platforms_, 1);
    working_ = new ShiningText(motion_);
    working_->setObjectName(QStringLiteral("pairing-busy"));
    QFont small = working_->font();
    small.setPixelSize(12);
    working_->setFont(small);
    row->addWidget(working_);
    countdown_ = new TextLabel(QString(), TextRole::bodyMedium);
    countdown_->setObjectName(QStringLiteral("pairing-countdown"));
    countdown_->setMonospace(true);
    countdown_->setPixelSize(13);
    countdown_->setColorSlot(ToneSlot::secondary);
    row->addWidget(countdown_);
    // Extending and regenerating share generate(); the flag only changes the path of the request.
    extend_ = new IconAction(Icon::named("alarm_add"), QString(),
                             [this] { detach(this, "pairing code extension", [&] { return generate(true); }); });
    extend_->setObjectName(QStringLiteral("pairing-extend"));
    row->addWidget(extend_);
    regenerate_ = new IconAction(Icon::named("refresh"), QString(),
                                 [this] { detach(this, "pairing code", [&] { return generate(); }); });
    regenerate_->setObjectName(QStringLiteral("pairing-generate"));
    row->addWidget(regenerate_);
    list->addWidget(header);
    list->addSpacing(8);

    auto* commandRow = new QWidget;
    auto* line = new QHBoxLayout(commandRow);
    line->setContentsMargins(14, 12, 8, 12);
    line->setSpacing(8);
    command_ = new TextLabel(QString(), TextRole::bodySmall);
    command_->setObjectName(QStringLiteral("pairing-command"));
    command_->setMonospace(true);
    command_->setPixelSize(12);
    command_->setWordWrap(true);
    command_->setSelectable(true);
    line->addWidget(command_, 1, Qt::AlignTop);
    // Shares the command's place in the row: refresh() shows this one until a record exists and
    // the command after that.
    waiting_ = new ShiningText(motion_);
    line->addWidget(waiting_, 1, Qt::AlignTop);
    copy_ = new IconAction(Icon::named("content_copy"), QString(), [this] { copy(); });
    copy_->setObjectName(QStringLiteral("pairing-copy"));
    line->addWidget(copy_, 0, Qt::AlignTop);
    list->addWidget(new Panel(commandRow, 14, false));

    errorNotice_ = new ErrorNotice;
    errorNotice_->setObjectName(QStringLiteral("pairing-error"));
    list->addWidget(errorNotice_);

    connect(&services_.preferences, &ClientPreferences::changed, this, &PairingPage::refresh);
    // The computers of the account now; only one that is not among them can end the page.
    if (const auto& account = services_.account.account())
        for (const AccountNode& node : account->nodes()) known_.insert(node.nodeId);
    refresh();
    // The first code is requested without a click, so the page opens in its busy state.
    detach(this, "pairing code", [&] { return generate(); });
    pollTimer_ = services_.clock.createTimer(false, [this] { detach(this, "pairing poll", [&] { return poll(); }); });
    pollTimer_->start(kPollMs);
}

PairingPage::~PairingPage() {
    // Dropped first, so that the timer's callback, which captures this page, cannot run while the
    // other members are being destroyed.
    pollTimer_.reset();
}

QString PairingPage::tr(const QString& zh, const QString& en) const {
    return translateIn(services_.session)(zh, en);
}

// A missing record, a missing or unreadable date and a time already past all read "0:00". With
// 125.9 seconds left, the division gives 125, shown as "2:05"; the seconds are padded to two
// digits and the minutes are not. The upper limit of 999999 seconds reads "16666:39".
QString PairingPage::countdown(const std::optional<Json>& record, const QDateTime& now) {
    int64_t seconds = 0;
    if (record) {
        const Json& value = json::at(*record, "expiresAt");
        const QDateTime expiresAt =
            value.is_string() ? QDateTime::fromString(qs(value), Qt::ISODateWithMs) : QDateTime();
        // Whole seconds, the fraction dropped.
        if (expiresAt.isValid()) seconds = std::clamp<int64_t>(now.msecsTo(expiresAt) / 1000, 0, 999999);
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void PairingPage::refresh() {
    page_->setTitle(tr(QStringLiteral("添加电脑"), QStringLiteral("Add computer")));
    working_->setVisible(busy_);
    countdown_->setText(countdown(record_, services_.clock.now()));
    extend_->setToolTip(tr(QStringLiteral("延长 30 分钟"), QStringLiteral("Add 30 minutes")));
    // An extension needs a code to extend, so a record must exist; a new code can be asked for
    // without one.
    extend_->setEnabled(!busy_ && record_.has_value());
    regenerate_->setToolTip(tr(QStringLiteral("生成新码"), QStringLiteral("Generate new code")));
    regenerate_->setEnabled(!busy_);
    const Json* install = record_ ? &json::at(*record_, "installCommand") : nullptr;
    // A record without a command in text form shows an empty command instead of failing.
    command_->setText(install && install->is_string() ? qs(*install) : QString());
    command_->setVisible(record_.has_value());
    waiting_->setVisible(!record_.has_value());
    copy_->setIcon(Icon::named(copied_ ? "check" : "content_copy"));
    copy_->setToolTip(tr(QStringLiteral("复制"), QStringLiteral("Copy")));
    copy_->setEnabled(record_.has_value());
    errorNotice_->setText(error_);
}

void PairingPage::setError(QString text) {
    error_ = std::move(text);
    refresh();
}

// Runs up to its first wait with the page alive, so busy state and the cleared error show at once.
// A failed request leaves record_ alone, and the earlier command stays usable on the page.
QCoro::Task<void> PairingPage::generate(bool extend) {
    busy_ = true;
    error_.clear();
    refresh();
    QPointer<PairingPage> self(this);
    QString path = QStringLiteral("/pairing-codes");
    std::exception_ptr failure;
    try {
        if (extend) {
            // The code is put into the path before the wait, so a later change of record_ cannot
            // affect this request.
            const Json& code = record_ ? json::at(*record_, "code") : Json();
            path +=
                QLatin1Char('/') + urlPathSegment(code.is_string() ? qs(code) : QString()) + QStringLiteral("/extend");
        }
        Json answer = co_await services_.account.request(path, QStringLiteral("POST"), Json::object());
        if (self) {
            // Merged over the old record instead of replacing it: an answer that holds only a new
            // expiresAt keeps the installCommand already shown.
            Json merged = record_ ? *record_ : Json::object();
            for (auto it = answer.begin(); it != answer.end(); ++it) merged[it.key()] = it.value();
            record_ = std::move(merged);
        }
    } catch (...) {
        // Kept for later so that success and failure both pass the check for a living page before
        // members are touched.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) error_ = classifyFailure(failure).text;
    // Cleared after a failure too, or both buttons would stay disabled.
    busy_ = false;
    refresh();
}

// Looks once for a new computer. A slow answer can overlap the next tick, so another poll may
// already have begun closing the page by the time this one resumes.
QCoro::Task<void> PairingPage::poll() {
    QPointer<PairingPage> self(this);
    // The account session and the session end together: the guard tells both are still there.
    const PairingPageServices services = services_;
    const QPointer<AccountSession> clientGuard(&services.account);
    // The answer belongs to the session it was asked with: after a sign-out, or a sign-in as
    // someone else, it is not the account of the session there is now.
    const std::optional<QString> token = services.account.token();
    const auto sameSession = [&] { return clientGuard && services.account.token() == token; };
    std::optional<QString> found;
    try {
        Json me = co_await services.account.request(QStringLiteral("/me"));
        // An answer is dropped when the page has gone, is already closing, or the token has
        // changed since the request was sent.
        if (!self || closing_ || !sameSession()) co_return;
        const AccountRecord account(me);
        for (const AccountNode& node : account.nodes()) {
            // A new computer that is still offline is passed over but not added to known_, so a
            // later poll finds it once it is online.
            if (!known_.contains(node.nodeId) && node.online) {
                found = node.nodeId;
                break;
            }
        }
        // The answer is given away only after the scan, and found holds its own copy of the id.
        services.account.setMe(std::move(me));
        if (!found) {
            // Also moves the countdown on, as its text is computed from the clock at each refresh.
            refresh();
            co_return;
        }
        // From here on the page is closing: later ticks change nothing.
        closing_ = true;
        // Stopped before the signal and the wait below, so no further poll starts while the
        // computer is being selected.
        pollTimer_->stop();
        Q_EMIT paired(*found);
        co_await services.session.selectNode(*found);
    } catch (...) {
        if (!self) co_return;
        // Once closing has begun, a failure to select the computer is not shown: it is already
        // paired, so the page closes as it would on success.
        if (!closing_) {
            // An error from a request made under another token says nothing about the present
            // session and is dropped.
            if (sameSession()) setError(classifyFailure(std::current_exception()).text);
            co_return;
        }
    }
    if (self) closePage(this);
}

void PairingPage::copy() {
    // Without a record the clipboard keeps what it had.
    if (!record_) return;
    const Json& install = json::at(*record_, "installCommand");
    QGuiApplication::clipboard()->setText(install.is_string() ? qs(install) : QString());
    // Turns the copy icon into a check mark at the refresh below.
    copied_ = true;
    refresh();
}

} // namespace vudozor
