#pragma once
// The district names: while the player drives, the name of the district under the car fades in at the
// top right of the screen, holds and fades out each time the car enters another district. Every
// outdoor mode holds one; the first one built is published as the current district display. The
// labels manager runs its Update from its own draw, so the names go into the labels' text batch; until
// the labels exist the display draws through the hook below.
// It reads the district table the world decodes for its level; the world's grid bounds every lookup.

#include <cstdint>

#include "frame/MngBase.h"

struct MngDistrictTable;
struct WorldCell;

constexpr int32_t kDistrictTextSize = 128;          // "<", at most 126 characters of the name, the end
constexpr int32_t kDistrictNameShown = kDistrictTextSize - 2;
constexpr float kDistrictStartDelay = 2.0f;         // seconds before the first name after Enter
constexpr float kDistrictFadeTime = 0.5f;
constexpr float kDistrictHoldTime = 1.5f;
constexpr float kDistrictFadeOutTime = 3.0f;        // the fading-out state: 2.5 s held, then 0.5 s of fade
constexpr float kDistrictRight = 0.9453125f;        // 968 of 1024 pixels across
constexpr float kDistrictLine = 0.16145833f;        // 124 of 768 pixels down
constexpr const char* kDistrictFallbackName = "Zuze";
constexpr const char* kDistrictFont = "MRV_BIG";

enum DistrictState : int32_t {
    kDistrictIdle = 0,
    kDistrictFadingIn = 1,
    kDistrictFadingOut = 2,
    kDistrictHolding = 3,
};

class MngDistrict : public MngBase {
public:
    // Draws the text at (x, y) fractions of the screen, right-aligned, in white with the alpha.
    using DrawHook = void (*)(const char* text, float right, float line, int32_t alpha);

    MngDistrict();
    ~MngDistrict() override;

    // Takes the world's district table (none: nothing is ever shown).
    void Init() override;
    void Enter() override;

    using MngBase::Draw;
    using MngBase::Update;
    void SetEnabled(bool on) { enabled = on; }
    // The name of a sector; "Zuze" for an index outside the names, null outside the world's grid.
    const char* Lookup(int32_t areaColumn, int32_t areaRow, int32_t sectorColumn, int32_t sectorRow) const;
    // One frame of the display at the world's current cell.
    void Update(float dt);
    // The same at a given cell (none: the display waits).
    void UpdateAt(float dt, const WorldCell* area, const WorldCell* sector);
    // The display's alpha now (0 hidden).
    int32_t Alpha() const;

    static MngDistrict* Current();
    static void SetDrawHook(DrawHook hook);

    bool enabled = true;
    const MngDistrictTable* table = nullptr;
    const char* currentName = nullptr;
    int32_t state = kDistrictIdle;
    float timer = 0.0f;
    float startDelay = kDistrictStartDelay;
    char text[kDistrictTextSize] = {};

private:
    void Show(const char* name, float dt);
    void DrawName(int32_t alpha) const;
};
