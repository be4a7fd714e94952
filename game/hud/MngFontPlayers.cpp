/*
 * Collects the frame's HUD texts as textured quads in one batch and posts it to the 2D scene. Draw
 * sets the screen size, empties the batch, adds the race drivers' labels and then runs the
 * district display, whose hook leads back here into DrawDistrict. Driver labels pass from
 * RaceCandidates through PlaceLabels, which works out position and alpha, to AddString. Measure
 * and AddString both use the font that SelectFont made current, so the font must be chosen before
 * either is called.
 */
#include "hud/MngFontPlayers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "camera/CameraProjection.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/MngResources.h"
#include "flash/FlashRenderHost.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "hud/MngDistrict.h"
#include "player/GServicePlayerData.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

MngFontPlayers* g_fontPlayers = nullptr;
FontPlayersRaceHooks g_raceHooks;

constexpr qvRenderVertexFormat kFontPlayersFormat{{0, 1, 0, 1, 0, 0}, 1};  // a colour and a texture set
constexpr int32_t kAttributeColour = 2;   // stream kind B: one 32-bit colour
constexpr int32_t kAttributeTexture = 4;  // stream kind D: two floats
constexpr int32_t kQuadVertices = 6;      // two triangles a character
constexpr uintptr_t kLabelBatchAlignment = 16;
constexpr float kMetresToYards = 1.0936133f;
constexpr float kMetresToMiles = 0.001f * 0.6215041f;
constexpr float kMetresPerKm = 1000.0f;
constexpr uint8_t kLabelWhite = 255;

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

}  // namespace

void SetFontPlayersRaceHooks(const FontPlayersRaceHooks& hooks) { g_raceHooks = hooks; }

MngFontPlayers::MngFontPlayers() {
    // The first instance is published and receives the district texts; a later one leaves the
    // pointer and the hook alone, as does its destructor.
    if (!g_fontPlayers) {
        g_fontPlayers = this;
        MngDistrict::SetDrawHook(&MngFontPlayers::DrawDistrictHook);
    }
}

MngFontPlayers::~MngFontPlayers() {
    ReleaseBatch();
    if (g_fontPlayers == this) {
        g_fontPlayers = nullptr;
        MngDistrict::SetDrawHook(nullptr);
    }
}

MngFontPlayers* MngFontPlayers::Current() { return g_fontPlayers; }

// ---- the fonts and the batch ----

// The game font bank's default font and "MRV_BIG"; a font the bank lacks is rasterised from the
// system's face instead, so that the texts still show.
void MngFontPlayers::Init() {
    CFontResource& fonts = GetMngResourcesService().fonts;
    const CFontRecord* bigFont = nullptr;
    if (fonts.Count() > 0) {
        fonts.SelectFont(kFontPlayersBigFont);
        // The name is compared because bigFont must be the requested font and not another one that
        // happens to be current; a null bigFont leads to the fallback below.
        bigFont = strcasecmp(fonts.Current()->name, kFontPlayersBigFont) == 0 ? fonts.Current() : nullptr;
        fonts.SelectFont(nullptr);
    }
    // The bank font is tried before the check for a built face, so a repeated Init can move from a
    // rasterised face to the bank's, but does not rasterise a second time.
    if (!face.FromBank() && !(fonts.Default() && face.UseBankFont(*fonts.Default())) && !face.Built()) {
        face.Build(kFontPlayersFace, kFontPlayersFacePixels, false);
    }
    if (!big.FromBank() && !(bigFont && big.UseBankFont(*bigFont)) && !big.Built()) {
        big.Build(kFontPlayersFace, kFontPlayersBigPixels, true);
    }
    current = &face;
    MakeBatch();
}

void MngFontPlayers::Exit() {
    ReleaseBatch();
    face.Release();
    big.Release();
}

