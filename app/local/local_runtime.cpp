/*
 * Installs, pairs and supervises the agent program of this computer for the signed-in account.
 * initialize() loads the stored folders and subscribes to account changes; follow() hands a
 * changed user to switchTo(), which stops the old child and then starts or sets up the new
 * account. A setup runs the installer, prepares the account, pairs and starts the child, then
 * waits on ready_ until onStatus() reads "online" from the child's output. The work is split over
 * coroutines, so after a wait they compare a Turn or the counters generation_ and
 * accountGeneration_ before touching shared state. Exits arrive in onExit(), which tells a
 * requested stop, a restart request and a failure apart.
 */
#include "app/local/local_runtime.h"

#include "app/data/account_session.h"
#include "app/data/atomic_file.h"
#include "app/data/detach.h"
#include "app/data/node_data.h"
#include "app/data/trim.h"
#include "app/data/vudozor_client.h"
#include "app/local/owned_process.h"
#include "app/local/runtime_installer.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vudozor {

// In the order a setup passes them: the first four are what ready() looks for in the manifest, the
// last three are driven by runSetup(). The id "check" is used for failures too but is not listed,
// so fail() then marks no step.
const QStringList LocalRuntime::kStepIds = {
    QStringLiteral("node"),    QStringLiteral("repository"), QStringLiteral("python-deps"), QStringLiteral("verify"),
    QStringLiteral("account"), QStringLiteral("pair"),       QStringLiteral("start")};

QString toString(LocalPhase phase) {
    // Indexed by the enum's number, so the order here must follow the declaration of LocalPhase;
    // number 0 gives "LocalPhase.idle".
    static const char* const names[] = {"idle",   "installing", "pairing",  "starting",
                                        "online", "offline",    "stopping", "failed"};
    return QStringLiteral("LocalPhase.") + QLatin1String(names[int(phase)]);
}

namespace {

// choosePort() tests three neighbouring ports per candidate, so a step of 3 keeps the groups
// apart: 18642 to 18644, then 18645 to 18647. The bound limits the first port of a group; the last
// group is 18738 to 18740.
constexpr int kFirstPort = 18642;
constexpr int kPortBound = 18740;
constexpr int kPortStep = 3;

// Removes every trailing slash, so that two spellings of one address compare equal: "a//" and "a"
// both give "a".
QString trimSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// On POSIX, std::rename replaces an existing target, where QFile::rename would refuse it;
// applyUpdateMarkers() moves the previous program over the current one. The error names the source
// path.
void moveFile(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw LocalFileError(QStringLiteral("Cannot rename file"), from);
}

} // namespace

LocalRuntime::LocalRuntime(VudozorClient& client, QObject* parent) : LocalRuntimeControl(parent), client_(client) {
    resetSteps();
}

// The native, system and clock objects are kept by address, so they must outlive this runtime. The
// command runner may be null; commands() then makes its own.
LocalRuntime::LocalRuntime(VudozorClient& client, LocalRuntimeServices services, QObject* parent)
    : LocalRuntimeControl(parent),
      client_(client),
      native_(&services.native),
      system_(&services.system),
      clock_(&services.clock),
      settings_(std::move(services.settings)),
      commands_(services.commands) {
    resetSteps();
}

LocalRuntime::~LocalRuntime() {
    ++generation_;
    ++accountGeneration_;
    // The tasks still waiting resume once more, find the runtime gone and end.
    cancelInstallers();
    // A setup may still be waiting for "online". Failing ready_ ends that wait now instead of when
    // its timer runs out.
    if (ready_ && !ready_->isDone()) {
        ready_->disown();
        ready_->fail(InstallFailure(QStringLiteral("start"), QStringLiteral("cancelled")));
    }
}

// A runner passed in by the caller wins. Otherwise one is built at the first call and kept, which
// needs native_ and so the constructor with services.
CommandRunner& LocalRuntime::commands() {
    if (commands_) return *commands_;
    if (!ownCommands_) ownCommands_ = std::make_unique<OwnedCommandRunner>(*native_);
    return *ownCommands_;
}

void LocalRuntime::resetSteps() {
    steps_.clear();
    for (const QString& id : kStepIds) steps_.push_back({id, QStringLiteral("pending"), QString()});
}

// process_ can still hold an object whose child has ended, so having a pointer is not enough.
bool LocalRuntime::running() const {
    return process_ && process_->running();
}

// Asks the client's node registry what the paired node is doing, not the child itself. One
// activity in a state other than "idle" is enough; a node the registry does not know counts as not
// working.
bool LocalRuntime::working() const {
    if (!running() || !nodeId_) return false;
    const std::shared_ptr<NodeData> node = client_.nodeRegistry().findNode(*nodeId_);
    if (!node) return false;
    for (const auto& [id, activity] : node->activities())
        if (activity.state != QLatin1String("idle")) return true;
    return false;
}

