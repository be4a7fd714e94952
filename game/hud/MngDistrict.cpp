/*
 * Looks up the name for the world's centre cell and runs it through a timed sequence of fading in,
 * holding, fading out and idle. Update passes the cell to UpdateAt, which calls Lookup each frame,
 * starts a name through Show, steps the timer and hands text and alpha to the draw hook. A
 * district change during a display waits for the idle state. Without a table from Init, UpdateAt
 * returns at once.
 */
#include "hud/MngDistrict.h"

#include <algorithm>
#include <cstdio>

#include "effects/MngFade.h"
#include "world/GServiceWorld.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

MngDistrict* g_current = nullptr;
MngDistrict::DrawHook g_drawHook = nullptr;

// Fade-in alpha from the time left: 0.5 s gives 0, 0.25 s gives 255 - 127 = 128, and 0 s or less
// gives 255. Above 0.5 s the result is negative, which DrawName treats as hidden.
int32_t AlphaOf(float timer) {
    const int32_t alpha = 255 - static_cast<int32_t>(timer * 2.0f * 255.0f);
    return std::min(alpha, 255);
}

}  // namespace

MngDistrict::MngDistrict() {
    if (!g_current) {
        g_current = this;
        snprintf(text, sizeof text, "<");
    }
}

MngDistrict::~MngDistrict() {
    if (g_current == this) {
        g_current = nullptr;
    }
}

MngDistrict* MngDistrict::Current() { return g_current; }

void MngDistrict::SetDrawHook(DrawHook hook) { g_drawHook = hook; }

void MngDistrict::Init() {
    table = nullptr;
    const World* world = GetWorldService().GetWorld();
    if (world && world->level) {
        table = world->level->GetDistricts();
    }
}

void MngDistrict::Enter() {
    currentName = nullptr;
    state = kDistrictIdle;
    startDelay = kDistrictStartDelay;
}

const char* MngDistrict::Lookup(int32_t areaColumn, int32_t areaRow, int32_t sectorColumn, int32_t sectorRow) const {
    if (!table || areaColumn < 0 || areaRow < 0 || sectorColumn < 0 || sectorRow < 0 ||
        areaColumn >= table->areaColumns || sectorColumn >= table->sectorsPerRow) {
        return nullptr;
    }
    // Both indexes are row-major: with 8 area columns, column 3 of row 2 is list 2 * 8 + 3 = 19.
    // The rows are bounded through the list and entry counts.
    const int32_t list = areaRow * table->areaColumns + areaColumn;
    const int32_t entry = sectorRow * table->sectorsPerRow + sectorColumn;
    if (list >= table->areaListCount || entry >= table->sectorsPerList) {
        return nullptr;
    }
    const int32_t* indexes = table->areaLists ? table->areaLists[list] : nullptr;
    if (!indexes) {
        return kDistrictFallbackName;
    }
    const int32_t index = indexes[entry];
    return index >= 0 && index < table->nameCount && table->names ? table->names[index] : kDistrictFallbackName;
}

void MngDistrict::Update(float dt) {
    const World* world = GetWorldService().GetWorld();
    const WorldSectorSlot* centre = world ? &world->slots[0] : nullptr;
    // Nothing is announced while the world is not drawn (the mode waits for the ground under the car).
    if (!centre || world->drawHeld || centre->area.x < 0 || centre->sector.x < 0) {
        return;
    }
    UpdateAt(dt, &centre->area, &centre->sector);
}

void MngDistrict::Show(const char* name, float dt) {
    currentName = name;
    if (name) {
        snprintf(text, sizeof text, "<%.*s", kDistrictNameShown, name);
    } else {
        text[0] = '\0';
    }
    // UpdateAt subtracts dt again in the same frame, hence the addition. The first name after
    // Enter starts at 2.0 + 0.5 = 2.5 s, so it stays invisible for 2 s.
    timer = startDelay + dt + kDistrictFadeTime;
    state = kDistrictFadingIn;
    startDelay = 0.0f;
}

void MngDistrict::UpdateAt(float dt, const WorldCell* area, const WorldCell* sector) {
    if (!enabled || !area || !sector || !table) {
        return;
    }
    const char* name = Lookup(area->x, area->z, sector->x, sector->z);
    const MngFade* fade = MngFade::Current();
    // Names are compared by pointer, not by text. A null name, outside the grid, also runs through
    // the sequence, but DrawName draws nothing for it.
    if (name != currentName && state == kDistrictIdle && fade && !(fade->flags & kMngFadeRunning)) {
        Show(name, dt);
    }
    timer -= dt;
    switch (state) {
        case kDistrictFadingIn:
            DrawName(AlphaOf(timer));
            if (timer <= 0.0f) {
                timer = kDistrictHoldTime;
                state = kDistrictHolding;
            }
            break;
        case kDistrictHolding:
            if (timer <= 0.0f) {
                timer = kDistrictFadeOutTime;
                state = kDistrictFadingOut;
            }
            DrawName(255);
            break;
        case kDistrictFadingOut:
            if (timer <= 0.0f) {
                timer = 0.0f;
                state = kDistrictIdle;
            }
            // With 3.0 s left the product is 1530, capped at 255; the alpha falls during the last
            // 0.5 s, and 0.25 s gives 127.
            DrawName(std::min(static_cast<int32_t>(timer * 2.0f * 255.0f), 255));
            break;
        default:
            break;
    }
}

int32_t MngDistrict::Alpha() const {
    switch (state) {
        case kDistrictFadingIn:
            return std::max(AlphaOf(timer), 0);
        case kDistrictHolding:
            return 255;
        case kDistrictFadingOut:
            return std::max(std::min(static_cast<int32_t>(timer * 2.0f * 255.0f), 255), 0);
        default:
            return 0;
    }
}

void MngDistrict::DrawName(int32_t alpha) const {
    if (alpha <= 0 || !currentName || !g_drawHook) {
        return;
    }
    g_drawHook(text, kDistrictRight, kDistrictLine, alpha);
}
