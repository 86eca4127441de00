#include "mpegvideo/inverse_dct.h"

namespace vantorm {

namespace {

// 2048 sqrt(2) cos(k pi / 16).
constexpr int kW1 = 2841;
constexpr int kW2 = 2676;
constexpr int kW3 = 2408;
constexpr int kW5 = 1609;
constexpr int kW6 = 1108;
constexpr int kW7 = 565;

int Clip256(int v) { return v < -256 ? -256 : (v > 255 ? 255 : v); }

// Row pass: 8 bits of extra precision stay in the results for the column pass.
void InverseRow(int* x) {
    if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
        const int dc = x[0] * 8;
        for (int i = 0; i < 8; ++i) x[i] = dc;
        return;
    }
    const int a = x[0] * 2048 + 128, b = x[4] * 2048;
    const int e1 = kW1 * x[1] + kW7 * x[7], e7 = kW7 * x[1] - kW1 * x[7];
    const int e3 = kW3 * x[3] + kW5 * x[5], e5 = kW3 * x[5] - kW5 * x[3];
    const int e2 = kW2 * x[2] + kW6 * x[6], e6 = kW6 * x[2] - kW2 * x[6];
    const int c0 = a + b, c1 = a - b;
    const int s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const int u = (181 * (d1 + d7) + 128) >> 8, v = (181 * (d1 - d7) + 128) >> 8;
    x[0] = (c0 + e2 + s1) >> 8;
    x[7] = (c0 + e2 - s1) >> 8;
    x[1] = (c1 + e6 + u) >> 8;
    x[6] = (c1 + e6 - u) >> 8;
    x[2] = (c1 - e6 + v) >> 8;
    x[5] = (c1 - e6 - v) >> 8;
    x[3] = (c0 - e2 + s7) >> 8;
    x[4] = (c0 - e2 - s7) >> 8;
}

// Column pass over eight values 8 apart, ending in samples limited to -256..255.
void InverseColumn(int* x) {
    if (!(x[8] | x[16] | x[24] | x[32] | x[40] | x[48] | x[56])) {
        const int dc = Clip256((x[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i) x[8 * i] = dc;
        return;
    }
    const int a = x[0] * 256 + 8192, b = x[32] * 256;
    const int e1 = (kW1 * x[8] + kW7 * x[56] + 4) >> 3, e7 = (kW7 * x[8] - kW1 * x[56] + 4) >> 3;
    const int e3 = (kW3 * x[24] + kW5 * x[40] + 4) >> 3, e5 = (kW3 * x[40] - kW5 * x[24] + 4) >> 3;
    const int e2 = (kW2 * x[16] + kW6 * x[48] + 4) >> 3, e6 = (kW6 * x[16] - kW2 * x[48] + 4) >> 3;
    const int c0 = a + b, c1 = a - b;
    const int s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const int u = (181 * (d1 + d7) + 128) >> 8, v = (181 * (d1 - d7) + 128) >> 8;
    x[0] = Clip256((c0 + e2 + s1) >> 14);
    x[56] = Clip256((c0 + e2 - s1) >> 14);
    x[8] = Clip256((c1 + e6 + u) >> 14);
    x[48] = Clip256((c1 + e6 - u) >> 14);
    x[16] = Clip256((c1 - e6 + v) >> 14);
    x[40] = Clip256((c1 - e6 - v) >> 14);
    x[24] = Clip256((c0 - e2 + s7) >> 14);
    x[32] = Clip256((c0 - e2 - s7) >> 14);
}

}  // namespace

void InverseDct(std::int16_t* block) {
    int data[64];
    for (int i = 0; i < 64; ++i) data[i] = block[i];
    for (int row = 0; row < 8; ++row) InverseRow(data + 8 * row);
    for (int column = 0; column < 8; ++column) InverseColumn(data + column);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(data[i]);
}

}  // namespace vantorm