// Does not emit changed(); a caller that wants listeners to see the phase has to emit it.
void LocalRuntime::setPhase(LocalPhase phase) {
    phase_ = phase;
}

// Dereferences both optionals, so callers must have checked location_ and userId_ first. The same
// holds for accountPath(), which builds on it.
QString LocalRuntime::account() const {
    return location_->account(*userId_);
}

QString LocalRuntime::accountPath(const QString& a, const QString& b) const {
    return location_->join(account(), a, b);
}

// Without a trailing slash, because pairedNode() compares it with the trimmed relayUrl of
// node.json.
QString LocalRuntime::relayAddress() const {
    return trimSlashes(client_.session().baseUri().toString());
}

// An id that matches no step changes nothing in the list, but changed() is still emitted.
void LocalRuntime::progress(const QString& id, const QString& state, const QString& detail) {
    for (LocalStep& step : steps_)
        if (step.id == id) {
            step.state = state;
            step.detail = detail;
        }
    Q_EMIT changed();
}

void LocalRuntime::fail(const QString& step, const QString& text) {
    // The error and the phase are set before ready_ fails, so a setup woken by it finds them in
    // place. That setup then catches the failure and calls fail() again with the same step and
    // text; ready_ is done by then, so it is not failed twice.
    error_ = text;
    phase_ = LocalPhase::failed;
    if (ready_ && !ready_->isDone()) ready_->fail(InstallFailure(step, text));
    if (kStepIds.contains(step)) progress(step, QStringLiteral("failed"), text);
    Q_EMIT changed();
}

QCoro::Task<void> LocalRuntime::initialize() {
    if (!system_) co_return;
    support_ = system_->support();
    // On a computer without a supported platform nothing is loaded or followed, so location_ stays
    // unset and start() returns at once.
    if (!support_.platform) co_return;
    try {
        location_ = LocalLocation::load(*system_);
    } catch (...) {
        // A pointer file that does not read is as good as none: the user chooses the folders again.
        logDetachedFailure("local runtime pointer", std::current_exception());
        location_.reset();
    }
    // initialize() may run again; a second connection would call follow() twice for each change.
    if (!following_) {
        following_ = true;
        connect(&client_.accountChanged(), &ValueCounter::changed, this, [this] { follow(); });
    }
    // The user may have signed in before the connection was made, so the present account is looked
    // at once without waiting for a signal.
    follow();
}

void LocalRuntime::follow() {
    // Stays empty without a token, without an account answer, or when that answer has no text user
    // id. All three are treated as signed out.
    std::optional<QString> user;
    const AccountSession& session = client_.session();
    if (session.token() && session.me()) {
        const Json& me = *session.me();
        if (me.is_object() && me.contains("user") && me["user"].is_object() && me["user"].contains("userId") &&
            me["user"]["userId"].is_string())
            user = QString::fromStdString(me["user"]["userId"].get<std::string>());
    }
    // A change that leaves the user the same must end here, or it would stop a running child for
    // nothing.
    if (user == userId_) return;
    detach(this, "local runtime account switch", [this, user] { return switchTo(user); });
}

QCoro::Task<void> LocalRuntime::switchTo(std::optional<QString> user) {
    QPointer<LocalRuntime> self(this);
    // Set before the first wait, so a follow() that runs while the old child is stopping compares
    // with the new user and does not switch to it a second time.
    userId_ = user;
    // What runs for the previous account ends at its next wait without touching anything; the
    // setup's installer and its wait for "online" are no longer this runtime's.
    const int account = ++accountGeneration_;
    installer_ = nullptr;
    if (ready_) {
        if (!ready_->isDone()) ready_->fail(InstallFailure(QStringLiteral("start"), QStringLiteral("cancelled")));
        ready_.reset();
    }
    co_await stop();
    // Another switch may have begun during the stop. Going from A to B and quickly on to C, the
    // switch to B wakes here with an older number and leaves the state to the switch to C.
    if (!self || accountGeneration_ != account) co_return;
    nodeId_.reset();
    error_.clear();
    phase_ = LocalPhase::idle;
    resetSteps();
    // An id that cannot name a folder gets nothing read, written or started.
    if (userId_ && location_ && isSafeAccountId(*userId_)) {
        std::optional<QString> node;
        try {
            // When node.json names another relay, pairedNode() reports it through fail() and
            // returns nothing, so the phase stays failed and neither a start nor a setup follows.
            node = pairedNode();
        } catch (...) {
            // An unreadable node.json pairs nothing: a setup pairs this computer again.
            logDetachedFailure("local runtime node.json", std::current_exception());
        }
        if (node) {
            nodeId_ = node;
            // A paired computer starts at once when its runtime is complete and otherwise repeats
            // the setup by itself. An unpaired one stays as it is until setup() is called.
            if (ready())
                detach(this, "local runtime start", [this] { return start(); });
            else
                detach(this, "local runtime setup", [this, location = *location_] { return setup(location); });
        }
    }
    Q_EMIT changed();
}