// The batch lives in the render library: it is made once the library runs.
bool MngFontPlayers::MakeBatch() {
    // While the library is not ready this returns without marking a failure, and Draw tries again
    // next frame. A failed creation sets batchFailed, which stops further attempts until
    // ReleaseBatch clears it.
    if (batchMade || batchFailed || qvRenderGetLibrary().state != QV_RENDER_READY) {
        return batchMade;
    }
    const uint32_t size =
        qvRenderBatch::GetMemorySize(kFontPlayersPrimitives, kFontPlayersVertices, 0, &kFontPlayersFormat, false);
    memory.reset(new uint8_t[size + kLabelBatchAlignment]);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.get());
    // Rounds the start up to 16 bytes: a remainder of 8 adds 8, and the outer modulo turns a
    // remainder of 0 into 0 instead of 16. The extra 16 bytes allocated cover the shift.
    uint8_t* aligned = memory.get() + ((kLabelBatchAlignment - raw % kLabelBatchAlignment) % kLabelBatchAlignment);
    batchMade = batch.Create(aligned, size, kFontPlayersPrimitives, kFontPlayersVertices, 0, true, &kFontPlayersFormat,
                             "FontPlayersList", false);
    if (!batchMade) {
        QV_LOG_ERR(g_gameLibrary, "MngFontPlayers: the batch \"FontPlayersList\" could not be made");
        memory.reset();
        batchFailed = true;
    }
    return batchMade;
}

void MngFontPlayers::ReleaseBatch() {
    // The batch was created inside this memory, so it is destroyed before the memory is freed.
    if (batchMade) {
        batch.Destroy();
        batchMade = false;
    }
    batchFailed = false;
    memory.reset();
}

void MngFontPlayers::SelectFont(const char* name) {
    GetMngResourcesService().fonts.SelectFont(name);
    // Null, or a name other than the big font's, selects the normal face, so SelectFont(nullptr)
    // is the way back after big text.
    current = name && strcasecmp(name, kFontPlayersBigFont) == 0 ? &big : &face;
}

// ---- texts ----

void MngFontPlayers::FormatDistance(float metres, bool imperial, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return;
    }
    const size_t room = static_cast<size_t>(std::min(size, kFontPlayersDistanceSize));
    if (imperial) {
        // Imperial example: 500 m is 0.311 miles, below one, so it prints as "546yrd", while 2000
        // m prints as "1.243mi". Negative distances are raised to 0 before the conversion to
        // unsigned, which is undefined for them.
        const float miles = metres * kMetresToMiles;
        if (miles < 1.0f) {
            snprintf(buffer, room, "%uyrd", static_cast<unsigned>(std::max(metres * kMetresToYards, 0.0f)));
        } else {
            snprintf(buffer, room, "%.3fmi", miles);
        }
    } else if (metres < kMetresPerKm) {
        snprintf(buffer, room, "%um", static_cast<unsigned>(std::max(metres, 0.0f)));
    } else {
        snprintf(buffer, room, "%.3fkm", metres / kMetresPerKm);
    }
}

float MngFontPlayers::Measure(const char* text) const {
    float width = 0.0f;
    for (const char* c = text; *c; ++c) {
        // The cast keeps bytes from 128 up from becoming negative glyph codes where char is
        // signed. The width is unscaled; callers multiply it by their scale.
        width += current->Glyph(static_cast<uint8_t>(*c)).advance;
    }
    return width;
}

