// Shapes, morph shapes and bitmaps: the converted images carry triangles already, so drawing is
// walking the sub-records, choosing the fill, and emitting vertices through the render callbacks (or
// writing them into the mask buffer).

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kOffShapeFirst = 28;   // int32: the first sub-record, relative to the record + 4
constexpr uint32_t kOffShapeTable = 32;   // the first fill-style table
// Four floats: two x values, then two y values.
constexpr uint32_t kOffDefinitionRect = 12;
constexpr uint32_t kShapeBase = 4;        // sub-record and fill offsets count from the record + 4
constexpr uint32_t kSubEnd = 0, kSubTable = 3, kSubTriangles = 8, kSubLines = 9, kSubStrip = 264;
constexpr uint32_t kFillBitmap = 64, kFillBitmapClipped = 65;
constexpr uint32_t kBitmapRecordBytes = 40;  // through the texture handle
constexpr int kRenderModeNone = 2;
// Floating-point blending divides by 65535 so that the largest ratio reaches exactly 1. Integer
// blending uses weights that add up to 65536 so that a shift can replace the division.
constexpr float kRatioMax = 65535.0f;
constexpr uint32_t kRatioOne = 65536;
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The same ARGB packing that qvFlashSetColor hands to the batch.
uint32_t Argb(const uint8_t c[4]) { return uint32_t{c[3]} << 24 | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]; }

// Without the matrix flag the point passes through unchanged and the matrix is not read.
void Transform(const qvFlashRenderState& s, float x, float y, float& ox, float& oy) {
    if (s.flags & kStateMatrix) {
        const float* m = s.m;
        ox = x * m[kMatScaleX] + y * m[kMatSkew1] + m[kMatTransX];
        oy = x * m[kMatSkew0] + y * m[kMatScaleY] + m[kMatTransY];
    } else {
        ox = x;
        oy = y;
    }
}

// The weights add up to 65536, so equal colours stay equal. Blending 0 with 255 at ratio 32768
// gives 255 * 32768 >> 16 = 127.
void BlendColour(const uint8_t* a, const uint8_t* b, uint32_t ratio, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>((a[i] * (kRatioOne - ratio) + b[i] * ratio) >> 16);
    }
}

// One sub-record, checked against its record.
struct SubRecord {
    uint32_t kind = kSubEnd;
    uint32_t count = 0;         // triangles, strip vertices or line points
    uint32_t fill = 0;          // 1-based index into the table in force
    const uint8_t* colour = nullptr;     // line strips: start colour (and end colour 4 bytes on)
    const uint8_t* points = nullptr;     // vertices or points
    uint32_t table = kOffShapeTable;     // the fill table in force
};

// Walks a shape's sub-records; each is checked to lie inside the record before it is handed out.
class ShapeWalker {
public:
    // A morph vertex is 8 bytes, two 16-bit coordinates for the start and two for the end; a plain
    // vertex is 4.
    ShapeWalker(qvFlashPlayer& p, int32_t record, bool morph)
        : player(p), span(qvFlashRecordSpan(p, record)), vertexBytes(morph ? 8u : 4u), morph(morph) {
        // Eight bytes cover the offset of the first sub-record and the first entry of the initial
        // fill table.
        if (!span.Has(kOffShapeFirst, 8)) {
            Fail("a shape record too short for its header");
            return;
        }
        position = Relative(qvFlashLoad32(span.data + kOffShapeFirst));
    }

