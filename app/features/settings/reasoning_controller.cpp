/*
 * Keeps the reasoning level of one bot in step with its node. Loads fill the catalog and the
 * effort together, while a drag changes only the shown effort until a release or a button press
 * saves it. Each load takes a number from loads_, and an answer is applied only if no newer load
 * has started. State changes are announced through changed, from which the views redraw
 * themselves.
 */
#include "app/features/settings/reasoning_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// A null effort becomes no value, which the slider shows as position 0.
std::optional<QString> effortOf(const Json& catalog) {
    const Json& effort = json::at(catalog, "effort");
    if (effort.is_null()) return std::nullopt;
    return json::text(effort);
}

} // namespace

ReasoningController::ReasoningController(RelayCalls& relay, QString nodeId, QString botId, QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), botId_(std::move(botId)) {}

QStringList ReasoningController::levels() const {
    QStringList out;
    if (!catalog_) return out;
    const Json& list = json::at(*catalog_, "levels");
    if (list.is_array())
        for (const Json& level : list) out.push_back(json::text(level));
    return out;
}

// With levels low, medium and high, an effort of high gives 2; an effort missing from the list
// gives 0.
int ReasoningController::sliderIndex() const {
    if (!effort_) return 0;
    const qsizetype index = levels().indexOf(*effort_);
    return index < 0 ? 0 : int(index);
}

void ReasoningController::setBotId(const QString& botId) {
    if (botId == botId_) return;
    botId_ = botId;
    closeMenu();
    reload();
}

// The first call only records the revision; a later call with a different number closes the menu
// and loads again.
void ReasoningController::setRevision(int revision) {
    const bool first = !revision_;
    if (revision_ == revision) return;
    revision_ = revision;
    if (first) return;
    closeMenu();
    reload();
}

void ReasoningController::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    closeMenu();
    if (enabled) reload();
    Q_EMIT changed();
}

void ReasoningController::reload() {
    detach(this, "load reasoning effort", [this] { return load(); });
}

// Being disabled blocks opening only, so an open menu can still be closed during a save.
void ReasoningController::toggleMenu() {
    if (disabled() && !menuOpen_) return;
    menuOpen_ = !menuOpen_;
    Q_EMIT changed();
}

void ReasoningController::closeMenu() {
    if (!menuOpen_) return;
    menuOpen_ = false;
    Q_EMIT changed();
}

// Fetches the catalog for the current bot. If load 4 is still waiting when load 5 starts, the
// answer to 4 finds loads_ at 5 and is dropped, so a slow answer for a former bot cannot replace
// the current one.
QCoro::Task<void> ReasoningController::load() {
    const QPointer<ReasoningController> self(this);
    const uint64_t load = ++loads_;
    Json params = Json::object();
    params["botId"] = js(botId_);
    try {
        Json answer = co_await relay_.rpc(QStringLiteral("models.reasoning.get"), std::move(params), nodeId_);
        if (!self || load != loads_) co_return;
        // Read before the next line moves the answer away.
        effort_ = effortOf(answer);
        catalog_ = std::move(answer);
        error_.reset();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Out of reach for the moment: the control keeps what it showed.
        if (!self || load != loads_ || isTransientConnectionError(failure)) co_return;
        // Without a catalog there are no levels, so the control shows the error in place of an
        // outdated choice.
        catalog_.reset();
        effort_.reset();
        error_ = errorText(failure);
    }
    Q_EMIT changed();
}

// Saves a level and takes the answer as the new catalog. It does nothing without a catalog or
// while another save waits. A failure leaves the menu open and puts back the effort from before
// the drag, unless a newer load has taken over.
QCoro::Task<void> ReasoningController::save(QString level) {
    if (!catalog_ || saving_) co_return;
    const QPointer<ReasoningController> self(this);
    // Copied because a load may replace catalog_ during the wait, and because a drag has already
    // changed effort_, leaving the catalog as the record of the former level.
    const Json remembered = *catalog_;
    // A load that starts while the save waits (another bot, a new session, a new revision) shows
    // what is in force now: the save's answer, or the effort it remembered, is older than that.
    const uint64_t load = loads_;
    saving_ = true;
    if (onSaving_) onSaving_(true);
    Q_EMIT changed();
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["sessionId"] = json::at(remembered, "sessionId");
    params["effort"] = js(level);
    try {
        Json answer =
            co_await relay_.continueAction(QStringLiteral("models.reasoning.set"), std::move(params), nodeId_);
        if (!self) co_return;
        if (load == loads_) {
            effort_ = effortOf(answer);
            catalog_ = std::move(answer);
            // Set directly, since the changed signal at the end covers it along with saving_.
            menuOpen_ = false;
        }
    } catch (...) {
        if (!self) co_return;
        if (load == loads_) effort_ = effortOf(remembered);
        Q_EMIT saveFailed(errorText(std::current_exception()));
    }
    saving_ = false;
    if (onSaving_) onSaving_(false);
    Q_EMIT changed();
}

// Rounds to the nearest level within the list: with four levels, 1.6 gives index 2, 9 gives 3 and
// -1 gives 0. A value that is not finite gives no level, as it could not be turned into an index.
std::optional<QString> ReasoningController::levelAt(double value) const {
    const QStringList all = levels();
    if (all.isEmpty() || !std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(std::clamp(value, 0.0, double(all.size() - 1)));
    return all[qsizetype(rounded)];
}

void ReasoningController::drag(double value) {
    if (disabled()) return;
    // A small move within the same level changes nothing and sends no signal.
    if (const std::optional<QString> level = levelAt(value); level && level != effort_) {
        effort_ = level;
        Q_EMIT changed();
    }
}

void ReasoningController::release(double value) {
    if (disabled()) return;
    // Not compared with effort_: after a drag it already equals this level, so the comparison
    // would drop the save.
    if (const std::optional<QString> level = levelAt(value))
        detach(this, "save reasoning effort", [this, level = *level] { return save(level); });
}

void ReasoningController::choose(const QString& level) {
    if (disabled()) return;
    detach(this, "save reasoning effort", [this, level] { return save(level); });
}

} // namespace vudozor
