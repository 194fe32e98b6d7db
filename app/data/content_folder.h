#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vudozor {

class LocalContent;

// The signed-in user's open content folder, shared by everything that reads or writes it (the
// client that opens and closes it, the content store, the cached reads, the delivery queue,
// message history and node synchronisation). Empty until the account is known and after sign-out.
//
// Holders that keep the folder across a wait take handle(): a held folder's address cannot be
// reused by a newer one, so comparing handles afterwards tells whether the folder is still the
// user's.
class ContentFolder {
public:
    LocalContent* get() const { return folder_.get(); }
    const std::shared_ptr<LocalContent>& handle() const { return folder_; }
    // Whose folder it is; none while closed.
    const std::optional<QString>& userId() const { return userId_; }

    void install(QString userId, std::shared_ptr<LocalContent> folder) {
        userId_ = std::move(userId);
        folder_ = std::move(folder);
    }
    // Writes already queued in the folder still reach the disk (the last holder ends it).
    void close() {
        folder_.reset();
        userId_.reset();
    }

private:
    std::shared_ptr<LocalContent> folder_;
    std::optional<QString> userId_;
};

} // namespace vudozor
