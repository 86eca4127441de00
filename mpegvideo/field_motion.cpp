#include "mpegvideo/field_motion.h"

#include <climits>
#include <cstdlib>

#include "mpegvideo/field_dual_prime.h"

namespace vantorm {
namespace {

constexpr int kFieldSearchRadius = 2;  // full pels around the frame vector

bool FitsFCode(int v, int fCode) {
    const int range = 16 << (fCode - 1);
    return v >= -range && v < range;
}

struct FieldMatch {
    int x = 0, y = 0;  // half-pel vector, vertical in field lines
    int select = 0;    // reference field: 0 top, 1 bottom
    int sad = INT_MAX;
};

}  // namespace

int HalfPelSad(const std::uint8_t* reference, const std::uint8_t* current, int stride, int dx, int dy, int w, int h) {
    const std::uint8_t* s = reference + static_cast<std::ptrdiff_t>(dy >> 1) * stride + (dx >> 1);
    const int hx = dx & 1, hy = dy & 1;
    int sad = 0;
    for (int row = 0; row < h; ++row, s += stride, current += stride)
        for (int col = 0; col < w; ++col) {
            const int a = s[col], b = hx ? s[col + 1] : a;
            const int c = hy ? s[col + stride] : a, d = hx && hy ? s[col + stride + 1] : (hx ? b : c);
            const int v = hx && hy ? (a + b + c + d + 2) >> 2 : hx ? (a + b + 1) >> 1 : hy ? (a + c + 1) >> 1 : a;
            sad += std::abs(current[col] - v);
        }
    return sad;
}

namespace {

// The 16 x h prediction from one field or frame (base, rows stride apart, lines high) at
// position (x, y) with half-pel vector (vx, vy), rows 16 apart in out; false when it would leave
// the picture.
bool BlockPrediction(const std::uint8_t* base, int stride, int width, int lines, int x, int y, int vx, int vy, int h,
                     std::uint8_t* out) {
    const int px = x + (vx >> 1), py = y + (vy >> 1);
    if (px < 0 || py < 0 || px + (vx & 1) > width - 16 || py + (vy & 1) > lines - h) return false;
    const std::uint8_t* s = base + static_cast<std::ptrdiff_t>(py) * stride + px;
    const int hx = vx & 1, hy = vy & 1;
    for (int row = 0; row < h; ++row, s += stride)
        for (int col = 0; col < 16; ++col) {
            int v;
            if (!hx && !hy)
                v = s[col];
            else if (!hy)
                v = (s[col] + s[col + 1] + 1) >> 1;
            else if (!hx)
                v = (s[col] + s[col + stride] + 1) >> 1;
            else
                v = (s[col] + s[col + 1] + s[col + stride] + s[col + stride + 1] + 2) >> 2;
            out[row * 16 + col] = static_cast<std::uint8_t>(v);
        }
    return true;
}

bool FieldPrediction(const std::uint8_t* base, int stride, int width, int fieldHeight, int x, int y, int vx, int vy,
                     std::uint8_t* out) {
    return BlockPrediction(base, stride, width, fieldHeight, x, y, vx, vy, 8, out);
}

// SAD of rows of 16 samples (current rows stride apart) against the average of two predictions.
long long AverageSad(const std::uint8_t* current, int stride, const std::uint8_t* a, const std::uint8_t* b, int h) {
    long long sad = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < 16; ++c)
            sad += std::abs(current[static_cast<std::ptrdiff_t>(r) * stride + c] - ((a[r * 16 + c] + b[r * 16 + c] + 1) >> 1));
    return sad;
}

// For each field of the macroblock at (x0, y0) of a frame picture, the best field vector into
// either field of reference around the frame vector (frameX, frameY).
void SearchFieldVectors(const VideoGeometry& g, const Picture& current, const Picture& reference, int x0, int y0,
                        int frameX, int frameY, const int fCode[2], FieldMatch best[2]) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2;
    const std::uint8_t* ref = reference.Plane(0);
    const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    for (int field = 0; field < 2; ++field) {
        best[field] = FieldMatch{};
        const std::uint8_t* block = cur + static_cast<std::ptrdiff_t>(field) * stride;
        for (int select = 0; select < 2; ++select) {
            const std::uint8_t* base = ref + static_cast<std::ptrdiff_t>(select) * stride;
            const int fy0 = y0 / 2;
            auto sadAt = [&](int vx, int vy) {
                const int px = x0 + (vx >> 1), py = fy0 + (vy >> 1);
                if (px < 0 || py < 0 || px + (vx & 1) > g.width - 16 || py + (vy & 1) > fieldHeight - 8)
                    return INT_MAX;
                if (!FitsFCode(vx, fCode[0]) || !FitsFCode(vy, fCode[1])) return INT_MAX;
                return HalfPelSad(base + static_cast<std::ptrdiff_t>(fy0) * fieldStride + x0, block, fieldStride, vx,
                                  vy, 16, 8);
            };
            FieldMatch local;
            const int cx = frameX >> 1, cy = (frameY >> 1) / 2;
            for (int dy = -kFieldSearchRadius; dy <= kFieldSearchRadius; ++dy)
                for (int dx = -kFieldSearchRadius; dx <= kFieldSearchRadius; ++dx) {
                    const int sad = sadAt(2 * (cx + dx), 2 * (cy + dy));
                    if (sad < local.sad) local = {2 * (cx + dx), 2 * (cy + dy), select, sad};
                }
            if (local.sad == INT_MAX) continue;
            const FieldMatch fullPel = local;
            for (int hy = -1; hy <= 1; ++hy)
                for (int hx = -1; hx <= 1; ++hx) {
                    if (hx == 0 && hy == 0) continue;
                    const int sad = sadAt(fullPel.x + hx, fullPel.y + hy);
                    if (sad < local.sad) local = {fullPel.x + hx, fullPel.y + hy, select, sad};
                }
            if (local.sad < best[field].sad) best[field] = local;
        }
    }
}

