/*
 * Gives a simulated computer canned but stateful answers for shared memory, voice, pets and the
 * subscription. The constructor seeds the sample data and registers one handler per request name,
 * then scripts four slash commands that point to pages. Handlers read and change the members, so a
 * later request sees what an earlier one did. Work that should look slow answers "running" at once
 * and registers its later states as an operation under the same id. Pet pictures are drawn and
 * encoded as PNG here, so no image files are needed.
 */
#include "tools/fake_service/automation_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

#include <QtEndian>

#include <array>
#include <cmath>

namespace vudozor::fake {

namespace {

// A value that is not a string gives an empty QString, so handlers can compare or trim the result
// without checking its type first.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Leaves the handler by exception, so nothing after a call to it runs; checks that use it belong
// before the first change of state.
[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

quint32 crc32(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            // Each table entry is one byte's value pushed through eight steps of the bit-reversed
            // CRC-32 polynomial that PNG uses. The table is built once, on first use.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : bytes) c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length counts the data alone, while the checksum covers the type and the data. type must
// have four characters. IEND, with no data, becomes length 0, the four letters and the checksum AE
// 42 60 82.
void chunk(QByteArray& png, const char* type, const QByteArray& data) {
    putU32(png, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    png += body;
    putU32(png, crc32(body));
}

Json op(const QString& id, const char* status, const char* detail, Json results = Json::array()) {
    return Json{{"status", status}, {"operationId", id.toStdString()}, {"detail", detail}, {"results", std::move(results)}};
}

} // namespace

// Draws a round face with two ears and two eyes, side pixels square, on a transparent ground.
// color is 0xRRGGBB, and alpha is added here.
QByteArray AutomationNode::figurePng(int side, unsigned color) {
    // Raw RGBA rows, each led by filter byte 0, kept in stored (uncompressed) deflate blocks.
    QByteArray raw;
    const double r = side * 0.42;
    // The centre lies between pixels when side is even, which keeps the face symmetric: for side
    // 48 it is 23.5, and r is 20.16.
    const double c = (side - 1) / 2.0;
    for (int y = 0; y < side; ++y) {
        raw += char(0);
        for (int x = 0; x < side; ++x) {
            const double dx = x - c;
            const double dy = y - c;
            const bool body = dx * dx + dy * dy <= r * r;
            // Taking the absolute value of dx first mirrors the shape, so one test covers both
            // ears. For side 48 they fill columns 7 to 16 and 31 to 40 in rows 0 to 14.
            const bool ear = y < side * 0.3 && std::abs(std::abs(dx) - side * 0.25) < side * 0.1;
            const bool eye = std::abs(dy + side * 0.05) < side * 0.06 && std::abs(std::abs(dx) - side * 0.15) < side * 0.06;
            if (eye && body) {
                raw += QByteArray("\x20\x20\x20\xFF", 4);
            } else if (body || ear) {
                raw += char((color >> 16) & 0xFF);
                raw += char((color >> 8) & 0xFF);
                raw += char(color & 0xFF);
                raw += char(0xFF);
            } else {
                raw += QByteArray(4, '\0');
            }
        }
    }
    QByteArray zlib("\x78\x01", 2);
    // A stored block holds at most 65535 bytes, since its length field has 16 bits. Side 48 gives
    // 48 * 193 = 9264 bytes and one block; side 128 would give 65664 bytes, split into 65535 and
    // 129. The at == 0 case still writes a final block when there is no data.
    for (qsizetype at = 0; at < raw.size() || at == 0;) {
        const qsizetype n = std::min<qsizetype>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        zlib += char(last ? 1 : 0);
        // The length goes low byte first, followed by its complement, which decoders check. 9264
        // is 0x2430, so the four bytes are 30 24 CF DB.
        zlib += char(n & 0xFF);
        zlib += char((n >> 8) & 0xFF);
        zlib += char(~n & 0xFF);
        zlib += char((~n >> 8) & 0xFF);
        zlib += raw.mid(at, n);
        at += n;
        if (last) break;
    }
    // The zlib stream ends with the Adler-32 of the uncompressed bytes, not of the blocks. Its
    // sums start at 1 and 0, and unlike the block lengths it is written high byte first.
    quint32 a = 1;
    quint32 b = 0;
    for (char byte : raw) {
        a = (a + quint8(byte)) % 65521;
        b = (b + a) % 65521;
    }
    putU32(zlib, (b << 16) | a);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putU32(header, quint32(side));
    putU32(header, quint32(side));
    // These bytes declare 8 bits per channel and RGBA, so they must agree with the four bytes per
    // pixel written above.
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", QByteArray());
    return png;
}

// As a QObject child this is deleted along with node. The handlers capture this, so they must not
// be called once it is gone.
AutomationNode::AutomationNode(DeliveryNode& node, const QString& botId) : QObject(&node), delivery_(node) {
    shared_ = Json::parse(R"({
        "content": "Prefers short answers.\n§\nWorks in Berlin, UTC+1.",
        "revision": 7,
        "imports": [
            {"id": "imp-1", "name": "Calendar habits", "botId": "bot-demo", "content": "Keeps Friday afternoons free.", "reviewed": false},
            {"id": "imp-2", "name": "Language", "botId": "bot-research", "content": "Reads German and English.", "reviewed": false},
            {"id": "imp-0", "name": "Coffee", "botId": "bot-demo", "content": "Drinks coffee black.", "reviewed": true}
        ],
        "conflicts": [
            {"id": "con-1", "name": "Time zone", "botId": "bot-research", "base": "Works in Berlin.", "current": "Works in Berlin, UTC+1.", "incoming": "Works in Lisbon this month.", "resolved": false}
        ]
    })");
    pets_ = Json::parse(R"([
        {"slug": "pixel-cat", "displayName": "Pixel cat", "installed": true, "spritesheetUrl": "https://pets.example/pixel-cat.png"},
        {"slug": "sprout", "displayName": "Sprout", "installed": false}
    ])");
    activePet_ = QStringLiteral("pixel-cat");

    SimulatedNode& sim = delivery_.simulated();
    sim.respond(QStringLiteral("memory.user.get"), [this](const Json&) { return memoryAnswer(); });
    sim.respond(QStringLiteral("memory.user.save"), [this](const Json& p) { return saveMemory(p); });

    sim.respond(QStringLiteral("voice.status"), [](const Json&) {
        return Json{{"phrase", "Hey Demo"}, {"provider", "openWakeWord"}, {"hint", "Wake word model loaded"},
                    {"available", true}};
    });
    sim.respond(QStringLiteral("voice.start"), [this](const Json&) {
        // Ids count up from listener-1 and are not reused after a stop. The stored 0 is the number
        // of feeds since the last detection.
        const QString id = QStringLiteral("listener-%1").arg(++listeners_);
        feeds_[id] = 0;
        return Json{{"started", true}, {"listenerId", id.toStdString()}};
    });
    sim.respond(QStringLiteral("voice.feed"), [this](const Json& p) { return feed(p); });
    sim.respond(QStringLiteral("voice.stop"), [this](const Json& p) {
        // Stopping an unknown or already stopped listener gives the same empty answer as a real
        // stop.
        feeds_.erase(text(p, "listenerId"));
        return Json::object();
    });
    sim.respond(QStringLiteral("voice.transcribe"), [this](const Json& p) { return transcribe(p); });

    sim.respond(QStringLiteral("pets.list"), [this](const Json&) { return petList(); });
    sim.respond(QStringLiteral("pets.thumbnail"), [](const Json& p) {
        // Any slug other than sprout gets the second colour, so pets hatched later have a
        // thumbnail too.
        const unsigned color = text(p, "slug") == QLatin1String("sprout") ? 0x18AC7Du : 0xE25C4Bu;
        return Json{{"dataUri", ("data:image/png;base64," + figurePng(48, color).toBase64()).toStdString()}};
    });
    sim.respond(QStringLiteral("pets.manage"), [this](const Json& p) { return managePets(p); });

    sim.respond(QStringLiteral("subscription.get"), [](const Json&) {
        return Json::parse(R"({
            "logged_in": true,
            "org_name": "Demo Labs",
            "current": {"name": "Plus", "renews_display": "Renews on the 1st of next month"},
            "tiers": [
                {"name": "Free", "dollars_per_month_display": "$0", "is_current": false},
                {"name": "Plus", "dollars_per_month_display": "$20", "is_current": true},
                {"name": "Pro", "dollars_per_month_display": "$200", "is_current": false}
            ],
            "portal_url": "https://portal.nousresearch.example/subscription"
        })");
    });