bool LocalRuntime::ready() const {
    if (!location_ || !userId_ || !isSafeAccountId(*userId_)) return false;
    // The manifest alone is not enough, since files can be gone while it still lists their steps;
    // hence the two existence checks below. The node program lies in the account's folder, so a
    // second account can need a setup although the shared runtime is installed.
    const QStringList done = location_->completed();
    for (const char* step : {"node", "repository", "python-deps", "verify"})
        if (!done.contains(QLatin1String(step))) return false;
    return QFileInfo::exists(location_->launcher()) &&
           QFileInfo::exists(accountPath(QStringLiteral("bin"), QStringLiteral("vudozor-node.cjs")));
}

// Needs the services and location_ to be set. The caller owns the installer; installers_ only
// watches it so that a stop can cancel it.
std::unique_ptr<RuntimeInstaller> LocalRuntime::makeInstaller(
    std::function<void(const QString&, const QString&, const QString&)> onProgress) {
    if (!http_) http_ = new QNetworkAccessManager(this);
    auto installer = std::make_unique<RuntimeInstaller>(
        InstallerServices{*system_, commands(), *native_, *http_, *clock_, settings_}, *location_,
        client_.session().baseUri(), std::move(onProgress));
    // Entries of destroyed installers have turned null and are dropped here, so the list does not
    // grow with each start.
    std::erase_if(installers_, [](const QPointer<RuntimeInstaller>& known) { return known.isNull(); });
    installers_.emplace_back(installer.get());
    return installer;
}

void LocalRuntime::cancelInstallers() {
    // A cancelled installer stays cancelled: the list is done with it.
    const std::vector<QPointer<RuntimeInstaller>> installers = std::exchange(installers_, {});
    // The member list was emptied first, so a cancel() that leads to a new installer cannot
    // disturb this loop. An installer destroyed along the way shows as null.
    for (const QPointer<RuntimeInstaller>& installer : installers)
        if (installer) installer->cancel();
}

// Three outcomes: false means the account changed and the caller returns silently, an exception
// means the setup was cancelled, true means go on. The account is tested first because a switch
// also cancels the installers, and that must not appear as a failure of the new account.
bool LocalRuntime::setupGoesOn(const Turn& turn, const RuntimeInstaller& installer, const QString& step) {
    if (!turn.current()) return false;
    if (turn.stopped() || installer.cancelled()) throw InstallFailure(step, QStringLiteral("cancelled"));
    return true;
}

QCoro::Task<void> LocalRuntime::setup(LocalLocation location) {
    if (!system_ || busy() || running() || !userId_) co_return;
    co_await runSetup(std::move(location));
}