    // False at the end of the shape or at the first damaged sub-record.
    bool Next(SubRecord& out) {
        while (!done) {
            // A table switch may set the position anywhere, even backwards, so the step limit is
            // what ends a walk that circles. Table switches and unknown words count as steps too.
            if (++walked > kFlashMaxSubRecords) {
                qvFlashLogOnce(player, kOnceSubRecords, "DrawShape: more than %d sub-records in shape %d of \"%s\"",
                               static_cast<int>(kFlashMaxSubRecords), Id(), player.name);
                done = true;
                break;
            }
            if (!span.Has(position, 4)) {
                return Fail("a sub-record outside its shape");
            }
            const uint8_t* at = span.data + position;
            const uint32_t kind = qvFlashLoad32(at);
            if (kind == kSubEnd) {
                done = true;
                break;
            }
            if (kind == kSubTable) {
                if (!span.Has(position, 8)) {
                    return Fail("a table switch outside its shape");
                }
                // The new table begins right after the switch's two words, while the second word
                // tells where the sub-records go on. The table must be set first, because the next
                // line overwrites position.
                table = position + 8;
                position = Relative(qvFlashLoad32(at + 4));
                continue;
            }
            if (kind == kSubTriangles || kind == kSubStrip) {
                if (!span.Has(position, 8)) {
                    return Fail("a triangle sub-record outside its shape");
                }
                const uint32_t n = qvFlashLoad16(at + 4);
                // The count is read from 16 bits, so neither 3 * n nor the byte size can overflow.
                // Two plain triangles are 6 vertices or 24 bytes, which moves the position on by
                // 32.
                const uint32_t vertices = kind == kSubTriangles ? 3 * n : n;
                if (!span.Has(position + 8, vertices * vertexBytes)) {
                    return Fail("triangles outside their shape");
                }
                out = SubRecord{kind, n, qvFlashLoad16(at + 6), nullptr, at + 8, table};
                position += 8 + vertices * vertexBytes;
                return true;
            }
            if (kind == kSubLines) {
                // The head holds the kind, the count and a colour at byte 8; a morph adds the end
                // colour at byte 12, so its points start 4 bytes later.
                const uint32_t head = morph ? 16 : 12;
                if (!span.Has(position, head)) {
                    return Fail("a line strip outside its shape");
                }
                const uint32_t n = qvFlashLoad16(at + 4);
                if (!span.Has(position + head, n * vertexBytes)) {
                    return Fail("line points outside their shape");
                }
                out = SubRecord{kind, n, 0, at + 8, at + head, table};
                position += head + n * vertexBytes;
                return true;
            }
            // An unknown kind carries no length that could be used, so the walk moves one word on
            // and tests that word as a kind.
            position += 4;  // a sub-record this player does not know
        }
        return false;
    }

    // The fill style of a 1-based index in a table; an empty span when the index leads outside.
    qvFlashSpan Fill(uint32_t tableOffset, uint32_t index) const {
        // A bitmap style is a kind, an id and a matrix of six floats: 8 + 24 = 32 bytes, or 56
        // with a morph's second matrix. A solid style is a kind and one colour, or two for a
        // morph.
        const uint32_t need = morph ? 56 : 32;
        // Index 0 is refused before index - 1 can wrap. Index 3 in the table at 32 reads the word
        // at 40; if that holds 100, the style starts at 104.
        if (index == 0 || !span.Has(tableOffset + 4 * (index - 1), 4)) {
            return {};
        }
        const uint32_t at = Relative(qvFlashLoad32(span.data + tableOffset + 4 * (index - 1)));
        // Enough to read the kind; the full length is checked below, once the kind tells how long
        // the style is. Callers can then read every field of a returned style.
        if (!span.Has(at, 8)) {
            return {};
        }
        const uint32_t kind = qvFlashLoad32(span.data + at);
        const bool bitmap = kind == kFillBitmap || kind == kFillBitmapClipped;
        const uint32_t bytes = bitmap ? need : (morph ? 12 : 8);
        if (!span.Has(at, bytes)) {
            return {};
        }
        return {span.data + at, bytes};
    }

    // Checked because the constructor's own failure message asks for the id when the record may be
    // too short to hold one.
    int Id() const { return span.Has(kOffCharacterId, 4) ? static_cast<int>(qvFlashLoad32(span.data + 8)) : -1; }

private:
    // The sum may wrap or lead outside, so each result goes through span.Has before it is read.
    uint32_t Relative(uint32_t stored) const { return kShapeBase + stored; }
    // Ends the walk for good and answers false, so that Next can return it directly. The message
    // appears once per player, but the walk stops every time.
    bool Fail(const char* why) {
        qvFlashLogOnce(player, kOnceBadShape, "DrawShape: %s (shape %d of \"%s\")", why, Id(), player.name);
        done = true;
        return false;
    }

