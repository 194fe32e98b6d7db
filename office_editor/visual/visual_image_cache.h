#pragma once

#include "office_engine/io/byte_view.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QThreadPool;

namespace kivo {

// The decoded pictures of one surface (a Word canvas, a sheet grid, a slide stage), created and
// disposed with its render object.
//
// Entries are keyed by the byte buffer itself, held weakly: the same buffer decodes once, an
// equal copy decodes under its own key, and a buffer freed and replaced by another at the same
// address never matches the old entry (the weak reference keeps the old control block, so the
// new buffer cannot share it). Entries of freed buffers are dropped with their images.
//
// Decoding runs on a pool thread within a pixel budget; the result comes back by a queued call
// to an object the cache owns, so it does nothing once the cache is gone, and is dropped when the
// cache was disposed meanwhile. Decoded images stay within a byte budget: when a new one would
// exceed it, the least recently painted go first and decode again when painted next. A single
// image larger than the whole budget is kept alone. When the pictures in view need more than the
// budget together, an arrival that had to evict one of them does not ask for a repaint: the view
// then shows what fits until it repaints for another reason, instead of decoding in a loop.
class VisualImageCache {
public:
    using Buffer = std::shared_ptr<const ByteBuffer>;
    using Repaint = std::function<void()>;

    // 16.8 million pixels (a 4096 × 4096 picture, 64 MiB decoded): more than a screen needs. A
    // larger picture decodes scaled down to it where the format decodes scaled (JPEG), otherwise
    // it stays undecoded.
    static constexpr int64_t kPixelBudget = int64_t(1) << 24;
    // What one surface keeps decoded.
    static constexpr int64_t kByteBudget = int64_t(256) << 20;

    explicit VisualImageCache(int64_t byteBudget = kByteBudget, int64_t pixelBudget = kPixelBudget);
    ~VisualImageCache();
    VisualImageCache(const VisualImageCache&) = delete;
    VisualImageCache& operator=(const VisualImageCache&) = delete;

    // The decoded image for that buffer, or a null image; a hit counts as painted now.
    QImage get(const Buffer& bytes);
    // Starts decoding the buffer unless the cache is disposed, holds it, decodes it already, or
    // found it undecodable. `repaint` runs on the UI thread once the image is stored.
    void load(const Buffer& bytes, Repaint repaint);
    // Releases every image; later loads do nothing and decodes still running are dropped.
    void dispose();
    bool disposed() const { return disposed_; }

    // Blocks until the decodes started so far have finished on their threads (their results
    // still arrive through the event loop). For shut-down and tests.
    void waitForDecodes();

    int64_t byteBudget() const { return byteBudget_; }
    int64_t bytesHeld() const { return bytesHeld_; }
    int64_t peakBytesHeld() const { return peakBytesHeld_; }
    int decodesStarted() const { return decodesStarted_; }
    size_t imagesHeld() const;

    // Decodes picture bytes into an image of at most `pixelBudget` pixels: larger pictures
    // decode scaled down when the format supports it, else give a null image, as do bytes that
    // do not decode. Safe on any thread.
    static QImage decode(const ByteBuffer& bytes, int64_t pixelBudget);

private:
    enum class State { pending, decoded, undecodable };
    struct Entry {
        State state = State::pending;
        QImage image;
        int64_t bytes = 0;
        uint64_t lastUse = 0;     // painted (or stored) last at this tick
        uint64_t requestedAt = 0; // the tick of the load that started its decode
    };
    using Key = std::weak_ptr<const ByteBuffer>;

    void finish(const Key& key, QImage image, const Repaint& repaint);
    // Evicts the least recently painted until the held bytes fit; whether one of them had been
    // painted since `keep` was asked for (it is still in view).
    bool evictFor(const Entry* keep);
    void dropFreedBuffers();

    int64_t byteBudget_;
    int64_t pixelBudget_;
    bool disposed_ = false;
    std::map<Key, Entry, std::owner_less<Key>> entries_;
    int64_t bytesHeld_ = 0;
    int64_t peakBytesHeld_ = 0;
    uint64_t useClock_ = 0;
    int decodesStarted_ = 0;
    // The pool is declared last, so it is destroyed first: it waits for its threads while the
    // receiver of their results still exists, and results posted then are dropped with it.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace kivo
