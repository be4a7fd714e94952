/*
 * Gives the debug menu a page for tuning the birds group while it runs. BirdsRegisterPages adds
 * the page to the table, FillBirdsPage builds its items when handed a menu, and ShowBirdCount
 * prints the live count. They share no state of their own: the last two look the group up again on
 * each call, so either works whether or not the group exists.
 */
#include "cars/BirdsPages.h"

#include "cars/Birds.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "world/DetailGroup.h"

namespace {

constexpr float kSpawnTimeMax = 2.0f;
constexpr float kSpawnTimeStep = 0.01f;
constexpr float kDistanceMax = 500.0f;
constexpr float kDistanceStep = 1.0f;
constexpr int32_t kMinVisibleMax = 5;
// A wave can't ask for more birds than there are slots, 12.
constexpr int32_t kWaveSizeMax = kBirdSlots;
constexpr int32_t kBirdCountX = 10;
constexpr int32_t kBirdCountY = 220;
constexpr int32_t kBirdCountColour = 6;

// The cast is unchecked, so the type code must belong to Birds alone.
Birds* FindBirds() { return static_cast<Birds*>(FindDetailGroup(kBirdsTypeCode)); }

void Float(qvDebugMenu& menu, const char* label, float* value, float max, float step) {
    qvDebugMenuFloatItem(label, value, 0.0f, max, step).AddTo(menu);
}

}  // namespace

void BirdsRegisterPages() {
    static const qvDebugMenuPage kBirdsPage = {"Birds", kDetailsMenu, FillBirdsPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Looking the page up by parent and name first makes a repeated registration harmless.
    if (!qvDebugFindMenuPage(table, kBirdsPage.parent, kBirdsPage.name)) {
        qvDebugAddMenuPage(table, kBirdsPage);
    }
}

void FillBirdsPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    Birds* birds = FindBirds();
    if (!menu || !birds) {
        return;
    }
    qvDebugMenuBoolItem("Enabled", &birds->enabled).AddTo(*menu);
    Float(*menu, "Min Spawn Time", &birds->minSpawnTime, kSpawnTimeMax, kSpawnTimeStep);
    Float(*menu, "Max Spawn Time", &birds->maxSpawnTime, kSpawnTimeMax, kSpawnTimeStep);
    qvDebugMenuIntItem("Min Visible Birds", &birds->minVisible, 1, kMinVisibleMax, 1).AddTo(*menu);
    qvDebugMenuIntItem("Number of birds to spawn", &birds->waveSize, 1, kWaveSizeMax, 1).AddTo(*menu);
    Float(*menu, "Min Distance", &birds->minDistance, kDistanceMax, kDistanceStep);
    Float(*menu, "Medium Distance", &birds->mediumDistance, kDistanceMax, kDistanceStep);
    Float(*menu, "Max Distance", &birds->maxDistance, kDistanceMax, kDistanceStep);
    qvDebugMenuCallbackItem("DISPLAY", &ShowBirdCount).AddTo(*menu);
}

int ShowBirdCount(qvDebugHandle) {
    const Birds* birds = FindBirds();
    qvDebug& debug = qvDebugGetLibrary();
    debug.cursorX = kBirdCountX;
    debug.cursorY = kBirdCountY;
    qvDebugSetColourIndex(debug, kBirdCountColour);
    // Without the group the count prints as 0.
    qvDebugPrint(debug, "Number of birds\t: %d", birds ? birds->activeCount : 0);
    return 0;
}
