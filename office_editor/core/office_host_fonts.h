#pragma once

#include "qt_async/one_shot.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// The fonts the editors draw documents with: fourteen bundled files (the Liberation families and
// Noto Naskh Arabic) registered with Qt's font database once per process (the composition root
// owns the one instance; destroying it removes what it registered), and the names documents
// use for them (Arial, Calibri, Times New Roman, Courier New …). Qt registers a file under the
// family written inside it and substitutes only families the host lacks, so a document family is
// mapped to the bundled family before a QFont is made: the bundled files win even where the host
// has a font of that name.
class OfficeHostFonts {
public:
    // Loads one asset file's bytes by file name; throws when it is missing.
    using LoadAsset = std::function<QCoro::Task<QByteArray>(QString name)>;

    static constexpr const char* kAssetFolder = ":/packages/kivo_office_editor/fonts/";

    struct Group {
        QString registeredFamily;         // the family inside the files
        std::vector<QString> files;       // regular, bold, italic, bold italic
        std::vector<QString> familyNames; // the names documents use, first the family itself
    };
    static const std::vector<Group>& groups();

    // Without a loader the files come from the editor library's resources.
    explicit OfficeHostFonts(LoadAsset loadAsset = {});
    ~OfficeHostFonts();
    OfficeHostFonts(const OfficeHostFonts&) = delete;
    OfficeHostFonts& operator=(const OfficeHostFonts&) = delete;

    // Registers the fonts unless done. Every call during one attempt shares it and its outcome; a
    // failed attempt registers nothing and the next call starts anew.
    QCoro::Task<void> ensureRegistered();
    bool registered() const { return done_; }
    // How many attempts have started (for tests of the sharing).
    int attempts() const { return attempts_; }

    // The family to build a QFont with for a document or UI family: the bundled one for the names
    // above (case-insensitive) once registered, else the family as given.
    QString drawingFamily(const QString& family) const;
    QFont font(const QString& family, double pointSize) const;

private:
    QCoro::Task<void> registerAll(std::shared_ptr<Signal> shot, std::shared_ptr<bool> alive);

    LoadAsset loadAsset_;
    bool done_ = false;
    std::shared_ptr<Signal> pending_;
    std::vector<int> fontIds_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int attempts_ = 0;
};

} // namespace kivo