    qvFlashPlayer& player;
    qvFlashSpan span;
    uint32_t vertexBytes;
    bool morph;
    uint32_t position = 0;
    uint32_t table = kOffShapeTable;
    int32_t walked = 0;
    bool done = false;
};

// Morph vertices interpolated into the player's scratch words (4 bytes a vertex, as in the image).
uint8_t* Interpolate(qvFlashPlayer& p, const uint8_t* source, uint32_t count, uint32_t ratio) {
    if (count > static_cast<uint32_t>(p.settings.numDrawWords > 0 ? p.settings.numDrawWords : 0) || !p.drawWords) {
        qvFlashLogOnce(p, kOnceMorphRoom, "DrawMorphShape: %u vertices exceed the %d scratch words of \"%s\"",
                       count, static_cast<int>(p.settings.numDrawWords), p.name);
        return nullptr;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(p.drawWords);
    // At ratio 16384 the weights are 49152 and 16384, so a coordinate going from 100 to 200
    // becomes 8192000 >> 16 = 125.
    const int64_t w1 = kRatioOne - ratio, w2 = ratio;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* v = source + 8 * i;
        for (int c = 0; c < 2; ++c) {
            const int64_t start = static_cast<int16_t>(qvFlashLoad16(v + 2 * c));
            const int64_t end = static_cast<int16_t>(qvFlashLoad16(v + 4 + 2 * c));
            const uint16_t value = static_cast<uint16_t>(static_cast<int16_t>((start * w1 + end * w2) >> 16));
            // The low byte goes first, the order in which VertexX and VertexY read the coordinates
            // back.
            out[4 * i + 2 * c] = static_cast<uint8_t>(value);
            out[4 * i + 2 * c + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return out;
}

// The cast restores the sign: 65516 in the image is -20. The stride is 4 bytes, so morph vertices
// must go through Interpolate first.
float VertexX(const uint8_t* v, uint32_t i) { return static_cast<int16_t>(qvFlashLoad16(v + 4 * i)); }
float VertexY(const uint8_t* v, uint32_t i) { return static_cast<int16_t>(qvFlashLoad16(v + 4 * i + 2)); }

// Appends six floats for each triangle. The points carry the clip's transform but not the player's
// scale and origin, unlike those of qvFlashScreenPoint.
void WriteMask(qvFlashPlayer& p, const qvFlashRenderState& s, const uint8_t* v, uint32_t triangles, bool strip) {
    for (uint32_t t = 0; t < triangles; ++t) {
        // One float stays free for the marker that closes the mask.
        if (p.maskCount + 6 >= p.maskCapacity) {
            qvFlashLogOnce(p, kOnceMaskRoom, "WriteMask: the %d mask floats of \"%s\" are full",
                           static_cast<int>(p.maskCapacity), p.name);
            return;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            // Triangle t of a strip reuses two vertices of the one before it, taking t, t + 1 and
            // t + 2; in a list it owns 3t to 3t + 2.
            const uint32_t i = strip ? t + k : 3 * t + k;
            float x, y;
            Transform(s, VertexX(v, i), VertexY(v, i), x, y);
            p.maskData[p.maskCount++] = x;
            p.maskData[p.maskCount++] = y;
        }
    }
}

// Draws triangles with a fill style; `ratio` interpolates a morph's fill.
void DrawTriangles(qvFlashPlayer& p, const qvFlashRenderState& s, const qvFlashSpan& fill, const uint8_t* v,
                   uint32_t count, bool strip, uint32_t ratio, bool morph) {
    if (count == 0) {
        return;
    }
    // White is the starting colour, so a bitmap is tinted only by the clip's colour transform, and
    // a missing bitmap shows as white.
    uint8_t colour[4];
    memcpy(colour, kWhite, 4);
    float bitmapMatrix[6];
    qvFlashSpan bitmap;
    const uint32_t kind = qvFlashLoad32(fill.data);
    if (kind == kFillBitmap || kind == kFillBitmapClipped) {
        const float t = static_cast<float>(ratio) / kRatioMax;
        // The start matrix lies at byte 8 and a morph's end matrix at byte 32, 24 bytes further
        // on.
        for (int i = 0; i < 6; ++i) {
            const float start = qvFlashLoadFloat(fill.data + 8 + 4 * i);
            bitmapMatrix[i] = morph ? (1.0f - t) * start + t * qvFlashLoadFloat(fill.data + 32 + 4 * i) : start;
        }
        const uint32_t id = qvFlashLoad32(fill.data + 4);
        // The dictionary gives whichever record holds the id, so its kind is checked before it is
        // treated as a bitmap.
        const int32_t record = id < static_cast<uint32_t>(p.dictionaryLength) ? p.dictionary[id] : -1;
        const int32_t bitmapKind = qvFlashRecordKind(p, record);
        if (bitmapKind == kKindBitsLossless || bitmapKind == kKindBitsKeyed) {
            bitmap = qvFlashRecordSpan(p, record);
            if (!bitmap.Has(0, kBitmapRecordBytes)) {
                bitmap = {};
            }
        }
        if (!bitmap.data) {
            qvFlashLogOnce(p, kOnceBitmapId, "DrawTriangles: fill bitmap %u of \"%s\" is not a bitmap; drawn white",
                           id, p.name);
        }
    } else if (morph) {
        BlendColour(fill.data + 4, fill.data + 8, ratio, colour);
    } else {
        memcpy(colour, fill.data + 4, 4);
    }
    // The texture is bound before the primitive begins. An empty span selects the plain texture,
    // so a solid fill does not inherit the previous bitmap.
    qvFlashBindBitmapRecord(p, bitmap);
    uint8_t shown[4];
    qvFlashApplyColour(s, colour, shown);
    // For a strip, count is already the number of vertices; for a list it is the number of
    // triangles.
    const uint32_t vertices = strip ? count : 3 * count;
    qvFlashBeginPrimitive(p.handle, static_cast<int>(vertices), strip ? kFlashPrimTriangleStrip : kFlashPrimTriangleList);
    qvFlashSetColor(p.handle, shown[0], shown[1], shown[2], shown[3]);
    if (!qvFlashDrawing(p)) {
        return;
    }
    for (uint32_t i = 0; i < vertices; ++i) {
        const float x = VertexX(v, i), y = VertexY(v, i);
        float sx, sy, u = 0.0f, w = 0.0f;
        qvFlashScreenPoint(p, s, x, y, sx, sy);
        if (bitmap.data) {
            // The texture position comes from the shape's own coordinates and not from the screen
            // point, so the bitmap moves and turns with the clip.
            qvFlashMapBitmapUV(bitmapMatrix, bitmap, x, y, u, w);
        }
        qvFlashEmit(p, sx, sy, u, w);
    }
    qvFlashEndPrimitive(p.handle);
}

void DrawLines(qvFlashPlayer& p, const qvFlashRenderState& s, const uint8_t* points, uint32_t count,
               const uint8_t colour[4]) {
    if (count == 0) {
        return;
    }
    uint8_t shown[4];
    qvFlashApplyColour(s, colour, shown);
    // Lines carry no bitmap, so the empty span puts the plain texture in force.
    qvFlashBindBitmapRecord(p, {});
    qvFlashBeginPrimitive(p.handle, static_cast<int>(count), kFlashPrimLineStrip);
    qvFlashSetColor(p.handle, shown[0], shown[1], shown[2], shown[3]);
    if (!qvFlashDrawing(p)) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float sx, sy;
        qvFlashScreenPoint(p, s, VertexX(points, i), VertexY(points, i), sx, sy);
        qvFlashEmit(p, sx, sy, 0.0f, 0.0f);
    }
    qvFlashEndPrimitive(p.handle);
}

// Despite its name, first is false until the box holds a point and true afterwards. Callers start
// it at false; if it is still false at the end, b was never written.
void Grow(float (&b)[4], bool& first, float x, float y) {
    if (!first) {
        b[0] = b[1] = x;
        b[2] = b[3] = y;
        first = true;
        return;
    }
    b[0] = std::fmin(b[0], x);
    b[1] = std::fmax(b[1], x);
    b[2] = std::fmin(b[2], y);
    b[3] = std::fmax(b[3], y);
}

void DrawSubRecords(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool writeMask, bool morph,
                    uint32_t ratio) {
    ShapeWalker walker(p, record, morph);
    SubRecord sub;
    while (walker.Next(sub)) {
        const bool strip = sub.kind == kSubStrip;
        const uint32_t vertices = sub.kind == kSubTriangles ? 3 * sub.count : sub.count;
        const uint8_t* v = sub.points;
        // Lines are left out of masks, so their points are not interpolated when one is being
        // written.
        if (morph && (sub.kind != kSubLines || !writeMask)) {
            v = Interpolate(p, sub.points, vertices, ratio);
            if (!v) {
                // Skips only this sub-record; smaller ones after it may still fit the scratch
                // buffer.
                continue;
            }
        }
        if (sub.kind == kSubLines) {
            if (!writeMask) {
                uint8_t colour[4];
                if (morph) {
                    BlendColour(sub.colour, sub.colour + 4, ratio, colour);
                } else {
                    memcpy(colour, sub.colour, 4);
                }
                DrawLines(p, s, v, sub.count, colour);
            }
            continue;
        }
        // A strip of 5 vertices makes 3 triangles. Fewer than 3 make none, and the test keeps the
        // unsigned subtraction from wrapping.
        const uint32_t triangles = strip ? (sub.count >= 3 ? sub.count - 2 : 0) : sub.count;
        // A mask needs only the outline, so it is written before the fill is looked up and does
        // not depend on a valid one.
        if (writeMask) {
            WriteMask(p, s, v, triangles, strip);
            continue;
        }
        const qvFlashSpan fill = walker.Fill(sub.table, sub.fill);
        if (!fill.data) {
            qvFlashLogOnce(p, kOnceBadShape, "DrawShape: fill %u outside the table of shape %d of \"%s\"", sub.fill,
                           walker.Id(), p.name);
            continue;
        }
        if (strip ? sub.count >= 3 : sub.count > 0) {
            // This takes sub.count and not triangles, because DrawTriangles expects the vertex
            // count for a strip.
            DrawTriangles(p, s, fill, v, sub.count, strip, ratio, morph);
        }
    }
}

}  // namespace

// An index out of range, including the -1 used for no record, gives an empty span, which callers
// detect by its null data or through Has.
qvFlashSpan qvFlashRecordSpan(const qvFlashPlayer& p, int32_t record) {
    if (record < 0 || record >= p.recordCount) {
        return {};
    }
    return {p.image + p.records[record].offset, p.records[record].size};
}

// Each bit stands for one kind of message in one player. The bit is set before the text is
// formatted, and a repeat answers false without doing any work.
bool qvFlashLogOnce(qvFlashPlayer& p, uint32_t bit, const char* format, ...) {
    if (p.loggedOnce & bit) {
        return false;
    }
    p.loggedOnce |= bit;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed through "%s", so a percent sign in a movie's name is not read as
    // a format again. Text beyond 511 characters is cut.
    QV_LOG_ERR(qvFlashGetLibrary(), "%s", text);
    return true;
}

// The clip's matrix comes first, then the player's scale and origin: an x of 200 under an identity
// matrix, with scale 0.05 and origin 10, lands at 20.
void qvFlashScreenPoint(const qvFlashPlayer& p, const qvFlashRenderState& s, float x, float y, float& sx, float& sy) {
    float wx, wy;
    Transform(s, x, y, wx, wy);
    sx = wx * p.scaleX + p.originX;
    sy = wy * p.scaleY + p.originY;
}

uint32_t qvFlashApplyColour(const qvFlashRenderState& s, const uint8_t rgba[4], uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        // A channel of 200 with mult 128 and add 30 becomes 100 + 30 = 130. Clamping comes last,
        // since a multiplier or add can push the sum outside a byte.
        out[i] = (s.flags & kStateColour) ? Clamp255(((rgba[i] * s.mult[i]) >> 8) + s.add[i]) : rgba[i];
    }
    return Argb(out);
}

