#pragma once

#include "app/ui/tone.h"

#include <QWidget>
#include <functional>

namespace vudozor {

// Picks the Chinese or the English half of a text pair (the client's `tr`).
using Translate = std::function<QString(const QString& zh, const QString& en)>;

// Every part of the design system on one scrolling page, for screenshots and for checking the
// kit by eye. Reached only from the gallery tool and tests, never from the product's pages.
class DesignGallery : public QWidget {
    Q_OBJECT
public:
    explicit DesignGallery(Translate tr, QWidget* parent = nullptr);

    // Demo actions that open the navigator's routes from a view inside the gallery.
    static void openDemoSheet(QWidget* context, const Translate& tr, bool form);
    static void pushDemoPage(QWidget* context, const Translate& tr);
    static void popInDemoPage(QWidget* context, const Translate& tr);

private:
    Translate tr_;
};

// One column of the kit, and a page holding it under one theme (the gallery shows both).
QWidget* makeKitColumn(const Translate& tr);
QWidget* makeKitPage(const Translate& tr, Brightness brightness);

} // namespace vudozor
