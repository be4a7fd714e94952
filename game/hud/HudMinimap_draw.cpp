// The minimap's picture: its render target and list, the list's fill (pictures, roads, trail, GPS route,
// car markers) and the placeholder's hook that shows the target in the HUD movie.

#include <algorithm>
#include <cmath>

#include "flash/FlashRender.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "frame/HudMinimapView.h"
#include "hud/HudMinimap.h"
#include "hud/MngGPS.h"
#include "player/GServicePlayerData.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kMapColourKind = 2;   // the batch's colour stream
constexpr int32_t kMapTextureKind = 4;  // its texture coordinates
constexpr uint32_t kMapOpaqueWhite = 0xFFFFFFFFu;
constexpr float kMapTargetTexel = 1.0f / static_cast<float>(kHudMapTargetSize);

}  // namespace

// MarkerColour indexes this modulo 12, so player 12 gets the first colour again. The ninth entry
// equals kHudMapRemoteColour, so those markers look alike.
const uint32_t kHudMapPlayerColourTable[kHudMapPlayerColours] = {
    0xFFFFFFFFu, 0xFF66E0FFu, 0xFFDDAF51u, 0xFF93E754u, 0xFFA4AFC1u, 0xFFFD7B68u,
    0xFFFFBA75u, 0xFFFBF999u, 0xFF00007Fu, 0xFF7F007Fu, 0xFF7F7F00u, 0xFF007F7Fu,
};

// The stages build on each other: the target, then the list and materials (the lure's is made on
// the target's bitmap), then the movie texture handle. The pass's target, the view's flag and
// listReady are set once all of that has succeeded; a failure midway goes through ReleaseList,
// which copes with a half-built state.
bool HudMinimap::CreateList() {
    if (listReady) {
        return true;
    }
    if (!qvRenderGetRenderer().device) {
        return false;
    }
    HudMinimapView& view = GetHudMinimapView();
    qvRenderTexture* shared = qvRenderTarget::GetTexture(view.targets[0]);
    // A shared target whose texture has no bitmap counts as absent, and the minimap then makes its
    // own without depth.
    if (shared && shared->bitmap) {
        mapTarget = view.targets[0];
        mapTexture = shared;
    } else if (qvRenderHelper::CreateRenderTarget(ownTarget, kHudMapTargetSize, kHudMapTargetSize,
                                                  kRenderFormatX8R8G8B8, 0, kRenderTargetNoDepth, "HudMapRT", 1, 0,
                                                  false)) {
        mapTarget = ownTarget.target;
        mapTexture = &ownTarget;
    }
    const bool made = mapTarget &&
                      qvRenderHelper::CreateBatch(list, kHudMapSubBatches, kHudMapVertices, kHudMapIndices, nullptr,
                                                  false, true, "HudMapRList") &&
                      plain.Create(kRender2DPlain) && lure.Create(kRender2DPlain, mapTexture->bitmap);
    if (made) {
        lureTexture = FlashRegisterTexture(mapTexture);
    }
    if (!made || !lureTexture) {
        QV_LOG_ERR(g_gameLibrary, "HudMinimap: the map's target or its list \"HudMapRList\" could not be made");
        ReleaseList();
        return false;
    }
    FlashSetTextureMaterial(lureTexture, lure.Body());
    GetRenderService().SetHudMapTarget(mapTarget);
    view.active = true;
    listReady = true;
    return true;
}

// Undoes whatever part of CreateList was done. The pass lets go of the target first, if it still
// draws into this one, so that it is not left holding a target destroyed further down.
void HudMinimap::ReleaseList() {
    if (mapTarget && GetRenderService().Pass(kPassHudMap).targets &&
        GetRenderService().Pass(kPassHudMap).targets[0] == mapTarget) {
        GetRenderService().SetHudMapTarget(nullptr);
    }
    // A failed CreateList never reached listReady, so the view's flag stays as it was.
    if (listReady) {
        GetHudMinimapView().active = false;
    }
    if (lureTexture) {
        FlashReleaseTexture(lureTexture);
        lureTexture = 0;
    }
    for (int32_t i = 0; i <= kHudMapAreaPictures; ++i) {
        pictures[i].Release();
        pictureBitmaps[i] = nullptr;
    }
    lure.Release();
    plain.Release();
    qvRenderHelper::ReleaseBatch(list);
    // A shared target is merely forgotten; one of the minimap's own is destroyed.
    if (ownTarget.target || ownTarget.imageBuffer) {
        qvRenderHelper::DestroyRenderTarget(ownTarget);
    }
    mapTarget = nullptr;
    mapTexture = nullptr;
    listReady = false;
}

