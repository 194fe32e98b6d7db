#pragma once

#include <QWidget>

namespace vudozor {

class VudozorClient;

// A file a message carries, as a card. This build shows the file's id; names, sizes, download
// and opening come with the file cards themselves.
class FileCard : public QWidget {
    Q_OBJECT
public:
    FileCard(VudozorClient& client, QString fileId, QWidget* parent = nullptr);

    const QString& fileId() const { return fileId_; }

private:
    QString fileId_;
};

} // namespace vudozor
