#include "office_editor/visual/visual_image_cache.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kivo {

namespace {

// Decoders do not recurse deeply; an explicit size keeps the pool alike on every platform.
constexpr uint kDecodeStackSize = 2u << 20;

} // namespace

VisualImageCache::VisualImageCache(int64_t byteBudget, int64_t pixelBudget)
    : byteBudget_(std::max<int64_t>(byteBudget, 0)),
      pixelBudget_(std::max<int64_t>(pixelBudget, 1)),
      receiver_(std::make_unique<QObject>()),
      pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(2);
    pool_->setStackSize(kDecodeStackSize);
}

VisualImageCache::~VisualImageCache() {
    dispose();
    // Members go in reverse order: the pool waits for decodes already running, then the receiver
    // takes the results they posted with it.
}

QImage VisualImageCache::decode(const ByteBuffer& bytes, int64_t pixelBudget) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX) || pixelBudget < 1) return {};
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer device;
    device.setData(data);
    if (!device.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&device);
    reader.setAutoTransform(true);

    bool scaled = false;
    const QSize declared = reader.size();
    if (declared.isValid() && !declared.isEmpty()) {
        const int64_t pixels = int64_t(declared.width()) * declared.height();
        if (pixels > pixelBudget) {
            // Only JPEG decodes scaled (by its transform); Qt's other handlers that take a scaled
            // size decode the whole picture first and scale it afterwards.
            if (reader.format() != "jpeg" || !reader.supportsOption(QImageIOHandler::ScaledSize)) return {};
            const double f = std::sqrt(double(pixelBudget) / double(pixels));
            reader.setScaledSize(
                QSize(std::max(1, int(declared.width() * f)), std::max(1, int(declared.height() * f))));
            scaled = true;
        }
    }
    // The decoders check every allocation against this limit, which also covers a format that
    // does not declare its size before decoding; a scaled JPEG passes through a step up to twice
    // as wide and high as the result.
    const int64_t limitBytes = pixelBudget * 4 * (scaled ? 4 : 1);
    reader.setAllocationLimit(int(std::min<int64_t>((limitBytes >> 20) + 1, INT_MAX)));
    QImage image = reader.read();
    if (image.isNull() || int64_t(image.width()) * image.height() > pixelBudget) return {};
    // Painted as is, without a conversion per frame.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage VisualImageCache::get(const Buffer& bytes) {
    if (disposed_ || !bytes) return {};
    const auto it = entries_.find(bytes);
    if (it == entries_.end() || it->second.state != State::decoded) return {};
    it->second.lastUse = ++useClock_;
    return it->second.image;
}

void VisualImageCache::load(const Buffer& bytes, Repaint repaint) {
    if (disposed_ || !bytes || bytes->empty()) return;
    dropFreedBuffers();
    const auto [entry, added] = entries_.try_emplace(Key(bytes));
    if (!added) return;
    entry->second.requestedAt = ++useClock_;
    ++decodesStarted_;
    Key key(bytes);
    QObject* receiver = receiver_.get();
    const int64_t budget = pixelBudget_;
    pool_->start([this, receiver, key, budget, buffer = Buffer(bytes), repaint = std::move(repaint)]() mutable {
        QImage image = decode(*buffer, budget);
        // The decode alone keeps the buffer alive: freed now, its entry is dropped on arrival.
        buffer.reset();
        // The receiver outlives the pool's threads (see the destructor); once it is gone with
        // the cache, the posted call goes with it.
        QMetaObject::invokeMethod(
            receiver,
            [this, key = std::move(key), image = std::move(image), repaint = std::move(repaint)]() mutable {
                finish(key, std::move(image), repaint);
            },
            Qt::QueuedConnection);
    });
}

void VisualImageCache::finish(const Key& key, QImage image, const Repaint& repaint) {
    if (disposed_) return;
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.state != State::pending) return;
    if (key.expired()) {
        entries_.erase(it);
        return;
    }
    Entry& entry = it->second;
    if (image.isNull()) {
        // Never tried again for this buffer: the picture area stays empty.
        entry.state = State::undecodable;
        return;
    }
    entry.state = State::decoded;
    entry.bytes = int64_t(image.sizeInBytes());
    entry.image = std::move(image);
    entry.lastUse = ++useClock_;
    bytesHeld_ += entry.bytes;
    dropFreedBuffers();
    const bool evictedInView = evictFor(&entry);
    peakBytesHeld_ = std::max(peakBytesHeld_, bytesHeld_);
    if (repaint && !evictedInView) repaint();
}

bool VisualImageCache::evictFor(const Entry* keep) {
    bool inView = false;
    while (bytesHeld_ > byteBudget_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.state != State::decoded || &it->second == keep) continue;
            if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        if (oldest == entries_.end()) break;
        inView = inView || oldest->second.lastUse > keep->requestedAt;
        bytesHeld_ -= oldest->second.bytes;
        // Forgotten, not marked: painted again, the picture decodes again.
        entries_.erase(oldest);
    }
    return inView;
}

void VisualImageCache::dropFreedBuffers() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first.expired()) {
            bytesHeld_ -= it->second.bytes;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void VisualImageCache::dispose() {
    disposed_ = true;
    entries_.clear();
    bytesHeld_ = 0;
    if (pool_) pool_->clear();
}

void VisualImageCache::waitForDecodes() {
    if (pool_) pool_->waitForDone();
}

size_t VisualImageCache::imagesHeld() const {
    return size_t(std::count_if(entries_.begin(), entries_.end(),
                                [](const auto& e) { return e.second.state == State::decoded; }));
}

} // namespace kivo
