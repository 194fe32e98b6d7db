/*
 * Measures how much of a memory limit a text uses and paints it as a bar with a count below. The
 * length is that of the cleaned-up entries, not of the raw text. setContent() works out the length
 * and the near-limit flag once, and painting just reads them.
 */
#include "app/features/settings/memory_usage.h"

#include "app/ui/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>

namespace vudozor {

// Splits the text into entries, trims them, drops empty ones and repeats, and counts the rest
// joined again, separators included. Entries "ab", " ab " and "c" count as 3 plus one separator;
// blank content counts as 0.
int64_t nativeMemoryLength(const QString& content) {
    QString text = content;
    // Pairs go first: otherwise "\r\n" would turn into two line feeds and count twice.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString separator = QString::fromUtf16(kMemoryEntrySeparator);
    QStringList kept;
    QSet<QString> seen;
    for (const QString& entry : text.split(separator)) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed)) continue;
        seen.insert(trimmed);
        kept.push_back(trimmed);
    }
    const QString joined = kept.join(separator);
    // Code points: a surrogate pair counts once.
    int64_t count = 0;
    for (qsizetype i = 0; i < joined.size(); ++i) {
        // A surrogate without its partner counts as one by itself.
        if (joined[i].isHighSurrogate() && i + 1 < joined.size() && joined[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

// The boundary is included: with a limit of 1000, 900 is near and 899 is not.
bool nearMemoryLimit(const QString& content, int64_t limit) {
    return double(nativeMemoryLength(content)) >= 0.9 * double(limit);
}

MemoryUsage::MemoryUsage(bool zh, const QString& content, int64_t limit, QWidget* parent)
    : QWidget(parent), zh_(zh), limit_(limit) {
    setObjectName(QStringLiteral("memory-usage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContent(content);
}

void MemoryUsage::setContent(const QString& content) {
    length_ = nativeMemoryLength(content);
    // The same threshold as nearMemoryLimit(); change both together, or the meter and the callers
    // of that function will disagree.
    near_ = double(length_) >= 0.9 * double(limit_);
    update();
}

// The guard avoids dividing by zero. Above the limit the bar stays full while countText() shows
// the real number, as in 1200 / 1000.
double MemoryUsage::fraction() const {
    if (limit_ <= 0) return 0;
    return std::clamp(double(length_) / double(limit_), 0.0, 1.0);
}

QString MemoryUsage::countText() const {
    return QString::number(length_) + QStringLiteral(" / ") + QString::number(limit_) + QLatin1Char(' ') +
           QString::fromUtf16(zh_ ? u"字符" : u"characters");
}

QSize MemoryUsage::sizeHint() const {
    const QFont font = themeOf(this).font(TextRole::bodySmall);
    // The bar, a gap of 4 and one text line; paintEvent() relies on this by starting the text at
    // 8.
    return QSize(120, 4 + 4 + QFontMetrics(font).height());
}

QSize MemoryUsage::minimumSizeHint() const {
    return QSize(40, sizeHint().height());
}

void MemoryUsage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    const QRectF track(0, 0, width(), 4);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 2, 2);
    p.fillPath(trackPath, tone.quiet);
    if (const double filled = fraction(); filled > 0) {
        QPainterPath bar;
        // A width of 200 at a quarter of the limit gives a bar of 50.
        bar.addRoundedRect(QRectF(0, 0, width() * filled, 4), 2, 2);
        p.fillPath(bar, tone.ink);
    }
    QFont font = themeOf(this).font(TextRole::bodySmall);
    if (near_) font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    p.setPen(near_ ? tone.ink : tone.secondary);
    p.drawText(QRectF(0, 8, width(), height() - 8), Qt::AlignLeft | Qt::AlignTop, countText());
}

} // namespace vudozor