QCoro::Task<void> LocalRuntime::runSetup(LocalLocation location) {
    const Turn turn = this->turn();
    // Shared with the installer's progress callback, so the handlers at the end know which step
    // was under way when an exception without a step arrives.
    auto current = std::make_shared<QString>(QStringLiteral("check"));
    error_.clear();
    phase_ = LocalPhase::installing;
    // Steps already done keep their state when a setup is repeated; a failed one goes back to
    // pending.
    for (LocalStep& step : steps_)
        if (step.state != QLatin1String("done")) step.state = QStringLiteral("pending");
    Q_EMIT changed();
    std::unique_ptr<RuntimeInstaller> installer;
    // Before the installer exists only a stop cancels; after each wait the setup ends quietly when
    // the account changed.
    auto goesOn = [&turn, &installer, current] {
        if (installer) return setupGoesOn(turn, *installer, *current);
        if (!turn.current()) return false;
        if (turn.stopped()) throw InstallFailure(*current, QStringLiteral("cancelled"));
        return true;
    };
    try {
        if (!isSafeAccountId(*userId_))
            throw InstallFailure(QStringLiteral("check"), QStringLiteral("Unsupported account id"));
        co_await prepareFolder(*system_, location.runtime(), FolderKind::runtime);
        if (!goesOn()) co_return;
        co_await prepareFolder(*system_, location.data(), FolderKind::data);
        if (!goesOn()) co_return;
        // Written after both folders are prepared, so the pointer file never names folders that
        // this setup could not use.
        location.save(*system_);
        location_ = location;
        QPointer<LocalRuntime> self(this);
        installer = makeInstaller([self, current](const QString& step, const QString& state, const QString& detail) {
            *current = step;
            if (self) self->progress(step, state, detail);
        });
        // Lets cancelSetup() reach this installer, and tells runStart() that a setup is in charge.
        installer_ = installer.get();
        co_await installer->run();
        if (!goesOn()) co_return;

        *current = QStringLiteral("account");
        progress(QStringLiteral("account"), QStringLiteral("running"), QString());
        if (!co_await prepareAccount(*installer, turn)) co_return;
        progress(QStringLiteral("account"), QStringLiteral("done"), QString());

        *current = QStringLiteral("pair");
        // A pairing with another relay is reported by pairedNode(); this setup then pairs anew.
        nodeId_ = pairedNode();
        // An existing pairing with this relay is kept, so a repeated setup asks for no new code.
        if (!nodeId_) {
            phase_ = LocalPhase::pairing;
            progress(QStringLiteral("pair"), QStringLiteral("running"), QString());
            if (!co_await pair(*installer, turn)) co_return;
        }
        progress(QStringLiteral("pair"), QStringLiteral("done"), QString());

        *current = QStringLiteral("start");
        progress(QStringLiteral("start"), QStringLiteral("running"), QString());
        // Created before start(), so an early "online" finds something to complete. The local copy
        // keeps the outcome reachable when switchTo() resets the member.
        ready_.emplace(this);
        OneShot<Done> ready = *ready_;
        // The wait for "online" is bounded; the child is left running when it runs out.
        auto timer = clock_->createTimer(true, [ready]() mutable {
            ready.fail(TimeoutException(QStringLiteral("No \"online\" status within %1 s").arg(kReadyMs / 1000)));
        });
        // Runs from before the start, so the time spent launching the child counts towards the
        // limit.
        timer->start(kReadyMs);
        co_await start();
        if (!goesOn()) co_return;
        // start() throws no launch error to its caller: it reports through fail(), which fails
        // ready_, and the exception surfaces here.
        co_await ready;
        if (!goesOn()) co_return;
        progress(QStringLiteral("start"), QStringLiteral("done"), QString());

        // The agent runs: what is left only shows it, so a stop does not undo it.
        co_await client_.refreshMe();
        if (!turn.current()) co_return;
        if (nodeId_) co_await client_.selectNode(*nodeId_);
        if (!turn.current()) co_return;
    } catch (const InstallFailure& failure) {
        if (!turn.current()) co_return;
        // The failure carries its own step, which need not be the one in current.
        fail(failure.step(), failure.message());
    } catch (...) {
        if (!turn.current()) co_return;
        // Other exceptions, such as a file error or the timeout, name no step and are put down to
        // the one last under way.
        fail(*current, errorText(std::current_exception()));
    }
    if (!turn.current()) co_return;
    // Only the setup that set installer_ clears it. The silent returns above skip this because
    // switchTo() has already cleared both members.
    if (installer_ == installer.get()) {
        installer_ = nullptr;
        ready_.reset();
    }
}

QCoro::Task<bool> LocalRuntime::prepareAccount(RuntimeInstaller& installer, Turn turn) {
    // runStart() later opens its log in this folder, and opening a QFile does not create missing
    // folders.
    const QString logs = accountPath(QStringLiteral("logs"));
    if (!QDir().mkpath(logs)) throw LocalFileError(QStringLiteral("Cannot create directory"), logs);
    co_await installer.prepareAccount(accountPath(QStringLiteral("hermes")));
    if (!setupGoesOn(turn, installer, QStringLiteral("account"))) co_return false;
    co_await installer.fetchNodeProgram(accountPath(QStringLiteral("bin")));
    co_return setupGoesOn(turn, installer, QStringLiteral("account"));
}

QCoro::Task<bool> LocalRuntime::pair(RuntimeInstaller& installer, Turn turn) {
    const QString step = QStringLiteral("pair");
    const Json answer =
        co_await client_.session().request(QStringLiteral("/pairing-codes"), QStringLiteral("POST"), Json::object());
    if (!setupGoesOn(turn, installer, step)) co_return false;
    // The answer is checked before use: it must be an object with a text "code", otherwise the
    // pair step fails with a readable message.
    if (!answer.is_object() || !answer.contains("code") || !answer["code"].is_string())
        throw InstallFailure(step, QStringLiteral("The service gave no pairing code"));
    const QString code = QString::fromStdString(answer["code"].get<std::string>());
    OwnedEnvironment extra;
    // Points the child at the account's folder, where pairedNode() looks for node.json afterwards.
    extra.insertOrAssign(QStringLiteral("VUDOZOR_HOME"), account());
    // The code goes through the child's standard input: a command line is readable by every user
    // of this computer. "--code -" says where to read it.
    QStringList arguments;
    arguments << accountPath(QStringLiteral("bin"), QStringLiteral("vudozor-node.cjs")) << step
              << QStringLiteral("--relay") << relayAddress() << QStringLiteral("--code") << QStringLiteral("-")
              << QStringLiteral("--name") << system_->hostName();
    // A stop ends the pairing child with the setup's installer.
    const OwnedResult result = co_await commands().run(location_->nodeExecutable(), arguments,
                                                       isolatedEnvironment(system_->environment(), extra), account(),
                                                       code + QLatin1Char('\n'), installer.cancellation());
    // Comes before the exit code, because a child ended by a cancel would otherwise be reported as
    // a failed pairing.
    if (!setupGoesOn(turn, installer, step)) co_return false;
    if (result.exitCode != 0) throw InstallFailure(step, result.output());
    // Exit code 0 is not taken as proof: the pairing counts once node.json reads back with this
    // relay and a node id.
    nodeId_ = pairedNode();
    if (!nodeId_) throw InstallFailure(step, QStringLiteral("node.json was not written"));
    co_return true;
}