void HudMinimap::Submit() {
    if (!listReady || list.SubBatchesUsed() == 0) {
        return;
    }
    qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
    GetRenderService().HudMapScene().AddBatch(&list, true);
}

void HudMinimap::BatchQuad(qvRenderBatch& batch, uint32_t colour, float tu0, float tv0, float tu1, float tv1,
                           float x0, float y0, float x1, float y1) {
    if (!batch.Begin(kGfxTriangleStrip, 4)) {
        return;
    }
    // The strip's two triangles share the diagonal from (x1, y1) to (x0, y0). tv0 goes with y0 and
    // tv1 with y1, so callers choose the picture's direction by the order of their y values.
    const float corners[4][4] = {{x0, y1, tu0, tv1}, {x1, y1, tu1, tv1}, {x0, y0, tu0, tv0}, {x1, y0, tu1, tv0}};
    for (const auto& c : corners) {
        batch.SetAttribute(kMapColourKind, 0, &colour);
        batch.SetAttribute(kMapTextureKind, 0, &c[2]);
        batch.AddVertex(c[0], c[1], 0.0f);
    }
    batch.End();
}

// A network player's index wraps round the table: 14 takes entry 2, while a car without an index
// in slot 5 takes entry 5. A car of kind 1 gets no marker unless it is remote, and then it gets
// the remote colour.
uint32_t HudMinimap::MarkerColour(const HudMapCar& car, bool networkPlayersShown) {
    if (!car.shown || (car.controllerKind == 1 && !car.remote)) {
        return 0;
    }
    if (car.controllerKind == 0) {
        if (!networkPlayersShown) {
            return 0;
        }
        const int32_t index = car.networkIndex >= 0 ? car.networkIndex : car.slot;
        return kHudMapPlayerColourTable[index % kHudMapPlayerColours];
    }
    // AI cars (opponents and police) have no record to be read yet: only remote cars are marked.
    return car.remote ? kHudMapRemoteColour : 0;
}

// At blend 0.25 the alpha is 63 on the way to level 3 and 191 on the way from it, fractions being
// cut off. A blend between two other levels gives 255.
uint32_t HudMinimap::RoadAlpha(int32_t level, int32_t previousLevel, float blend) {
    const float t = std::clamp(blend, 0.0f, 1.0f);
    if (t >= 1.0f) {
        return 255;
    }
    if (level == 3) {
        return static_cast<uint32_t>(t * 255.0f);
    }
    return previousLevel == 3 ? static_cast<uint32_t>((1.0f - t) * 255.0f) : 255;
}

// The map's transforms land the window's unit square on the used part of the target.
qvMathMatrix HudMinimap::Scaled(const qvMathMatrix& m) const {
    qvMathMatrix out = m;
    // Scaling columns 0 and 1 in all four rows, the translation row included, scales the
    // transformed x and y themselves: with usedU at 0.5 the window's right edge lands halfway
    // across the target, which is where DrawLure stops reading.
    for (int32_t row = 0; row < 4; ++row) {
        out[row][0] *= usedU;
        out[row][1] *= usedV;
    }
    return out;
}

// The material is kept while the bitmap's address stays the same. A null bitmap releases the slot
// and returns false; a failed Create leaves the slot null, so the next call tries again.
bool HudMinimap::PictureMaterial(int32_t slot, uint8_t* bitmap) {
    if (pictureBitmaps[slot] != bitmap) {
        pictures[slot].Release();
        pictureBitmaps[slot] = nullptr;
        if (bitmap && pictures[slot].Create(kRender2DPlain, bitmap)) {
            pictureBitmaps[slot] = bitmap;
        }
    }
    return pictureBitmaps[slot] != nullptr;
}