void qvFlashMapBitmapUV(const float bm[6], const qvFlashSpan& bitmap, float x, float y, float& u, float& v) {
    const float a = bm[kMatScaleX], d = bm[kMatScaleY], b = bm[kMatSkew0], c = bm[kMatSkew1];
    const float det = a * d - b * c;
    // A flat matrix cannot be inverted, so all points then share one texture position.
    if (det == 0.0f || !bitmap.Has(0, kBitmapRecordBytes)) {
        u = v = 0.0f;
        return;
    }
    // Applies the inverse of the fill matrix to turn shape coordinates into bitmap pixels. With a
    // scale of 20 on both axes and no offset, an x of 640 gives 20 * 640 / 400 = 32.
    const float X = (d * (x - bm[kMatTransX]) - c * (y - bm[kMatTransY])) / det;
    const float Y = (a * (y - bm[kMatTransY]) - b * (x - bm[kMatTransX])) / det;
    const uint32_t width = qvFlashLoad32(bitmap.data + kOffBitmapSize);
    const uint32_t height = qvFlashLoad32(bitmap.data + kOffBitmapSize + 4);
    const float uMin = qvFlashLoadFloat(bitmap.data + 20), vMin = qvFlashLoadFloat(bitmap.data + 24);
    const float uMax = qvFlashLoadFloat(bitmap.data + 28), vMax = qvFlashLoadFloat(bitmap.data + 32);
    float fu = width ? X / static_cast<float>(width) : 0.0f;
    float fv = height ? Y / static_cast<float>(height) : 0.0f;
    // Held to 0 to 1 before it is spread over the stored range, so the result stays within the
    // bitmap's own part of the texture. Pixel 32 of 64 is 0.5, which lies at 0.25 when the range
    // is 0 to 0.5.
    fu = std::fmin(1.0f, std::fmax(0.0f, fu));
    fv = std::fmin(1.0f, std::fmax(0.0f, fv));
    u = uMin + (uMax - uMin) * fu;
    v = vMin + (vMax - vMin) * fv;
}

