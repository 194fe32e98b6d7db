#pragma once

// What a program that drives the editors outside the application needs (the Word open driver, the
// editor benchmarks): the host services a loaded editor uses, and a coroutine run to its end on a
// local event loop.

#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_engine/base/engine_environment.h"

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>

namespace office_open_driver {

struct EditorServices {
    kivo::SystemEngineEnvironment environment;
    kivo::OfficeTextInput textInput;
    kivo::OfficeIsolateOpen opener;
    kivo::OfficeHostFonts fonts;
    kivo::PaintRunText runs{[this](const QString& family) { return fonts.drawingFamily(family); }};
};

// Runs the task to its end, the event loop spinning meanwhile; rethrows its failure.
template <typename T>
void runToEnd(QCoro::Task<T> task) {
    bool done = false;
    std::exception_ptr error;
    QEventLoop loop;
    [](QCoro::Task<T> t, bool& d, std::exception_ptr& e, QEventLoop& l) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), done, error, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

} // namespace office_open_driver