void HudMinimap::DrawPictures(const HudMapContent& content, float t) {
    // The island is drawn at levels 0 and 1, and under the area pictures while a blend to level 2
    // runs. At level 3 it is left out even during the blend. It goes in first so that the areas
    // cover it.
    if ((level <= 1 || (t < 1.0f && level != 3)) && content.island && PictureMaterial(0, content.island)) {
        list.SetTransform(Scaled(worldTransform));
        list.SetMaterial(pictures[0].Body());
        BatchQuad(list, kMapOpaqueWhite, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, worldWidth, worldHeight);
    }
    if (level < 1) {
        return;
    }
    // Each area in the window's unit square, its right and bottom edges a target pixel further so that
    // two neighbours leave no seam.
    list.SetTransform(Scaled(unitTransform));
    const float w = view.x1 - view.x0, h = view.z1 - view.z0;
    if (!(w > 0.0f) || !(h > 0.0f)) {
        return;
    }
    for (int32_t i = 0; i < std::min(content.areaCount, kHudMapAreaPictures); ++i) {
        const HudMapAreaPicture& area = content.areas[i];
        if (!PictureMaterial(1 + i, area.bitmap)) {
            continue;
        }
        list.SetMaterial(pictures[1 + i].Body());
        // With the window from x 1000 to 1800, an area from 1200 to 1968 spans 0.25 to 1.21 plus
        // the extra pixel; parts outside 0 to 1 lie outside the window.
        BatchQuad(list, kMapOpaqueWhite, 0.0f, 0.0f, 1.0f, 1.0f, (area.x0 - view.x0) / w, (area.z0 - view.z0) / h,
                  (area.x1 - view.x0) / w + kMapTargetTexel, (area.z1 - view.z0) / h + kMapTargetTexel);
    }
}

// The roads of the window's cells as one line list: the parts are gathered once (each part once, however
// many cells hold it), their segments counted, then written.
void HudMinimap::DrawRoads(const HudMapContent& content, float t) {
    if (!content.roads) {
        return;
    }
    const CRoadGrid& grid = content.roads->GetGrid();
    const float cx = 0.5f * (view.x0 + view.x1), cz = 0.5f * (view.z0 + view.z1);
    // The box reaches radius from the window's centre in both x and z; Fill cuts the trail and the
    // route to the same box.
    const qvMathVec low{cx - radius, 0.0f, cz - radius, 1.0f}, high{cx + radius, 0.0f, cz + radius, 1.0f};
    constexpr int32_t kCells = 64;
    int32_t cells[2 * kCells];
    const int32_t cellCount = grid.GetCellRange(low, high, cells, kCells);
    int32_t seen = 0;
    int32_t segments = 0;
    for (int32_t c = 0; c < cellCount; ++c) {
        const int32_t ix = cells[2 * c], iz = cells[2 * c + 1];
        for (int32_t e = 0; e < grid.GetCellEntryCount(ix, iz) && seen < kHudMapRoadParts; ++e) {
            const CRoadGridEntry entry = grid.GetCellEntry(ix, iz, e);
            const CRoadPart* part = entry.road && entry.road->GetShape() ? entry.road->GetShape()->GetPart(entry.part)
                                                                         : nullptr;
            if (!part || part->GetPointCount() < 2 || part->GetSegmentCount() < 1 ||
                std::find(seenParts, seenParts + seen, part) != seenParts + seen) {
                continue;
            }
            // The two arrays run in step, as the second pass needs each part's road for its lock
            // group. Gathering stops at 512 parts and further ones go undrawn this frame.
            seenParts[seen] = part;
            seenRoads[seen++] = entry.road;
            segments += part->GetSegmentCount();
        }
    }
    list.SetTransform(Scaled(worldTransform));
    list.SetMaterial(plain.Body());
    // Begin takes the vertex count up front, which is why the segments are counted first: parts of
    // 10 and 5 segments need 30 vertices. The loops below must write exactly that many. If the
    // list refuses, the roads are missing for this frame.
    if (segments == 0 || !list.Begin(kGfxLineList, 2 * segments)) {
        return;
    }
    // The road colours have an empty alpha byte, so the alpha can simply be or-ed in: at blend 0.5
    // it is 127, and an unlocked road becomes 0x7F00C8FF.
    const uint32_t alpha = RoadAlpha(level, previousLevel, t) << 24;
    for (int32_t i = 0; i < seen; ++i) {
        const CRoadPart* part = static_cast<const CRoadPart*>(seenParts[i]);
        const bool open = GServicePlayerData::IsRoadUnlocked(content.player, seenRoads[i]->GetLockGroup());
        const uint32_t colour = alpha | (open ? kHudMapRoadBright : kHudMapRoadDim);
        for (int32_t k = 0; k < part->GetSegmentCount(); ++k) {
            for (int32_t end = 0; end < 2; ++end) {
                const qvMathVec p = part->GetKnot(k + end);
                list.SetAttribute(kMapColourKind, 0, &colour);
                list.AddVertex(p.x, p.z, 0.0f);
            }
        }
    }
    list.End();
}