// Returns the record index of the first bitmap fill that leads to a usable bitmap; fills with a
// bad id or a wrong kind are passed over. characterId is written only on success.
int32_t qvFlashShapeFirstBitmap(qvFlashPlayer& p, int32_t record, uint32_t& characterId) {
    const int32_t kind = qvFlashRecordKind(p, record);
    if (kind != kKindDefineShape && kind != kKindMorphShape) {
        return -1;
    }
    ShapeWalker walker(p, record, kind == kKindMorphShape);
    SubRecord sub;
    while (walker.Next(sub)) {
        if (sub.kind == kSubLines) {
            continue;
        }
        const qvFlashSpan fill = walker.Fill(sub.table, sub.fill);
        const uint32_t fillKind = fill.data ? qvFlashLoad32(fill.data) : 0;
        if (fillKind != kFillBitmap && fillKind != kFillBitmapClipped) {
            continue;
        }
        const uint32_t id = qvFlashLoad32(fill.data + 4);
        const int32_t bitmap = id < static_cast<uint32_t>(p.dictionaryLength) ? p.dictionary[id] : -1;
        const int32_t bitmapKind = qvFlashRecordKind(p, bitmap);
        if ((bitmapKind == kKindBitsLossless || bitmapKind == kKindBitsKeyed) &&
            qvFlashRecordSpan(p, bitmap).Has(0, kBitmapRecordBytes)) {
            characterId = id;
            return bitmap;
        }
    }
    return -1;
}