float MngFontPlayers::MeasureText(const char* format, ...) {
    char text[kFontPlayersTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return Measure(text);
}

bool MngFontPlayers::AddText(float x, float y, float scale, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                             const char* format, ...) {
    char text[kFontPlayersTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return AddString(x, y, scale, Argb(red, green, blue, alpha), text);
}

bool MngFontPlayers::AddString(float x, float y, float scale, uint32_t colour, const char* text) {
    const int32_t length = static_cast<int32_t>(strlen(text));
    // The comparisons are written so that a zero, negative or NaN screen size is rejected before
    // the divisions below.
    if (!batchMade || length == 0 || !(screenWidth > 0.0f) || !(screenHeight > 0.0f)) {
        return false;
    }
    batch.SetMaterial(current->Material());
    if (!batch.Begin(kGfxTriangleList, length * kQuadVertices)) {
        return false;  // the batch is full: the text is left out whole
    }
    const float top = y / screenHeight;
    const float bottom = (y + current->CellHeight() * scale) / screenHeight;
    float pen = x;
    for (int32_t i = 0; i < length; ++i) {
        const HudGlyph& glyph = current->Glyph(static_cast<uint8_t>(text[i]));
        const float left = pen / screenWidth;
        pen += glyph.advance * scale;
        const float right = pen / screenWidth;
        // Each row holds a position as a fraction of the screen, then a texture coordinate. The
        // two triangles share the edge from top right to bottom left, and three characters take 18
        // vertices.
        const float corners[kQuadVertices][4] = {
            {left, top, glyph.u0, glyph.v0},     {right, top, glyph.u1, glyph.v0},
            {left, bottom, glyph.u0, glyph.v1},  {right, top, glyph.u1, glyph.v0},
            {right, bottom, glyph.u1, glyph.v1}, {left, bottom, glyph.u0, glyph.v1},
        };
        for (const auto& corner : corners) {
            batch.SetAttribute(kAttributeColour, 0, &colour);
            batch.SetAttribute(kAttributeTexture, 0, &corner[2]);
            batch.AddVertex(corner[0], corner[1], 0.0f);
        }
    }
    batch.End();
    return true;
}

// ---- the labels ----

float MngFontPlayers::TextScale(float height) {
    return height <= static_cast<float>(kFontPlayersSmallScreenLines) ? kFontPlayersSmallScreenScale : 1.0f;
}

// Fades a label by its gap to the labels already placed. Per axis, the gap is the distance between
// centres less the half sizes, with a fixed 8 pixels for this label's own half height. The larger
// axis counts, so zero or less means the boxes overlap on both. Two labels 100 wide at x 0 and 120
// on the same line are 20 pixels apart. The lowest alpha found wins, and without neighbours it
// stays 255.
int32_t MngFontPlayers::FadeAgainst(const FontPlayersLabel& label, const FontPlayersLabel* placed, int32_t count,
                                    int32_t* overlaps) {
    int32_t alpha = 255;
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const FontPlayersLabel& other = placed[i];
        const float across = std::fabs((label.x + label.width * 0.5f) - (other.x + other.width * 0.5f)) -
                             (label.width + other.width) * 0.5f;
        const float down = std::fabs((label.y + label.height * 0.5f) - (other.y + other.height * 0.5f)) - 8.0f -
                           other.height * 0.5f;
        const float gap = std::max(across, down);
        if (gap <= 0.0f) {
            ++found;
            alpha = kFontPlayersCrowdedAlpha;
        } else if (gap < kFontPlayersFadeGap) {
            alpha = std::min(alpha, kFontPlayersCrowdedAlpha + static_cast<int32_t>(kFontPlayersAlphaPerPixel * gap));
        }
    }
    if (overlaps) {
        *overlaps = found;
    }
    return alpha;
}

// Turns candidates into labels, nearest first, and returns how many were written; labels needs
// room for kFontPlayersSlots entries. Candidates behind the camera are dropped before the slots
// are counted. If more remain than fit, the first in input order are kept, not the nearest. The
// stable sort keeps input order at equal distance.
int32_t MngFontPlayers::PlaceLabels(const FontPlayersCandidate* candidates, int32_t count, float width, float height,
                                    bool wideFormat, bool imperial, FontPlayersLabel* labels) {
    const FontPlayersCandidate* order[kFontPlayersSlots] = {};
    int32_t filled = 0;
    for (int32_t i = 0; i < count && filled < kFontPlayersSlots; ++i) {
        if (candidates[i].inFront) {
            order[filled++] = &candidates[i];
        }
    }
    std::stable_sort(order, order + filled, [](const FontPlayersCandidate* a, const FontPlayersCandidate* b) {
        return a->distance < b->distance;
    });
    const float scale = TextScale(height);
    const float line = height * kFontPlayersLineFactor * (wideFormat ? 1.0f : kFontPlayersNarrowLine);
    int32_t overlapsSoFar = 0;
    for (int32_t n = 0; n < filled; ++n) {
        const FontPlayersCandidate& c = *order[n];
        FontPlayersLabel& label = labels[n];
        // The reset matters for height, which is not set below but is read by FadeAgainst.
        label = FontPlayersLabel{};
        char distance[kFontPlayersDistanceSize];
        FormatDistance(c.distance, imperial, distance, sizeof distance);
        const bool shortName = strlen(c.name) < static_cast<size_t>(kFontPlayersLongName);
        // Maps -1..1 with y up to pixels with y down: x = 0.5 on a 1280 wide screen gives 960, and
        // y = 1 gives the top line.
        const float sx = (c.x + 1.0f) * 0.5f * width;
        const float sy = (1.0f - c.y) * 0.5f * height;
        char text[kFontPlayersTextSize];
        if (shortName) {
            snprintf(text, sizeof text, "(%s)%s", distance, c.name);
        } else {
            snprintf(text, sizeof text, "%s", c.name);
        }
        float labelWidth = Measure(text) * scale;
        float x = sx - labelWidth * 0.5f;
        // A label crossing an edge is pinned there with an arrow on that side. The arrow changes
        // the text, so the width is measured again; on the right, x depends on the new width.
        if (x < 0.0f) {
            if (shortName) {
                snprintf(text, sizeof text, "%c%s(%s)", kFontPlayersLeftArrow, c.name, distance);
            } else {
                snprintf(text, sizeof text, "%c%s", kFontPlayersLeftArrow, c.name);
            }
            labelWidth = Measure(text) * scale;
            x = 0.0f;
        } else if (x + labelWidth > width) {
            if (shortName) {
                snprintf(text, sizeof text, "(%s)%s%c", distance, c.name, kFontPlayersRightArrow);
            } else {
                snprintf(text, sizeof text, "%s%c", c.name, kFontPlayersRightArrow);
            }
            labelWidth = Measure(text) * scale;
            x = width - labelWidth;
        }
        label.x = x;
        label.y = sy - line;
        label.width = labelWidth;
        int32_t overlaps = 0;
        label.alpha = FadeAgainst(label, labels, n, &overlaps);
        // The raise uses the overlaps counted before this label: the first crowded label stays
        // put, and if it had two overlaps the next one goes up by two steps. The alpha comes from
        // the position before the raise, while later labels are compared with the raised one.
        if (overlaps > 0) {
            label.y -= kFontPlayersRaise * static_cast<float>(overlapsSoFar);
            overlapsSoFar += overlaps;
        }
        snprintf(label.text, sizeof label.text, "%s", text);
    }
    return filled;
}

// ---- the frame ----

void MngFontPlayers::DrawDistrictHook(const char* text, float right, float line, int32_t alpha) {
    if (g_fontPlayers) {
        g_fontPlayers->DrawDistrict(text, right, line, alpha);
    }
}

// The district's name ends at the right mark, in the big font.
void MngFontPlayers::DrawDistrict(const char* text, float right, float line, int32_t alpha) {
    SelectFont(kFontPlayersBigFont);
    const float width = Measure(text);
    // The left edge is worked back from the right mark: on a 1920 wide screen the mark is at 1815,
    // so a name 300 wide starts at 1515.
    AddString(right * screenWidth - width, line * screenHeight, 1.0f,
              Argb(kLabelWhite, kLabelWhite, kLabelWhite, static_cast<uint8_t>(std::clamp(alpha, 0, 255))), text);
    SelectFont(nullptr);
}

int32_t MngFontPlayers::RaceCandidates(FontPlayersCandidate* out, int32_t capacity) {
    if (!g_raceHooks.drivers || !out || capacity <= 0) {
        return 0;
    }
    FontPlayersDriver drivers[kFontPlayersSlots];
    // The hook's count is clamped because it bounds the reads from drivers.
    const int32_t listed = std::clamp(g_raceHooks.drivers(drivers, kFontPlayersSlots), 0, kFontPlayersSlots);
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* own = cars ? cars->GetPlayerCarState() : nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < listed && count < capacity; ++i) {
        const CarState* car = drivers[i].car;
        if (!car || car == own || !car->displayModel || car->displayModel->hidden) {
            continue;
        }
        qvMathVec above = *car->GetPosition();
        above.y += kFontPlayersLift;
        qvMathVec screen;
        float depth = 0.0f;
        WorldToScreen(above, &screen, &depth);
        FontPlayersCandidate& c = out[count++];
        // Cars behind the camera are still listed, with inFront false, and PlaceLabels drops them.
        // Screen fractions become -1..1 with y up, so (0.75, 0.25) gives (0.5, 0.5).
        c.inFront = depth > 0.0f;
        c.x = screen.x * 2.0f - 1.0f;
        c.y = 1.0f - screen.y * 2.0f;
        c.distance = depth;
        // PlaceLabels calls strlen on the name, so a null one becomes an empty string.
        c.name = drivers[i].name ? drivers[i].name : "";
    }
    return count;
}

