#pragma once

#include <QString>
#include <QWidget>

namespace vudozor {

class SessionInfo;

// Memory documents are entries separated by this: line feed, section sign, line feed.
inline constexpr char16_t kMemoryEntrySeparator[] = u"\n§\n";

// The counted length of a memory text, the measure a document's limit applies to: line ends made
// line feeds, entries trimmed, blank and repeated entries dropped, the rest joined again by the
// separator, counted in code points.
int64_t nativeMemoryLength(const QString& content);
// At 90 % of the limit or more.
bool nearMemoryLimit(const QString& content, int64_t limit);

// The usage meter (`memory-usage`): a 4 px bar filled to the counted length over the limit, and
// "length / limit characters" under it, extra-bold near the limit. A limit of 0 or less (which the
// node is not expected to send) shows an empty bar and the count without division.
class MemoryUsage : public QWidget {
    Q_OBJECT
public:
    MemoryUsage(bool zh, const QString& content, int64_t limit, QWidget* parent = nullptr);

    // Callers hand in the current text on every edit.
    void setContent(const QString& content);
    int64_t length() const { return length_; }
    int64_t limit() const { return limit_; }
    bool near() const { return near_; }
    // The bar's fill, 0 … 1.
    double fraction() const;
    QString countText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool zh_;
    int64_t limit_;
    int64_t length_ = 0;
    bool near_ = false;
};

} // namespace vudozor