void qvFlashBindBitmapRecord(qvFlashPlayer& p, const qvFlashSpan& bitmap) {
    if (p.settings.renderMode == kRenderModeNone || !p.context.batch) {
        return;
    }
    const uint32_t texture = bitmap.Has(0, kBitmapRecordBytes) ? qvFlashLoad32(bitmap.data + kOffBitmapTexture)
                                                              : kFlashPlainTexture;
    // With lockDraw set, the lock is expected to be held on entry; it is released around
    // SetTexture and held again on return. Reading the setting once keeps the two calls paired.
    const bool unlock = p.settings.lockDraw != 0;
    if (unlock) {
        qvFlashUnlock();
    }
    p.context.batch->SetTexture(texture);
    if (unlock) {
        qvFlashLock();
    }
}

void qvFlashDrawShape(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool writeMask,
                      qvFlashClip* clip) {
    // The clip's mask is put in force before anything is drawn, but not while this shape is itself
    // being written as a mask.
    if (!writeMask) {
        qvFlashApplyMask(p, clip);
    }
    DrawSubRecords(p, record, s, writeMask, false, 0);
}

void qvFlashDrawMorphShape(qvFlashPlayer& p, int32_t record, const qvFlashRenderState& s, bool writeMask,
                           uint32_t ratio, qvFlashClip* clip) {
    if (!writeMask) {
        qvFlashApplyMask(p, clip);
    }
    // The ratio is capped so that 65536 - ratio stays positive; a larger value would wrap the
    // unsigned weight of the start shape.
    DrawSubRecords(p, record, s, writeMask, true, ratio > 0xFFFF ? 0xFFFF : ratio);
}

