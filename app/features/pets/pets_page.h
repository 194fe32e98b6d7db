#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QImage>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace vudozor {

class AsyncPane;
class PetsController;

// The thumbnails of one load of the pets gallery, kept across the page's rebuilds.
class PetThumbnails : public QObject {
    Q_OBJECT
public:
    std::map<QString, std::optional<QImage>> images;
    std::set<QString> asked;

Q_SIGNALS:
    void arrived(const QString& slug);
};

// A bot's pet gallery: the native catalog with thumbnails, the enabled pet, selecting another
// one and hatching a new pet from a description through an image provider. Opened by "/pets",
// or by "/hatch" with the description (the hatching panel then open). Every call goes to the node
// selected when the page opened.
class PetsPage : public QWidget {
    Q_OBJECT
public:
    // `prompt`: the command text of "/hatch" (possibly empty); none for "/pets".
    PetsPage(ModelPageServices services, QString botId, std::optional<QString> prompt = std::nullopt,
             QWidget* parent = nullptr);

    PetsController* controller() const { return controller_; }
    AsyncPane* pane() const { return pane_; }
    bool hatchPanelOpen() const { return hatchOpen_; }

    // The image of a data URI (the Base64 after its last comma); none when it does not decode.
    static std::optional<QImage> imageOf(const QString& dataUri);

private:
    void makePane();
    QWidget* build(const Json& list);

    ModelPageServices services_;
    PetsController* controller_;
    QVBoxLayout* paneSlot_;
    AsyncPane* pane_ = nullptr;
    int paneKey_ = -1;
    std::optional<Json> list_;
    std::shared_ptr<PetThumbnails> thumbnails_;
    bool hatchOpen_;
};

} // namespace vudozor