// The markers as one list of diamonds, sized by the blended window.
void HudMinimap::DrawMarkers(const HudMapContent& content) {
    const int32_t count = std::min(content.markerCount, kHudMapMarkers);
    if (count == 0) {
        return;
    }
    // The size is a fixed share of the window, 0.02 of its width to each side, so markers keep
    // their size on the map at all zooms: 16 units for a window of 800, 327.68 for one of 16384.
    const float halfX = kHudMapMarkerScale * kHudMapMarkerHalfWidth * (view.x1 - view.x0);
    const float halfZ = kHudMapMarkerScale * kHudMapMarkerHalfHeight * (view.z1 - view.z0);
    list.SetTransform(Scaled(worldTransform));
    list.SetMaterial(plain.Body());
    if (!list.Begin(kGfxTriangleList, 6 * count)) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const HudMapMarker& m = content.markers[i];
        const float corners[6][2] = {{m.x, m.z - halfZ}, {m.x + halfX, m.z}, {m.x - halfX, m.z},
                                     {m.x + halfX, m.z}, {m.x, m.z + halfZ}, {m.x - halfX, m.z}};
        for (const auto& c : corners) {
            list.SetAttribute(kMapColourKind, 0, &m.colour);
            list.AddVertex(c[0], c[1], 0.0f);
        }
    }
    list.End();
}

// Uses the view, radius and transforms of the last ComputeView, so that has to run first in the
// frame, and Submit after. The order of the calls is the drawing order: pictures at the bottom,
// then roads, trail and route, with the markers on top. The blend is clamped because Advance lets
// it grow past 1.
void HudMinimap::Fill(const HudMapContent& content) {
    if (!listReady) {
        return;
    }
    list.Clear();
    const float t = std::clamp(blend, 0.0f, 1.0f);
    DrawPictures(content, t);
    if (level == 3) {
        DrawRoads(content, t);
    }
    const float cx = 0.5f * (view.x0 + view.x1), cz = 0.5f * (view.z0 + view.z1);
    const GpsWindow around{cx - radius, cz - radius, cx + radius, cz + radius};
    const qvMathMatrix transform = Scaled(worldTransform);
    if (content.trail) {
        list.SetTransform(transform);
        list.SetMaterial(plain.Body());
        DrawTrail(list, &around);
    }
    if (content.gps) {
        // HudMinimapTrack puts its own material into the same field, so it is set again before
        // this draw.
        content.gps->trackMaterial = plain.Body();
        content.gps->Draw(list, transform, &around);
    }
    DrawMarkers(content);
}

void HudMinimap::DrawLure(qvFlashRenderContext& context, int32_t mode, float alpha, float x, float y, float width,
                          float height) const {
    if (!listReady || !lureTexture || !context.batch || alpha <= 0.0f) {
        return;
    }
    // The alpha runs from 0 to 255 and becomes the top byte over white, so the picture's colours
    // stay unchanged: 128 gives 0x80FFFFFF.
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    context.batch->SetTexture(lureTexture);
    context.batch->SetColour(a << 24 | (kMapOpaqueWhite & 0x00FFFFFFu));
    FlashRender::DrawQuad(context, mode, 0.0f, 0.0f, usedU, usedV, x, y, x + width, y + height);
}
