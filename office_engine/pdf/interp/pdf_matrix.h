#pragma once

namespace kivo::pdf {

// The PDF matrix [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // Replaces this matrix M by N × M: points go through N first, then through the old M.
    void multiply(double na, double nb, double nc, double nd, double ne, double nf) {
        const PdfMatrix m = *this;
        a = na * m.a + nb * m.c;
        b = na * m.b + nb * m.d;
        c = nc * m.a + nd * m.c;
        d = nc * m.b + nd * m.d;
        e = ne * m.a + nf * m.c + m.e;
        f = ne * m.b + nf * m.d + m.f;
    }
    bool operator==(const PdfMatrix&) const = default;
};

} // namespace kivo::pdf
