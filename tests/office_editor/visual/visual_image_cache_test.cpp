// The per-surface picture cache: keys by buffer, the byte budget, dispose, and hostile bytes
// that must stay within the pixel budget.
#include "office_editor/visual/visual_image_cache.h"

#include "tests/office_editor/support/visual_fixtures.h"

#include <QImageReader>
#include <gtest/gtest.h>

#include <cstring>

using namespace kivo;
using namespace kivo::test;

namespace {

using Buffer = VisualImageCache::Buffer;

// Loads and lets the decode arrive; the number of repaints it caused.
int loadNow(VisualImageCache& cache, const Buffer& bytes) {
    // The callback holds a reference to this local, so the decode has to be settled before
    // returning.
    int repaints = 0;
    cache.load(bytes, [&repaints] { ++repaints; });
    settleDecodes(cache);
    return repaints;
}

// The CRC that PNG chunks carry, computed bit by bit in reflected order, with the register
// inverted at the start and at the end.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG numbers are big-endian: 30000 = 0x7530 becomes 00 00 75 30.
void putBe32(ByteBuffer& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A PNG signature and header chunk declaring the size, then a few bytes of nothing.
ByteBuffer pngDeclaring(uint32_t width, uint32_t height) {
    ByteBuffer out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteBuffer chunk = {'I', 'H', 'D', 'R'};
    putBe32(chunk, width);
    putBe32(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    // The length field counts the data alone, 4 + 4 + 5 = 13 bytes, while the checksum also covers
    // the four type letters. A correct checksum matters here: with a wrong one the reader could
    // refuse the header before it looks at the declared size.
    putBe32(out, 13);
    out.insert(out.end(), chunk.begin(), chunk.end());
    putBe32(out, crc32(chunk.data(), chunk.size()));
    out.resize(out.size() + 2000, 0);
    return out;
}

// A real JPEG whose frame header is rewritten to declare the size, its data cut short.
ByteBuffer jpegDeclaring(uint16_t width, uint16_t height) {
    ByteBuffer bytes = *encodedImage(solidImage(64, 64, 0xFF336699), "JPG");
    // Finds the first baseline (C0) or progressive (C2) frame header. After the two marker bytes
    // come two of length and one of precision, so height sits at offsets 5 and 6 and width at 7
    // and 8. The bound i + 8 keeps those writes inside the buffer.
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            break;
        }
    }
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

// Qt reads JPEG through a plugin that may not be installed, so the JPEG cases depend on this.
bool jpegReadable() { return QImageReader::supportedImageFormats().contains("jpeg"); }

} // namespace

// The key is the buffer object, not its content: the equal copy misses and costs a second decode,
// which gives two decodes and two images in the end.
TEST(VisualImageCache, TheSameBufferDecodesOnceAnEqualCopyOnItsOwn) {
    VisualImageCache cache;
    const Buffer a = encodedImage(solidImage(4, 4, 0xFFFF0000));
    const Buffer copy = std::make_shared<const ByteBuffer>(*a);
    EXPECT_EQ(loadNow(cache, a), 1);
    EXPECT_FALSE(cache.get(a).isNull());
    EXPECT_EQ(loadNow(cache, a), 0); // held: nothing starts
    EXPECT_TRUE(cache.get(copy).isNull());
    EXPECT_EQ(loadNow(cache, copy), 1);
    EXPECT_EQ(cache.decodesStarted(), 2);
    EXPECT_EQ(cache.imagesHeld(), 2u);
}

// The cache must not keep the caller's buffer alive, and must not match by bare address, since the
// allocator may hand the freed address to b. A stale match would show as a non-null image before b
// is loaded.
TEST(VisualImageCache, AFreedBufferLeavesWithItsImageAndNeverMatchesANewOne) {
    VisualImageCache cache;
    Buffer a = encodedImage(solidImage(4, 4, 0xFFFF0000));
    loadNow(cache, a);
    EXPECT_GT(cache.bytesHeld(), 0);
    a.reset();
    // Whatever address the next buffer gets, it is a new key.
    const Buffer b = encodedImage(solidImage(4, 4, 0xFF0000FF));
    EXPECT_TRUE(cache.get(b).isNull());
    loadNow(cache, b);
    EXPECT_EQ(cache.imagesHeld(), 1u);
    // Exactly one 4 × 4 image at 4 bytes per pixel, 64 bytes, so the bytes of the freed picture
    // were given back too.
    EXPECT_EQ(cache.bytesHeld(), 4 * 4 * 4);
    EXPECT_EQ(qBlue(cache.get(b).pixel(0, 0)), 255);
}

// The buffer loses its owner here between load and the delivery of the result. The result then has
// no key to live under, so it is neither stored nor charged to the budget, and no repaint is asked
// for.
TEST(VisualImageCache, ABufferFreedDuringItsDecodeIsDropped) {
    VisualImageCache cache;
    Buffer a = encodedImage(solidImage(4, 4, 0xFFFF0000));
    int repaints = 0;
    cache.load(a, [&] { ++repaints; });
    a.reset();
    settleDecodes(cache);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(cache.imagesHeld(), 0u);
    EXPECT_EQ(cache.bytesHeld(), 0);
}

TEST(VisualImageCache, TheLeastRecentlyPaintedGoFirstWithinTheByteBudget) {
    // 32 × 32 × 4 = 4 KiB per image; room for two and a half.
    VisualImageCache cache(10 * 1024);
    const Buffer a = encodedImage(solidImage(32, 32, 0xFFFF0000));
    const Buffer b = encodedImage(solidImage(32, 32, 0xFF00FF00));
    const Buffer c = encodedImage(solidImage(32, 32, 0xFF0000FF));
    loadNow(cache, a);
    loadNow(cache, b);
    // This get is more than a check: it renews a, which leaves b as the oldest. Loading c would
    // bring the total to 12288 bytes against 10240, so b has to go.
    EXPECT_FALSE(cache.get(a).isNull()); // a painted after b
    loadNow(cache, c);
    EXPECT_LE(cache.bytesHeld(), cache.byteBudget());
    // The peak also stays within the budget, so room is made before the new image is counted, not
    // afterwards.
    EXPECT_LE(cache.peakBytesHeld(), cache.byteBudget());
    EXPECT_FALSE(cache.get(a).isNull());
    EXPECT_TRUE(cache.get(b).isNull());
    EXPECT_FALSE(cache.get(c).isNull());
    // Painted again, the evicted picture decodes again.
    EXPECT_EQ(loadNow(cache, b), 1);
    // Four decodes: a, b, c, and b once more.
    EXPECT_EQ(cache.decodesStarted(), 4);
    EXPECT_LE(cache.bytesHeld(), cache.byteBudget());
}

// Plain least-recently-used eviction would never settle here: each frame would miss one picture,
// decode it, push out another and ask for a repaint. The cache has to stop that cycle and leave
// one picture undecoded.
TEST(VisualImageCache, PicturesInViewThatExceedTheBudgetTogetherDoNotDecodeInALoop) {
    // Room for two of the three pictures painted in every frame.
    VisualImageCache cache(10 * 1024);
    const Buffer pictures[] = {encodedImage(solidImage(32, 32, 0xFFFF0000)), encodedImage(solidImage(32, 32, 0xFF00FF00)),
                               encodedImage(solidImage(32, 32, 0xFF0000FF))};
    int repaints = 1;
    int frames = 0;
    // A frame that causes no repaint ends the loop. The cap of 20 turns an endless cycle into a
    // failed expectation instead of a hang.
    while (repaints > 0 && frames < 20) {
        repaints = 0;
        ++frames;
        for (const Buffer& picture : pictures)
            if (cache.get(picture).isNull()) cache.load(picture, [&repaints] { ++repaints; });
        settleDecodes(cache);
        EXPECT_LE(cache.bytesHeld(), cache.byteBudget());
    }
    // At most one extra round: a picture painted before the missing one in its frame may go once.
    EXPECT_LE(frames, 4);
    EXPECT_LE(cache.decodesStarted(), 5);
    EXPECT_EQ(cache.imagesHeld(), 2u);
}

// One image takes 4096 bytes against a budget of 1024. It is kept all the same, or it could never
// be painted, and the next one replaces it, so the budget may be exceeded by a single image only.
TEST(VisualImageCache, AnImageLargerThanTheWholeBudgetIsKeptAlone) {
    VisualImageCache cache(1024);
    const Buffer a = encodedImage(solidImage(32, 32, 0xFFFF0000));
    const Buffer b = encodedImage(solidImage(32, 32, 0xFF00FF00));
    loadNow(cache, a);
    loadNow(cache, b);
    EXPECT_EQ(cache.imagesHeld(), 1u);
    EXPECT_FALSE(cache.get(b).isNull());
}

TEST(VisualImageCache, AfterDisposeNothingLoadsNothingIsHeldAndLateDecodesRepaintNothing) {
    VisualImageCache cache;
    const Buffer held = encodedImage(solidImage(4, 4, 0xFFFF0000));
    const Buffer late = encodedImage(solidImage(4, 4, 0xFF00FF00));
    loadNow(cache, held);
    int repaints = 0;
    // Left unsettled on purpose, so that dispose meets a decode still on its way.
    cache.load(late, [&] { ++repaints; });
    cache.dispose();
    settleDecodes(cache);
    EXPECT_EQ(repaints, 0);
    EXPECT_TRUE(cache.get(held).isNull());
    EXPECT_TRUE(cache.get(late).isNull());
    EXPECT_EQ(cache.bytesHeld(), 0);
    // A load after dispose is ignored without an error, which shows in the unchanged count of
    // started decodes.
    const int started = cache.decodesStarted();
    cache.load(encodedImage(solidImage(4, 4, 0xFF0000FF)), [&] { ++repaints; });
    EXPECT_EQ(cache.decodesStarted(), started);
}

// The counter lives outside the inner scope, so a callback arriving after the cache is gone would
// be counted instead of writing to a dead variable.
TEST(VisualImageCache, ACacheDestroyedWithDecodesInFlightDropsTheirResults) {
    int repaints = 0;
    {
        VisualImageCache cache;
        for (int i = 0; i < 4; ++i) cache.load(encodedImage(solidImage(64, 64, 0xFF000000u | uint32_t(i))), [&] { ++repaints; });
    }
    // settleDecodes needs a cache, and none is left, so the event queue is drained directly.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(repaints, 0);
}

// A failure is remembered for the buffer: the second load starts nothing. A failed decode asks for
// no repaint either, as there is nothing new to show.
TEST(VisualImageCache, UndecodableBytesAreTriedOnce) {
    VisualImageCache cache;
    const Buffer junk = std::make_shared<const ByteBuffer>(ByteBuffer{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(loadNow(cache, junk), 0);
    EXPECT_EQ(loadNow(cache, junk), 0);
    EXPECT_EQ(cache.decodesStarted(), 1);
    EXPECT_TRUE(cache.get(junk).isNull());
}

// These call the static decode directly, without a cache or events. Both a null image and one
// scaled down within the budget are accepted; only an image above the budget fails.
TEST(VisualImageCache, HostilePicturesEndUndecodedOrScaledWithinThePixelBudget) {
    const ByteBuffer valid = *encodedImage(solidImage(300, 200, 0xFF336699));
    std::vector<std::pair<const char*, ByteBuffer>> cases = {
        {"png declaring 30000 x 30000", pngDeclaring(30000, 30000)},
        {"png declaring 2^31-1 square", pngDeclaring(0x7FFFFFFF, 0x7FFFFFFF)},
        {"png cut in half", ByteBuffer(valid.begin(), valid.begin() + long(valid.size() / 2))},
        {"png signature only", ByteBuffer(valid.begin(), valid.begin() + 8)},
    };
    if (jpegReadable()) cases.push_back({"jpeg declaring 30000 x 30000", jpegDeclaring(30000, 30000)});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QImage image = VisualImageCache::decode(bytes, VisualImageCache::kPixelBudget);
        if (!image.isNull()) {
            // Widened before multiplying, since the product of two int sizes can pass the int
            // range.
            EXPECT_LE(int64_t(image.width()) * image.height(), VisualImageCache::kPixelBudget);
        }
    }
    EXPECT_TRUE(VisualImageCache::decode(pngDeclaring(30000, 30000), VisualImageCache::kPixelBudget).isNull());
}

TEST(VisualImageCache, LargerPicturesDecodeScaledWhereTheFormatAllowsElseNot) {
    const QImage picture = solidImage(400, 300, 0xFF336699);
    // PNG decodes only whole: over the budget it stays undecoded.
    EXPECT_TRUE(VisualImageCache::decode(*encodedImage(picture, "PNG"), 10000).isNull());
    // 400 × 300 is exactly 120000 pixels, so a picture that just meets the budget is still decoded
    // whole.
    EXPECT_EQ(VisualImageCache::decode(*encodedImage(picture, "PNG"), 120000).size(), QSize(400, 300));
    if (!jpegReadable()) GTEST_SKIP() << "no JPEG plugin";
    const QImage scaled = VisualImageCache::decode(*encodedImage(picture, "JPG"), 10000);
    ASSERT_FALSE(scaled.isNull());
    EXPECT_LE(scaled.width() * scaled.height(), 10000);
    // Whole-pixel sizes bend the ratio a little: 115 × 86, for example, is 9890 pixels with a
    // ratio of 1.337.
    EXPECT_NEAR(double(scaled.width()) / scaled.height(), 4.0 / 3.0, 0.05);
}
