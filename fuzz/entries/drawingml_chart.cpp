// Feeds arbitrary text to the chart reader as a chart part. Chart reading never fails: nothing
// may come out, whatever the bytes.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/visual/drawingml_visual_io.h"

#include <cstddef>
#include <cstdint>
#include <string>

void kivo::fuzz::drawingmlChart(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    auto visual = kivo::DrawingmlVisualIo::parseChart(text, u"Chart", 180, 360);
    (void)visual->points.size();
    (void)kivo::DrawingmlVisualIo::chartSeriesRefs(text);
    std::u16string ascii(data, data + size);
    (void)kivo::DrawingmlVisualIo::parseChart(ascii, u"Chart", 180, 360);
}