void MngFontPlayers::DrawLabels(const FontPlayersCandidate* candidates, int32_t count) {
    FontPlayersLabel labels[kFontPlayersSlots];
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    const int32_t placed = PlaceLabels(candidates, count, screenWidth, screenHeight, false, imperial, labels);
    const float scale = TextScale(screenHeight);
    for (int32_t i = 0; i < placed; ++i) {
        const FontPlayersLabel& l = labels[i];
        AddString(l.x, l.y, scale, Argb(kLabelWhite, kLabelWhite, kLabelWhite, static_cast<uint8_t>(l.alpha)), l.text);
    }
}

// Switches the district names off while a running race component asks for it, then restores the
// earlier setting, so names that were off before stay off. A disabled display keeps its timer and
// state, and therefore resumes where it stopped.
void MngFontPlayers::SuspendDistrictDisplay() {
    MngDistrict* district = MngDistrict::Current();
    bool hide = false;
    const bool running = g_raceHooks.component && g_raceHooks.component(&hide);
    if (!district) {
        return;
    }
    if (running && hide) {
        if (!districtsSuspended) {
            districtsWereEnabled = district->enabled;  // kept once, not again each frame it stays hidden
            districtsSuspended = true;
        }
        district->SetEnabled(false);
    } else if (districtsSuspended) {
        district->SetEnabled(districtsWereEnabled);  // the race component went: the names come back too
        districtsSuspended = false;
    }
}

void MngFontPlayers::Draw() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    SetScreenSize(static_cast<float>(renderer.ScreenWidth()), static_cast<float>(renderer.ScreenHeight()));
    if (MakeBatch()) {
        // Last frame's texts are dropped before new ones are added; otherwise they would pile up
        // until the batch is full.
        batch.Clear();
    }
    face.Upload();
    big.Upload();
    if (!raceLabelsLocked && GetPlayerDataService().options.displayOption1 != 0) {
        FontPlayersCandidate candidates[kFontPlayersSlots];
        DrawLabels(candidates, RaceCandidates(candidates, kFontPlayersSlots));
    }
    if (MngDistrict* district = MngDistrict::Current()) {
        district->Update(GetTimer().frameTime);
    }
    // This follows the district's Update, so a change of the switch shows from the next frame on.
    SuspendDistrictDisplay();
    qvRenderScene* scene = FlashGet2DScene();
    if (batchMade && scene && batch.SubBatchesUsed() > 0) {
        // The render list mutex is held while the batch joins the scene; a frame without text
        // posts nothing.
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        scene->AddBatch(&batch, true);
    }
}
