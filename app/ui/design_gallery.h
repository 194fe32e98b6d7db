#pragma once

#include "app/ui/motion_context.h"
#include "app/ui/tone.h"
#include "app/ui/translate.h"

#include <QWidget>
#include <functional>

namespace vudozor {

// Every part of the design system on one scrolling page, for screenshots and for checking the
// kit by eye. Reached only from the gallery tool and tests, never from the product's pages. Its
// views animate on the clock and look the caller hands in.
class DesignGallery : public QWidget {
    Q_OBJECT
public:
    DesignGallery(MotionContext motion, Translate tr, QWidget* parent = nullptr);

    // Demo actions that open the navigator's routes from a view inside the gallery.
    static void openDemoSheet(MotionContext motion, QWidget* context, const Translate& tr, bool form);
    static void pushDemoPage(MotionContext motion, QWidget* context, const Translate& tr);
    static void popInDemoPage(MotionContext motion, QWidget* context, const Translate& tr);

private:
    Translate tr_;
};

// One column of the kit, and a page holding it under one theme (the gallery shows both).
QWidget* makeKitColumn(MotionContext motion, const Translate& tr);
QWidget* makeKitPage(MotionContext motion, const Translate& tr, Brightness brightness);

} // namespace vudozor