    const std::string bot = botId.toStdString();
    // Wraps a page name in the shape of a finished command: one result that carries the bot's id
    // and the page under "native".
    auto page = [&](const char* name, const char* detail) {
        return Json{{"status", "done"},
                    {"detail", detail},
                    {"results", Json::array({Json{{"botId", bot}, {"native", Json{{"page", name}}}}})}};
    };
    delivery_.scriptCommand(QStringLiteral("/voice"), {page("voice", "Opening the voice page")});
    delivery_.scriptCommand(QStringLiteral("/pets"), {page("pets", "Opening the pets")});
    delivery_.scriptCommand(QStringLiteral("/hatch"), {page("hatch", "Opening the hatchery")});
    delivery_.scriptCommand(QStringLiteral("/subscription"), {page("subscription", "Opening the subscription")});
}

Json AutomationNode::memoryAnswer() const {
    return Json{{"shared", shared_}, {"limit", 1375}, {"connected", true}};
}

Json AutomationNode::saveMemory(const Json& params) {
    // The caller must send back the revision it last read. Starting from 7, a save with 7 stores
    // 8, and a second save that still says 7 is refused with "conflict". Both checks come before
    // the first write, so a refused save leaves the memory as it was.
    if (field(params, "revision") != field(shared_, "revision"))
        refuse(QStringLiteral("The memory changed on this computer; refresh and save again"), "conflict");
    const Json& content = field(params, "content");
    if (!content.is_string()) refuse(QStringLiteral("content must be text"), "bad_request");
    shared_["content"] = content;
    shared_["revision"] = field(shared_, "revision").get<int64_t>() + 1;
    // Sets the flag on entries whose id the caller listed and never clears one. A missing or
    // non-array list changes nothing, and ids that match no entry are ignored.
    const auto mark = [&](const char* list, const char* ids, const char* flag) {
        const Json& chosen = field(params, ids);
        if (!chosen.is_array()) return;
        for (Json& item : shared_[list])
            for (const Json& id : chosen)
                if (field(item, "id") == id) item[flag] = true;
    };
    mark("imports", "reviewedImports", "reviewed");
    mark("conflicts", "reviewedConflicts", "resolved");
    // The full answer carries the new revision, which the caller needs for its next save.
    return memoryAnswer();
}

Json AutomationNode::feed(const Json& params) {
    const QString id = text(params, "listenerId");
    const auto it = feeds_.find(id);
    if (it == feeds_.end()) return Json{{"fed", false}, {"reason", "No such listener"}};
    // This check comes before the counter, so a malformed feed does not bring the detection
    // closer. The samples themselves are not decoded.
    if (!field(params, "pcm").is_string()) return Json{{"fed", false}, {"reason", "pcm must be Base64 text"}};
    // Detection depends on the number of feeds alone, and the reset makes it repeat: with a limit
    // of 3 it would come on feeds 3, 6 and 9.
    if (++it->second >= feedsUntilDetected) {
        it->second = 0;
        return Json{{"fed", true}, {"detected", Json{{"phrase", "Hey Demo"}, {"score", 0.93}}}};
    }
    return Json{{"fed", true}, {"detected", nullptr}};
}

Json AutomationNode::transcribe(const Json& params) {
    const QString audio = text(params, "audio");
    if (!audio.startsWith(QLatin1String("data:audio/wav;base64,")))
        refuse(QStringLiteral("audio must be a WAV data URI"), "bad_request");
    const QString id = QStringLiteral("op-voice-%1").arg(++operations_);
    const Json done = op(id, "done", "Transcribed 3.2 s",
                         Json::array({Json{{"native", Json{{"transcript", "Please summarise today's notes."}}}}}));
    // The later states are registered before the first answer is returned, so the id is already
    // known when the caller asks about it. The audio is not examined beyond its prefix, and the
    // transcript is fixed.
    delivery_.simulated().addOperation(id, {op(id, "running", "Transcribing"), done});
    return op(id, "running", "Uploading audio");
}

Json AutomationNode::petList() const {
    // Pets count as enabled exactly while one is active, so there is no separate switch to keep in
    // step; disabling clears the active slug.
    Json out{{"pets", pets_}, {"enabled", !activePet_.isEmpty()}};
    out["active"] = activePet_.toStdString();
    out["generation"] = Json{{"available", true},
                             {"providers", Json::array({Json{{"id", "nimbus-image"}, {"name", "Nimbus"},
                                                             {"label", "Nimbus Images"}},
                                                        Json{{"id", "orbit-draw"}, {"name", "Orbit Draw"}}})}};
    return out;
}

Json AutomationNode::managePets(const Json& params) {
    const QString action = text(params, "action");
    // The number is taken before the action is looked at, so failed and unknown actions use one up
    // too. The counter is shared with transcribe: after op-voice-1 the next pet action is
    // op-pets-2.
    const QString id = QStringLiteral("op-pets-%1").arg(++operations_);
    if (action == QLatin1String("select")) {
        activePet_ = text(params, "slug");
        return op(id, "done", "Selected");
    }
    if (action == QLatin1String("disable")) {
        activePet_.clear();
        return op(id, "done", "Disabled");
    }
    if (action == QLatin1String("generate")) {
        // A prompt of spaces alone counts as empty and fails at once, without registering an
        // operation.
        if (text(params, "prompt").trimmed().isEmpty()) return op(id, "failed", "Describe the pet first");
        Json drafts = Json::array();
        const unsigned colors[] = {0x7A5AF8u, 0xDFA100u};
        for (int i = 0; i < 2; ++i)
            drafts.push_back(Json{{"index", i + 1},
                                  {"dataUri", ("data:image/png;base64," + figurePng(64, colors[i]).toBase64()).toStdString()}});
        // The token is built from the operation id, so each generate request has its own. Drafts
        // are numbered from 1.
        const Json native{{"token", ("draft-" + id).toStdString()}, {"drafts", drafts}};
        delivery_.simulated().addOperation(
            id, {op(id, "running", "Drawing draft 2 of 2"), op(id, "done", "2 drafts", Json::array({Json{{"native", native}}}))});
        return op(id, "running", "Drawing draft 1 of 2");
    }
    if (action == QLatin1String("hatch")) {
        const QString name = text(params, "name").trimmed();
        // The operation number keeps slugs of hatched pets apart even when their names are equal.
        const QString slug = QStringLiteral("hatched-%1").arg(operations_);
        pets_.push_back(Json{{"slug", slug.toStdString()},
                             {"displayName", (name.isEmpty() ? QStringLiteral("New pet") : name).toStdString()},
                             {"installed", true}});
        // The pet joins the list and becomes active right away, so pets.list shows it even before
        // the operation is reported as done.
        activePet_ = slug;
        delivery_.simulated().addOperation(id, {op(id, "done", "Hatched")});
        return op(id, "running", "Hatching");
    }
    return op(id, "failed", "Unknown action");
}

} // namespace vudozor::fake