// A bidirectional macroblock switches to field prediction in both directions when the average
// of the two field predictions matches better than the average of the two frame predictions.
void ChooseBidirectionalFieldPrediction(const VideoGeometry& g, const Picture& current, const Picture& forward,
                                        const Picture& backward, const int fCodes[2][2], int x0, int y0,
                                        MacroblockInfo& mb) {
    const int stride = g.width;
    const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
    const Picture* references[2] = {&forward, &backward};
    std::uint8_t frame[2][256];
    for (int s = 0; s < 2; ++s)
        if (!BlockPrediction(references[s]->Plane(0), stride, g.width, g.height, x0, y0, mb.MV[0][s][0],
                             mb.MV[0][s][1], 16, frame[s]))
            return;
    const long long frameSad = AverageSad(cur, stride, frame[0], frame[1], 16);
    FieldMatch best[2][2];  // [direction][field]
    for (int s = 0; s < 2; ++s) {
        SearchFieldVectors(g, current, *references[s], x0, y0, mb.MV[0][s][0], mb.MV[0][s][1], fCodes[s], best[s]);
        if (best[s][0].sad == INT_MAX || best[s][1].sad == INT_MAX) return;
    }
    long long fieldSad = 0;
    for (int field = 0; field < 2; ++field) {
        std::uint8_t prediction[2][128];
        for (int s = 0; s < 2; ++s) {
            const std::uint8_t* base = references[s]->Plane(0) + static_cast<std::ptrdiff_t>(best[s][field].select) * stride;
            if (!FieldPrediction(base, 2 * stride, g.width, g.height / 2, x0, y0 / 2, best[s][field].x,
                                 best[s][field].y, prediction[s]))
                return;
        }
        fieldSad += AverageSad(cur + static_cast<std::ptrdiff_t>(field) * stride, 2 * stride, prediction[0],
                               prediction[1], 8);
    }
    if (fieldSad >= frameSad) return;
    mb.motion_type = kMotionField;
    for (int s = 0; s < 2; ++s)
        for (int field = 0; field < 2; ++field) {
            mb.MV[field][s][0] = best[s][field].x;
            mb.MV[field][s][1] = best[s][field].y;
            mb.field_select[field][s] = best[s][field].select;
        }
}

}  // namespace

void ChooseFieldPrediction(const VideoGeometry& g, const Picture& current, const Picture* forwardReference,
                           const Picture* backwardReference, const int fCodes[2][2],
                           std::vector<MacroblockInfo>& macroblocks) {
    const int stride = g.width;
    for (int row = 0; row < g.mb_height; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            const int directions = mb.mb_type & (kMbForward | kMbBackward);
            if ((mb.mb_type & kMbIntra) || directions == 0) continue;
            const int x0 = 16 * col, y0 = 16 * row;
            if (directions == (kMbForward | kMbBackward)) {
                if (mb.motion_type == kMotionFrame)
                    ChooseBidirectionalFieldPrediction(g, current, *forwardReference, *backwardReference, fCodes, x0,
                                                       y0, mb);
                continue;
            }
            const int s = directions == kMbForward ? 0 : 1;
            const Picture* reference = s == 0 ? forwardReference : backwardReference;
            const std::uint8_t* ref = reference->Plane(0);
            const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            const int frameX = mb.MV[0][s][0], frameY = mb.MV[0][s][1];
            const int frameSad = HalfPelSad(ref + static_cast<std::ptrdiff_t>(y0) * stride + x0, cur, stride, frameX,
                                            frameY, 16, 16);
            FieldMatch best[2];
            SearchFieldVectors(g, current, *reference, x0, y0, frameX, frameY, fCodes[s], best);
            if (best[0].sad == INT_MAX || best[1].sad == INT_MAX) continue;
            if (static_cast<long long>(best[0].sad) + best[1].sad >= frameSad) continue;
            mb.motion_type = kMotionField;
            for (int field = 0; field < 2; ++field) {
                mb.MV[field][s][0] = best[field].x;
                mb.MV[field][s][1] = best[field].y;
                mb.field_select[field][s] = best[field].select;
            }
        }
    }
}

