#pragma once

#include <QString>

namespace vudozor {

// A folder that only its owner can enter: where the program keeps what the other users of the
// computer must neither read nor replace (downloaded installers, copies of files handed to other
// applications). On a shared Linux machine anyone can make a folder under a common name first,
// so a folder is trusted only after it has been looked at itself, never through a link in its
// place.
class PrivateFolder {
public:
    // Why a folder is not private; `none` when it is.
    enum class Fault { none, notMade, notAFolder, otherOwner, openToOthers };
    // The words of a fault, for an error message after the folder's path.
    static QString describe(Fault fault);

    // The user the program runs as (the owner every private folder must have).
    static unsigned currentUser();
    // What keeps `path` from being a folder of `owner`'s that nobody else may enter. A link in its
    // place is refused rather than followed.
    static Fault check(const QString& path, unsigned owner);
    // Makes the folder owner-only (its missing parents as the system makes them) unless something
    // is there already, then checks it. With `tighten`, a folder of `owner`'s that others may enter
    // is closed to them and checked again; nobody else could have replaced it, since only its
    // owner may rename or remove it.
    static Fault make(const QString& path, bool tighten, unsigned owner = currentUser());
};

} // namespace vudozor
