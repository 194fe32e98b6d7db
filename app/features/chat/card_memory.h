#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vudozor {

// What a question or approval card remembers of its message.
struct ControlCardState {
    QStringList selected;
    bool expanded = false;
    QString error;
    std::optional<QString> sending;
    std::optional<QString> answered;
    std::optional<QString> lastChoice;
    QString typed;
    // Told when an answer on its way ends; the card shown now sets it.
    std::function<void()> changed;
};

// What a work block remembers of its run.
struct WorkBlockState {
    bool open = false;
};

// The state the cards of one timeline keep across rebuilds of their entries: an entry is built
// anew whenever its message or its run changes, but an opened block, a typed answer or an answer
// on its way belong to the message, not to one build of it. It lives as long as the timeline.
class CardMemory : public QObject {
    Q_OBJECT
public:
    // Entries kept at most; the oldest are forgotten first (a long session of one timeline).
    static constexpr size_t kMaxEntries = 4096;

    using QObject::QObject;

    std::shared_ptr<ControlCardState> control(const QString& messageId);
    std::shared_ptr<WorkBlockState> work(const QString& key);

    // The memory of the timeline the view stands in, made on first use; null outside one.
    static CardMemory* of(QWidget* view);

private:
    template <typename T>
    std::shared_ptr<T> entry(std::map<QString, std::pair<uint64_t, std::shared_ptr<T>>>& entries, const QString& key);
    void forgetOldest();

    uint64_t next_ = 0;
    std::map<QString, std::pair<uint64_t, std::shared_ptr<ControlCardState>>> controls_;
    std::map<QString, std::pair<uint64_t, std::shared_ptr<WorkBlockState>>> works_;
};

} // namespace vudozor
