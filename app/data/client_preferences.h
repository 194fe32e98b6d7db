#pragma once

#include "app/data/preferences_store.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace vudozor {

// The user's interface preferences: language, appearance, sidebar width and the chat display
// switches. They live in the key-value store so that they apply before anything else loads and
// survive sign-out.
class ClientPreferences : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSwitchNames[] = {"focus", "density", "timestamps", "statusbar", "battery"};

    explicit ClientPreferences(PreferencesStore& store, QObject* parent = nullptr);

    const QString& locale() const { return locale_; }
    const QString& appearance() const { return appearance_; }
    std::optional<double> sidebarWidth() const { return sidebarWidth_; }
    // The switches in their order; names added later follow the five defaults.
    const std::vector<std::pair<QString, bool>>& chatDisplay() const { return chatDisplay_; }
    bool chatDisplay(const QString& name) const;

    // Reads the stored values; a stored value of the wrong type is a TypeError. Does not notify.
    QCoro::Task<void> load();
    // Stores what is given (locale first, then appearance) and notifies once.
    QCoro::Task<void> update(std::optional<QString> appearance = std::nullopt,
                             std::optional<QString> locale = std::nullopt);
    // Notifies before storing, so that a drag redraws at once.
    QCoro::Task<void> setSidebarWidth(double width);
    QCoro::Task<void> setChatDisplay(QString name, bool on);

    PreferencesStore& store() const { return store_; }

Q_SIGNALS:
    void changed();

private:
    PreferencesStore& store_;
    QString locale_ = QStringLiteral("zh");
    QString appearance_ = QStringLiteral("system");
    std::optional<double> sidebarWidth_;
    std::vector<std::pair<QString, bool>> chatDisplay_;
};

} // namespace vudozor
