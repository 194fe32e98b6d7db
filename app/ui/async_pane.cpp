/*
 * Runs a page's asynchronous load and decides which of three views its state calls for. reload()
 * starts a numbered load, run() awaits it and finish() records the outcome; both ends call
 * build(), which chooses the view, and show() puts it on screen. The last good data is kept apart
 * from the current load, so a refresh need not blank the page. A change of the surrounding scope's
 * counter leads back to reload().
 */
#include "app/ui/async_pane.h"

#include "app/data/errors.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/loading_view.h"
#include "app/ui/content_refresh_scope.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vudozor {

AsyncPane::AsyncPane(std::optional<Json> initial, Loader loader, Builder builder, QWidget* parent)
    : QWidget(parent),
      loader_(std::move(loader)),
      builder_(std::move(builder)),
      confirmed_(std::move(initial)),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Recording the counter before the first load keeps that first reading from counting as a
    // change and starting a second load.
    readRevision();
    reload();
}

AsyncPane::~AsyncPane() = default;

// Static, with its arguments by value, so that the coroutine owns the loader and never touches a
// destroyed pane. An exception is stored because it is handed on as data to finish().
QCoro::Task<void> AsyncPane::run(QPointer<AsyncPane> self, Loader loader, uint64_t generation) {
    std::optional<Json> data;
    std::exception_ptr error;
    try {
        data = co_await loader();
    } catch (...) {
        error = std::current_exception();
    }
    // The pane may be gone, and this load replaced, by now.
    if (self) self->finish(generation, std::move(data), error);
}

void AsyncPane::reload() {
    current_ = Load{++generation_, true, std::nullopt, nullptr};
    ++loads_;
    // The running state is drawn before the load starts, so a loader that finishes at once has its
    // result drawn last.
    build();
    run(QPointer<AsyncPane>(this), loader_, current_.generation);
}

void AsyncPane::finish(uint64_t generation, std::optional<Json> data, std::exception_ptr error) {
    // If load 1 is still running when reload() starts load 2, the result of 1 arrives with an old
    // number and is dropped, whichever ends first.
    if (generation != current_.generation) return;
    current_.running = false;
    current_.data = std::move(data);
    current_.error = error;
    if (current_.error) current_.data.reset();
    build();
}

void AsyncPane::build() {
    if (current_.data) {
        confirmed_ = current_.data;
        confirmedShown_ = false;
    }
    // A running load has no error yet, so it keeps the old content too. Any error that is not a
    // transient connection error hides the content, though `confirmed_` stays for the next reload.
    const bool keepConfirmed = confirmed_ && (!current_.error || isTransientConnectionError(current_.error));
    if (keepConfirmed) {
        // The builder runs for new data, and also when coming back from another view; otherwise
        // the content on screen is left alone.
        if (!confirmedShown_ || view_ != View::content || !content_) {
            QWidget* built = builder_(content_, *confirmed_, [self = QPointer<AsyncPane>(this)] {
                if (self) self->reload();
            });
            if (built != content_ && content_) {
                // Forgetting the old view here stops show() from handling a widget already set to
                // be deleted.
                if (shown_ == content_) shown_ = nullptr;
                layout_->removeWidget(content_);
                content_->deleteLater();
            }
            content_ = built;
            confirmedShown_ = true;
        }
        show(View::content, content_);
        return;
    }
    if (current_.running) {
        show(View::loading, makeLoadingView());
        return;
    }
    // A failure with nothing (or nothing valid) to show.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto* notice = new ErrorNotice(errorText(current_.error));
    column->addWidget(notice);
    auto* retry =
        new IconAction(Icon::named("refresh"), QStringLiteral("重试 / Retry"), [self = QPointer<AsyncPane>(this)] {
            if (self) self->reload();
        });
    retry->setObjectName(QStringLiteral("async-pane-retry"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    show(View::error, box);
}

void AsyncPane::show(View view, QWidget* widget) {
    view_ = view;
    if (shown_ == widget) return;
    if (shown_) {
        layout_->removeWidget(shown_);
        // Content is hidden, not deleted, so the builder can get it back with its state. Other
        // views are deleted later, since the retry button's own handler may still be running when
        // its box is replaced.
        if (shown_ == content_)
            shown_->hide();
        else
            shown_->deleteLater();
    }
    shown_ = widget;
    if (widget->parentWidget() != this) widget->setParent(this);
    layout_->addWidget(widget);
    widget->show();
}

void AsyncPane::readRevision() {
    ContentRefreshScope* scope = ContentRefreshScope::find(this);
    if (scope != scope_) {
        if (scope_) disconnect(scope_, nullptr, this, nullptr);
        scope_ = scope;
        if (scope) connect(scope, &ContentRefreshScope::counterChanged, this, [this] { readRevision(); });
    }
    // Outside any scope there is nothing to follow yet; the first reading inside one only records.
    if (!scope) return;
    const int value = scope->counter();
    // With 3 recorded, a reading of 3 does nothing and a reading of 4 reloads. Moving into another
    // scope whose counter differs counts as a change too.
    const bool changed = revision_ && *revision_ != value;
    revision_ = value;
    if (changed) reload();
}

bool AsyncPane::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) readRevision();
    return QWidget::event(event);
}

} // namespace vudozor