// Returns the node id only when node.json belongs to the relay in use. A missing file, a missing
// id and another relay give nothing; a file that cannot be opened or parsed throws.
std::optional<QString> LocalRuntime::pairedNode() {
    const QString path = accountPath(QStringLiteral("node.json"));
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw LocalFileError(QStringLiteral("Cannot open file"), path);
    // At most 1 MiB (1 << 20 bytes) is read, which bounds the memory a damaged file can take.
    const QByteArray bytes = file.read(1 << 20);
    file.close();
    Json node;
    try {
        node = Json::parse(bytes.toStdString());
    } catch (const std::exception&) {
        throw FormatException(QStringLiteral("node.json is not JSON"));
    }
    if (!node.is_object()) throw TypeError(QStringLiteral("node.json is not an object"));
    auto text = [&node](const char* key) {
        // contains() is asked first because operator[] on a non-const object would insert a
        // missing key, which could then be written back below. A missing or non-text value reads
        // as empty.
        return node.contains(key) && node[key].is_string() ? QString::fromStdString(node[key].get<std::string>())
                                                           : QString();
    };
    const QString base = relayAddress();
    QString relay = text("relayUrl");
    // A pairing stored under the web origin stays valid when the client now uses the API origin:
    // the address is rewritten instead of pairing again.
    if (base == trimSlashes(settings_.apiOrigin) && trimSlashes(relay) == trimSlashes(settings_.webOrigin)) {
        const QString before = path + QStringLiteral(".before-api-domain");
        // The copy is made once and not overwritten, so it keeps the file as it was before the
        // first rewrite. Without a copy the rewrite does not happen.
        if (!QFileInfo::exists(before) && !QFile::copy(path, before))
            throw LocalFileError(QStringLiteral("Cannot copy file"), path);
        node["relayUrl"] = settings_.apiOrigin.toStdString();
        // Written aside and renamed: a crash leaves the old pairing or the new one, never half.
        atomicWriteFile(path,
                        QByteArray::fromStdString(node.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n');
        relay = settings_.apiOrigin;
    }
    if (trimSlashes(relay) == base) {
        const QString id = text("nodeId");
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    // Marks the start step and sets the error, yet returns normally, so a running setup can go on
    // and pair anew.
    fail(QStringLiteral("start"), QStringLiteral("This computer was paired with another Relay: ") + relay);
    return std::nullopt;
}

int LocalRuntime::choosePort() {
    const QString file = accountPath(QStringLiteral("hermes-api-port"));
    std::vector<int> candidates;
    QFile stored(file);
    if (stored.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int port = trimRt(QString::fromUtf8(stored.read(64))).toInt(&ok);
        // The stored port is tried first, so the port stays the same between starts while it is
        // free. The limit leaves room for two more ports: 65533 passes and its group ends at
        // 65535.
        if (ok && port > 0 && port < 65534) candidates.push_back(port);
    }
    // 18642, 18645, … 18738: 33 candidates below the bound.
    for (int p = kFirstPort; p < kPortBound; p += kPortStep) candidates.push_back(p);
    for (int p : candidates) {
        // All three ports must be free. With 18643 taken, the group from 18642 is skipped and the
        // one from 18645 is tried next.
        if (system_->portFree(p) && system_->portFree(p + 1) && system_->portFree(p + 2)) {
            atomicWriteFile(file, QByteArray::number(p));
            return p;
        }
    }
    // Reached when no group is free; runStart() catches it and reports the start as failed.
    throw InstallFailure(QStringLiteral("start"), QStringLiteral("No local Hermes port is available"));
}

// Gives an updated node program one start to prove itself. The first start that finds
// "update-pending" leaves "update-tried" and runs the new program; if both markers are still there
// at a later start, the previous program is put back.
void LocalRuntime::applyUpdateMarkers() {
    const QString bin = accountPath(QStringLiteral("bin"));
    auto in = [this, &bin](const QString& name) { return location_->join(bin, name); };
    if (!QFileInfo::exists(in(QStringLiteral("update-pending")))) return;
    if (!QFileInfo::exists(in(QStringLiteral("update-tried")))) {
        QFile tried(in(QStringLiteral("update-tried")));
        if (!tried.open(QIODevice::WriteOnly))
            throw LocalFileError(QStringLiteral("Cannot create file"), tried.fileName());
        return;
    }
    const QString recycle = in(QStringLiteral("recycle"));
    if (!QDir().mkpath(recycle)) throw LocalFileError(QStringLiteral("Cannot create directory"), recycle);
    // Milliseconds times 1000, used as a suffix so that files recycled at different times do not
    // collide.
    const QString micros = QString::number(clock_->now().toMSecsSinceEpoch() * 1000);
    // Moved first: if this fails, both markers stay and the next start tries the return again.
    moveFile(in(QStringLiteral("vudozor-node.cjs.previous")), in(QStringLiteral("vudozor-node.cjs")));
    // An older rejected marker is moved aside to free its name for the pending one. Once both
    // markers are gone, the next start leaves at the first check.
    if (QFileInfo::exists(in(QStringLiteral("update-rejected"))))
        moveFile(in(QStringLiteral("update-rejected")),
                 location_->join(recycle, QStringLiteral("update-rejected-") + micros));
    moveFile(in(QStringLiteral("update-pending")), in(QStringLiteral("update-rejected")));
    moveFile(in(QStringLiteral("update-tried")), location_->join(recycle, QStringLiteral("update-tried-") + micros));
}

QCoro::Task<void> LocalRuntime::start() {
    // Starting twice, or without folders, account or pairing, does nothing and reports no error.
    if (!system_ || running() || !location_ || !userId_ || !nodeId_) co_return;
    co_await runStart(false);
}

QCoro::Task<void> LocalRuntime::runStart(bool restart) {
    const Turn turn = this->turn();
    // Numbers this start, so that one which wakes after a stop does not reset the phase of a newer
    // start.
    const int start = ++starts_;
    error_.clear();
    phase_ = LocalPhase::starting;
    Q_EMIT changed();
    // After a wait: true when the start is over. It ends quietly when the account changed, and
    // after a stop goes back to idle unless a newer start has begun meanwhile.
    auto overtaken = [this, &turn, start] {
        if (!turn.current()) return true;
        if (!turn.stopped()) return false;
        if (starts_ == start && phase_ == LocalPhase::starting) {
            phase_ = LocalPhase::idle;
            Q_EMIT changed();
        }
        return true;
    };
    try {
        if (!isSafeAccountId(*userId_))
            throw InstallFailure(QStringLiteral("check"), QStringLiteral("Unsupported account id"));
        if (!installer_) {
            // Inside a setup the account was prepared by the setup's own step.
            QPointer<LocalRuntime> self(this);
            std::unique_ptr<RuntimeInstaller> installer =
                makeInstaller([self](const QString& step, const QString& state, const QString& detail) {
                    if (self) self->progress(step, state, detail);
                });
            co_await installer->prepareAccount(accountPath(QStringLiteral("hermes")));
            if (overtaken()) co_return;
        }
        // Must come before the child is launched, since it may exchange the program file the child
        // runs.
        applyUpdateMarkers();
        const int port = choosePort();
        // The child gets a bare pointer to this file. It is declared before the child, so on an
        // early return the child is destroyed first; otherwise both move into members and onExit()
        // closes the log.
        auto log = std::make_unique<QFile>(accountPath(QStringLiteral("logs"), QStringLiteral("desktop-node.log")));
        if (!log->open(QIODevice::WriteOnly | QIODevice::Append))
            throw LocalFileError(QStringLiteral("Cannot open file"), log->fileName());
        OwnedEnvironment extra;
        extra.insertOrAssign(QStringLiteral("VUDOZOR_HOME"), account());
        extra.insertOrAssign(QStringLiteral("VUDOZOR_HERMES_RUNTIME"), location_->tools());
        extra.insertOrAssign(QStringLiteral("UV_CACHE_DIR"), location_->cache());
        extra.insertOrAssign(QStringLiteral("VUDOZOR_HERMES_API_PORT"), QString::number(port));
        extra.insertOrAssign(QStringLiteral("HERMES_GATEWAY_LOCK_DIR"), accountPath(QStringLiteral("gateway-locks")));
        QStringList arguments;
        // Unlike the pairing call, "run" starts the lasting child, whose output lines reach
        // onStatus().
        arguments << accountPath(QStringLiteral("bin"), QStringLiteral("vudozor-node.cjs")) << QStringLiteral("run")
                  << QStringLiteral("--desktop") << QStringLiteral("--hermes-launcher") << location_->launcher();
        std::unique_ptr<OwnedProcess> child =
            co_await OwnedProcess::start(*native_, location_->nodeExecutable(), arguments,
                                         isolatedEnvironment(system_->environment(), extra), account(), log.get());
        // Only one node program runs, and only under supervision: one started for a stopped start,
        // for an account that is gone or beside a child a concurrent start began ends at once.
        if (overtaken() || running()) {
            child->kill();
            co_return;
        }
        // Kept because the owner is moved away. The exit handler passes it on, so onExit() can
        // tell this child from an earlier or later one.
        OwnedProcess* raw = child.get();
        process_ = std::move(child);
        log_ = std::move(log);
        childStartedMs_ = clock_->steadyMs();
        childFromRestart_ = restart;
        // Connected without another wait after the launch, so output and exits delivered later by
        // the event loop find their handlers. The phase stays "starting" until a status line
        // changes it.
        connect(raw, &OwnedProcess::lineReceived, this, [this](const QString& line) { onStatus(line); });
        connect(raw, &OwnedProcess::exited, this, [this, raw](int code) { onExit(raw, code); });
        Q_EMIT changed();
    } catch (...) {
        // An error that arrives after a stop or an account change is dropped, not shown.
        if (overtaken()) co_return;
        std::exception_ptr error = std::current_exception();
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const InstallFailure& failure) {
            text = failure.toString();
        } catch (...) {
            text = errorText(error);
        }
        // Reported under "start" whatever step the failure named, with an install failure's own
        // text where there is one.
        fail(QStringLiteral("start"), text);
    }
}

void LocalRuntime::onStatus(const QString& line) {
    // The child's other output is ignored. The prefix is compared exactly, so a space after the
    // brace would already hide a status line.
    if (!line.startsWith(QLatin1String("{\"desktop\""))) return;
    Json status;
    try {
        status = Json::parse(line.toStdString());
    } catch (const std::exception&) {
        return;
    }
    if (!status.is_object() || !status["desktop"].is_object()) return;
    const Json& desktop = status["desktop"];
    const QString state = desktop.contains("state") && desktop["state"].is_string()
                              ? QString::fromStdString(desktop["state"].get<std::string>())
                              : QString();
    if (state == QLatin1String("online")) {
        phase_ = LocalPhase::online;
        // Releases a waiting setup. A later "online", for instance after "offline", finds ready_
        // done or absent and only changes the phase.
        if (ready_ && !ready_->isDone()) ready_->complete(Done{});
    } else if (state == QLatin1String("offline")) {
        // Does not fail ready_: a setup keeps waiting, since "online" may still follow before its
        // timer ends.
        phase_ = LocalPhase::offline;
    } else if (state == QLatin1String("stopping")) {
        phase_ = LocalPhase::stopping;
    } else if (state == QLatin1String("failed")) {
        const QString detail = desktop.contains("detail") && desktop["detail"].is_string()
                                   ? QString::fromStdString(desktop["detail"].get<std::string>())
                                   : QString();
        // Also ends a waiting setup. The child is not killed here; its exit is handled by
        // onExit().
        fail(QStringLiteral("start"), detail);
        return;
    }
    Q_EMIT changed();
}

void LocalRuntime::onExit(OwnedProcess* child, int code) {
    // The process object goes once this signal has returned; it is not destroyed inside its own signal.
    if (process_.get() == child) {
        // Released first, so running() is false at once and a new start is possible. Deletion is
        // deferred, so the child can still be read further down.
        process_.release()->deleteLater();
        if (log_) {
            log_->close();
            log_.reset();
        }
    } else {
        child->deleteLater();
    }
    const auto requested = std::find(stopRequested_.begin(), stopRequested_.end(), child);
    // Tested before the exit code, so a child that was asked to stop never counts as failed or as
    // wanting a restart, whatever code it ends with.
    if (requested != stopRequested_.end()) {
        stopRequested_.erase(requested);
        phase_ = LocalPhase::idle;
    } else if (code == 75) {
        // A restart request runs at once. A child that a restart started and that asks again
        // within a minute of its start repeats the request: such repeats in a row wait 1, 2, 4,
        // 8 and 16 s, and the sixth gives up, so a child that asks for ever never runs hot.
        const bool quick = clock_->steadyMs() - childStartedMs_ < kQuickRestartMs;
        // A child from an ordinary start, or one that ran long enough, sets the count back to 0
        // and is restarted without a wait.
        quickRestarts_ = quick && childFromRestart_ ? quickRestarts_ + 1 : 0;
        if (quickRestarts_ > kQuickRestartLimit) {
            // Cleared so that a later start by the user begins with a fresh count.
            quickRestarts_ = 0;
            fail(QStringLiteral("start"), QStringLiteral("exit 75"));
            return;
        }
        // Count 1 gives 1000 << 0 = 1000 ms and count 5 gives 1000 << 4 = 16000 ms. Zero is
        // handled apart because the shift would be negative.
        const int64_t waitMs = quickRestarts_ == 0 ? 0 : int64_t(1000) << (quickRestarts_ - 1);
        // Remembered so that a stop during the wait, which raises the counter, calls the restart
        // off.
        const int generation = generation_;
        detach(this, "local runtime restart", [this, waitMs, generation] { return restartAfter(waitMs, generation); });
        // Leaves ready_ open, so a setup waiting for "online" keeps waiting across the restart.
        return;
    } else if (code != 0) {
        QString last;
        // The newest line that is not blank serves as the message; without one the text is the
        // code, such as "exit 3".
        const QStringList& recent = child->recent();
        for (auto it = recent.rbegin(); it != recent.rend(); ++it)
            if (!trimRt(*it).isEmpty()) {
                last = *it;
                break;
            }
        fail(QStringLiteral("start"), last.isEmpty() ? QStringLiteral("exit %1").arg(code) : last);
        return;
    } else {
        phase_ = LocalPhase::idle;
    }
    // Reached after a requested stop or exit code 0. A setup still waiting would otherwise sit
    // there until its timer ends.
    if (ready_ && !ready_->isDone()) ready_->fail(InstallFailure(QStringLiteral("start"), error_));
    Q_EMIT changed();
}

QCoro::Task<void> LocalRuntime::restartAfter(int64_t waitMs, int generation) {
    QPointer<LocalRuntime> self(this);
    if (waitMs > 0) co_await clock_->sleep(waitMs);
    // Any stop or account switch since the exit has raised the counter, and the runtime itself may
    // be gone after the sleep.
    if (!self || generation_ != generation || stopping_) co_return;
    // The conditions of start() are tested again because they may have changed during the wait.
    // Passing true below lets onExit() count a quick repeat.
    if (!system_ || running() || !location_ || !userId_ || !nodeId_) co_return;
    co_await runStart(true);
}

QCoro::Task<void> LocalRuntime::stop() {
    QPointer<LocalRuntime> self(this);
    // Raised even when no child runs, because a delayed restart or a setup may be waiting and must
    // end too.
    ++generation_;
    cancelInstallers();
    if (!process_ || !process_->running()) co_return;
    OwnedProcess* child = process_.get();
    // onExit() schedules the child for deletion while this coroutine waits, so the plain pointer
    // cannot be used after a wait.
    QPointer<OwnedProcess> guard(child);
    stopping_ = true;
    phase_ = LocalPhase::stopping;
    // Noted before the child is asked, so that even an immediate exit is recognised as requested.
    stopRequested_.push_back(child);
    Q_EMIT changed();
    OneShot<bool> ended(this);
    // Two outcomes are needed: "ended" is settled by the exit or by the grace timer, and once the
    // timer has settled it, only "killed" can still report the real exit.
    OneShot<bool> killed(this);
    // Connected before the request goes out, so a fast exit is not missed.
    connect(child, &OwnedProcess::exited, this, [ended, killed](int) mutable {
        ended.complete(true);
        killed.complete(true);
    });
    auto timer = clock_->createTimer(true, [ended]() mutable { ended.complete(false); });
    timer->start(kStopGraceMs);
    try {
        child->write();
    } catch (...) {
        // A child whose input is gone is killed below, when the grace ends.
        logDetachedFailure("local runtime stop request", std::current_exception());
    }
    const bool exited = co_await ended;
    if (!self) co_return;
    timer->stop();
    if (!exited && guard && guard->running()) {
        guard->kill();
        // Waits for the real exit, so a caller such as switchTo() does not start a new child
        // beside the old one.
        co_await killed;
        if (!self) co_return;
    }
    stopping_ = false;
    phase_ = LocalPhase::idle;
    Q_EMIT changed();
}

// Cancels only the setup's installer and, through its cancellation, a pairing child; the setup
// notices at its next check. Before the installer exists this does nothing.
void LocalRuntime::cancelSetup() {
    if (installer_) installer_->cancel();
}

// Runs the launcher's own permission command and waits for it. The answer is the command's output
// on failure and empty on success; it is also empty when folders or a usable account are missing,
// so empty does not prove that the command ran.
QCoro::Task<QString> LocalRuntime::grantDesktopControl() {
    if (!system_ || !location_ || !userId_ || !isSafeAccountId(*userId_)) co_return QString();
    OwnedEnvironment extra;
    extra.insertOrAssign(QStringLiteral("HERMES_HOME"), accountPath(QStringLiteral("hermes")));
    extra.insertOrAssign(QStringLiteral("HERMES_RUNTIME_DIR"), location_->tools());
    QStringList arguments;
    arguments << QStringLiteral("computer-use") << QStringLiteral("permissions") << QStringLiteral("grant");
    const OwnedResult result = co_await commands().run(location_->launcher(), arguments,
                                                       isolatedEnvironment(system_->environment(), extra), account());
    co_return result.exitCode == 0 ? QString() : result.output();
}

} // namespace vudozor
