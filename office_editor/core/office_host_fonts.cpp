#include "office_editor/core/office_host_fonts.h"

#include "office_engine/base/engine_exception.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

// Resources of a static library are linked only when something asks for them by name.
static void initEditorFontResources() {
    Q_INIT_RESOURCE(office_editor_fonts);
}

namespace kivo {

namespace {

QCoro::Task<QByteArray> loadResource(QString name) {
    QFile file(QString::fromLatin1(OfficeHostFonts::kAssetFolder) + name);
    if (!file.open(QIODevice::ReadOnly)) throw StateError("Unable to load asset: " + name.toStdString());
    co_return file.readAll();
}

} // namespace

const std::vector<OfficeHostFonts::Group>& OfficeHostFonts::groups() {
    static const std::vector<Group> table = {
        {u"Liberation Sans"_qs,
         {u"LiberationSans-Regular.ttf"_qs, u"LiberationSans-Bold.ttf"_qs, u"LiberationSans-Italic.ttf"_qs,
          u"LiberationSans-BoldItalic.ttf"_qs},
         {u"Liberation Sans"_qs, u"Helvetica"_qs, u"Arial"_qs, u"Calibri"_qs, u"Carlito"_qs, u"Roboto"_qs,
          u"SansSerif"_qs}},
        {u"Liberation Serif"_qs,
         {u"LiberationSerif-Regular.ttf"_qs, u"LiberationSerif-Bold.ttf"_qs, u"LiberationSerif-Italic.ttf"_qs,
          u"LiberationSerif-BoldItalic.ttf"_qs},
         {u"Liberation Serif"_qs, u"Times New Roman"_qs, u"Times"_qs, u"Times-Roman"_qs, u"Georgia"_qs, u"Serif"_qs}},
        {u"Liberation Mono"_qs,
         {u"LiberationMono-Regular.ttf"_qs, u"LiberationMono-Bold.ttf"_qs, u"LiberationMono-Italic.ttf"_qs,
          u"LiberationMono-BoldItalic.ttf"_qs},
         {u"Liberation Mono"_qs, u"Courier New"_qs, u"Courier"_qs, u"Monospace"_qs}},
        {u"Noto Naskh Arabic"_qs,
         {u"NotoNaskhArabic-Regular.ttf"_qs, u"NotoNaskhArabic-Bold.ttf"_qs},
         {u"Noto Naskh Arabic"_qs, u"NotoNaskhArabic"_qs}},
    };
    return table;
}

OfficeHostFonts::OfficeHostFonts(LoadAsset loadAsset) : loadAsset_(std::move(loadAsset)) {
    if (!loadAsset_) {
        initEditorFontResources();
        loadAsset_ = loadResource;
    }
}

OfficeHostFonts::~OfficeHostFonts() {
    *alive_ = false;
    // The font data registered here goes with its owner (while there is a font database left).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (int id : fontIds_) QFontDatabase::removeApplicationFont(id);
}

QCoro::Task<void> OfficeHostFonts::ensureRegistered() {
    if (done_) co_return;
    std::shared_ptr<Signal> shot = pending_;
    if (!shot) {
        shot = pending_ = std::make_shared<Signal>();
        ++attempts_;
        registerAll(shot, alive_);
    }
    co_await *shot;
}

QCoro::Task<void> OfficeHostFonts::registerAll(std::shared_ptr<Signal> shot, std::shared_ptr<bool> alive) {
    try {
        // Every file first, one after the other, so a missing one registers nothing.
        std::vector<std::pair<const Group*, QByteArray>> faces;
        for (const Group& group : groups()) {
            for (const QString& file : group.files) {
                // One file a turn of the event loop: the window stays responsive, and callers
                // arriving meanwhile join this attempt.
                co_await yieldToEventLoop();
                if (!*alive) throw StateError("The host fonts were disposed during registration");
                LoadAsset load = loadAsset_;
                QByteArray bytes = co_await load(file);
                if (!*alive) throw StateError("The host fonts were disposed during registration");
                faces.emplace_back(&group, std::move(bytes));
            }
        }
        std::vector<int> ids;
        auto rollBack = [&ids] {
            for (int id : ids) QFontDatabase::removeApplicationFont(id);
        };
        for (const auto& [group, bytes] : faces) {
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            if (id < 0 ||
                !QFontDatabase::applicationFontFamilies(id).contains(group->registeredFamily, Qt::CaseInsensitive)) {
                if (id >= 0) QFontDatabase::removeApplicationFont(id);
                rollBack();
                throw StateError("The font files of " + group->registeredFamily.toStdString() +
                                 " could not be registered");
            }
            ids.push_back(id);
        }
        fontIds_ = std::move(ids);
        // Each file added emptied Qt's table of the host's families, which the first font asked
        // for then rebuilds (every installed font listed, each file here read again): rebuilt
        // here, that is paid by registering, once, and not by the first document laid out.
        (void)QFontDatabase::families();
        done_ = true;
        pending_.reset();
        shot->complete(Done{});
    } catch (...) {
        if (*alive) pending_.reset();
        shot->fail(std::current_exception());
    }
}

QString OfficeHostFonts::drawingFamily(const QString& family) const {
    if (!done_) return family;
    const QString name = family.trimmed();
    for (const Group& group : groups())
        for (const QString& alias : group.familyNames)
            if (alias.compare(name, Qt::CaseInsensitive) == 0) return group.registeredFamily;
    return family;
}

QFont OfficeHostFonts::font(const QString& family, double pointSize) const {
    QFont result(drawingFamily(family));
    if (pointSize > 0) result.setPointSizeF(pointSize);
    return result;
}

} // namespace kivo