void DualPrimeVectors(const int mv[2], const int dmvector[2], bool topFieldFirst, int DMV[2][2]) {
    const int distance[2] = {topFieldFirst ? 1 : 3, topFieldFirst ? 3 : 1};
    for (int field = 0; field < 2; ++field)
        for (int t = 0; t < 2; ++t) DMV[field][t] = ScaledDualPrimeComponent(mv[t], distance[field], dmvector[t]);
    DMV[0][1] -= 1;  // the bottom field lies half a frame line below the top one
    DMV[1][1] += 1;
}


void ChooseDualPrime(const VideoGeometry& g, const Picture& current, const Picture& forwardReference,
                     const int fCodes[2][2], bool topFieldFirst, std::vector<MacroblockInfo>& macroblocks) {
    const int stride = g.width, fieldStride = 2 * g.width, fieldHeight = g.height / 2;
    const std::uint8_t* ref = forwardReference.Plane(0);
    for (int row = 0; row < g.mb_height; ++row) {
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            if (mb.mb_type != kMbForward || mb.motion_type != kMotionFrame) continue;
            const int x0 = 16 * col, y0 = 16 * row, fy0 = y0 / 2;
            const std::uint8_t* cur = current.Plane(0) + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            const std::uint8_t* refAt = ref + static_cast<std::ptrdiff_t>(y0) * stride + x0;
            // The frame vector in field lines is the same-parity vector tried.
            const long long present = HalfPelSad(refAt, cur, stride, mb.MV[0][0][0], mb.MV[0][0][1], 16, 16);
            const int candidate[2] = {mb.MV[0][0][0], mb.MV[0][0][1] / 2};
            long long best = present;
            int bestDmv[2] = {0, 0};
            bool found = false;
            for (int dmy = -1; dmy <= 1; ++dmy)
                for (int dmx = -1; dmx <= 1; ++dmx) {
                    const int dmvector[2] = {dmx, dmy};
                    int DMV[2][2];
                    DualPrimeVectors(candidate, dmvector, topFieldFirst, DMV);
                    bool fits = FitsFCode(candidate[0], fCodes[0][0]) && FitsFCode(candidate[1], fCodes[0][1]);
                    long long sad = 0;
                    for (int field = 0; field < 2 && fits; ++field) {
                        std::uint8_t same[128], opposite[128];
                        const std::uint8_t* sameBase = ref + static_cast<std::ptrdiff_t>(field) * stride;
                        const std::uint8_t* oppositeBase = ref + static_cast<std::ptrdiff_t>(1 - field) * stride;
                        fits = FieldPrediction(sameBase, fieldStride, g.width, fieldHeight, x0, fy0, candidate[0],
                                               candidate[1], same) &&
                               FieldPrediction(oppositeBase, fieldStride, g.width, fieldHeight, x0, fy0,
                                               DMV[field][0], DMV[field][1], opposite);
                        const std::uint8_t* block = cur + static_cast<std::ptrdiff_t>(field) * stride;
                        for (int r = 0; r < 8 && fits; ++r)
                            for (int c = 0; c < 16; ++c) {
                                const int v = (same[r * 16 + c] + opposite[r * 16 + c] + 1) >> 1;
                                sad += std::abs(block[static_cast<std::ptrdiff_t>(r) * fieldStride + c] - v);
                            }
                    }
                    if (fits && sad < best) {
                        best = sad;
                        bestDmv[0] = dmx;
                        bestDmv[1] = dmy;
                        found = true;
                    }
                }
            if (!found) continue;
            mb.motion_type = kMotionDualPrime;
            mb.MV[0][0][0] = candidate[0];
            mb.MV[0][0][1] = candidate[1];
            mb.dmvector[0] = bestDmv[0];
            mb.dmvector[1] = bestDmv[1];
        }
    }
}

}  // namespace vantorm
