#pragma once

#include <QString>

namespace vudozor {

// The folder under which this run of the program writes its copies of files for other
// applications ("Open", "Open with", "Show in folder"), each viewer's copy in a folder of its own
// inside it.
//
// On Linux it lies in the temporary folder every user shares (a file system on the disk, unlike
// the session's runtime folder, which is held in memory). It is made there on first use in one
// step, owner-only and under a name drawn at random as it is made (as mkdtemp does): no other user
// can have made it first, and the temporary folder's sticky bit keeps them from renaming or
// replacing it afterwards. On Windows the temporary folder is the user's own already, and its
// "vudozor-files" folder serves every run.
class CopiesFolder {
public:
    // `temporaryFolder`: the folder it is made in.
    explicit CopiesFolder(QString temporaryFolder);

    const QString& temporaryFolder() const { return temporaryFolder_; }
    // This run's folder, made when first asked for, and made anew when it has gone (a cleaner of
    // the temporary folder may remove it while the program runs). Before it is handed out it is
    // checked each time to be a folder of this user's that nobody else may enter, looked at itself
    // rather than through a link, since copies are written into it right after. Throws
    // StorageError naming the folder and why it is refused.
    QString path();

private:
    QString temporaryFolder_;
    // The folder made for this run; empty until it is first asked for.
    QString made_;
};

} // namespace vudozor