// All four corners are transformed, because under rotation or skew any of them can become an
// extreme. The box is extended, not restarted, so several calls can share b and first.
void qvFlashGetTransformedBounds(const float m[6], const float rect[4], float (&b)[4], bool& first) {
    const float xs[2] = {rect[0], rect[1]};
    const float ys[2] = {rect[2], rect[3]};
    for (const float x : xs) {
        for (const float y : ys) {
            Grow(b, first, x * m[kMatScaleX] + y * m[kMatSkew1] + m[kMatTransX],
                 x * m[kMatSkew0] + y * m[kMatScaleY] + m[kMatTransY]);
        }
    }
}

// Measures the interpolated vertices themselves, line points included. It reads the 8-byte
// vertices directly, so it needs no scratch buffer and is not limited by its size.
void qvFlashGetMorphBounds(qvFlashPlayer& p, int32_t record, const float m[6], uint32_t ratio, float (&b)[4],
                           bool& first) {
    ShapeWalker walker(p, record, true);
    SubRecord sub;
    // w2 comes out as the capped ratio, so the weights match those used for drawing. The 64-bit
    // types keep negative coordinates signed in the products.
    const int64_t w1 = kRatioOne - (ratio > 0xFFFF ? 0xFFFF : ratio), w2 = kRatioOne - w1;
    while (walker.Next(sub)) {
        const uint32_t n = sub.kind == kSubTriangles ? 3 * sub.count : sub.count;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* v = sub.points + 8 * i;
            const float x = static_cast<float>((static_cast<int16_t>(qvFlashLoad16(v)) * w1 +
                                                static_cast<int16_t>(qvFlashLoad16(v + 4)) * w2) >> 16);
            const float y = static_cast<float>((static_cast<int16_t>(qvFlashLoad16(v + 2)) * w1 +
                                                static_cast<int16_t>(qvFlashLoad16(v + 6)) * w2) >> 16);
            Grow(b, first, x * m[kMatScaleX] + y * m[kMatSkew1] + m[kMatTransX],
                 x * m[kMatSkew0] + y * m[kMatScaleY] + m[kMatTransY]);
        }
    }
}

// Morphs are measured vertex by vertex because their shape depends on the ratio; shapes, texts and
// edit texts use the rectangle stored in the record. Other kinds and short records leave b and
// first untouched.
void qvFlashDefinitionBounds(qvFlashPlayer& p, int32_t record, const float m[6], uint32_t ratio, float (&b)[4],
                             bool& first) {
    const int32_t kind = qvFlashRecordKind(p, record);
    if (kind == kKindMorphShape) {
        qvFlashGetMorphBounds(p, record, m, ratio, b, first);
        return;
    }
    if (kind != kKindDefineShape && kind != kKindDefineText && kind != kKindEditText) {
        return;
    }
    const qvFlashSpan span = qvFlashRecordSpan(p, record);
    if (!span.Has(kOffDefinitionRect, 16)) {
        return;
    }
    float rect[4];
    for (int i = 0; i < 4; ++i) {
        rect[i] = qvFlashLoadFloat(span.data + kOffDefinitionRect + 4 * i);
    }
    qvFlashGetTransformedBounds(m, rect, b, first);
}
