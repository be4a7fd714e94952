// The "KMAP" chunk of the player's save: the key map is loaded from the chunk over a scripted set of
// devices and a fixed set of action definitions. A refused chunk leaves the map as it was; a loaded
// map holds only defined actions, every one of them, and saved and loaded again it saves the same.

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzHarness.h"
#include "input/InputScripted.h"
#include "player/CPlayerInput.h"
#include "qvDev/qvDev.h"
#include "qvStore/qvStore.h"

namespace {

constexpr size_t kFuzzDevArena = 1u << 20;

// The input library over a keyboard, a mouse, a pad and a wheel, and the actions the seeds bind.
void StartOnce() {
    static bool started = [] {
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        world.AddKeyboard();
        world.AddMouse();
        world.AddController(kInputClassPad, "Pad", 6, 13, 1, 0);
        world.AddController(kInputClassWheel, "Wheel", 3, 8, 0, 1);
        static std::vector<uint8_t> arena(kFuzzDevArena);
        g_qvDev.maxMice = 1;
        g_qvDev.maxKeyboards = 1;
        g_qvDev.maxGameControllers = 4;
        g_qvDev.actionCount = 16;
        g_qvDev.backend = kInputBackendScripted;
        g_qvDev.arenaBase = arena.data();
        g_qvDev.arenaSize = arena.size();
        FUZZ_CHECK(g_qvDev.Initialise() == 0, "the input library did not start");
        // The devices go back to the input backend at exit.
        static struct Stopper {
            ~Stopper() { g_qvDev.Term(); }
        } stopper;
        CActionDefinitions& definitions = GetActionDefinitions();
        definitions.Clear();
        definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
        definitions.Add("MENU_QUIT", "ESC", "Keyboard", 0, false, false, 1, 0);
        definitions.Add("CAR_ACCEL", "BUTTON_7", "Pad", 0, false, false, 2, 1);
        definitions.Add("CAR_LEFT", "STICK_0_LEFT", "Wheel", 0, true, true, 2, 1);
        definitions.Add("CAR_HORN", "NO_SUCH_KEY", "Keyboard", 0, false, false, 2, 1);
        definitions.Add("MAP", "M", "Keyboard", 0, false, false, 4, 3);
        return true;
    }();
    (void)started;
}

FuzzBytes Saved(const CPlayerInput& map) {
    qvStore store;
    map.Save(store);
    FUZZ_CHECK(store.has_error() == 0, "a key map does not save");
    return FuzzBytes(store.data, store.data + store.size);
}

bool Load(CPlayerInput& map, FuzzBytes image) {
    qvStore store;
    store.set_external_buffer(image.data(), static_cast<int>(image.size()));
    store.set_position(0);
    return map.Load(store);
}

void CheckLoaded(CPlayerInput& map) {
    FUZZ_CHECK(map.count >= 0 && map.count <= kKeyMapCapacity, "%d entries", map.count);
    const CActionDefinitions& definitions = GetActionDefinitions();
    for (int32_t i = 0; i < map.count; ++i) {
        const CPlayerInputEntry& e = map.entries[i];
        FUZZ_CHECK(memchr(e.actionName, 0, sizeof e.actionName) && memchr(e.controlName, 0, sizeof e.controlName) &&
                       memchr(e.displayText, 0, sizeof e.displayText),
                   "entry %d: a text without its end", i);
        FUZZ_CHECK(definitions.Exists(e.actionName), "entry %d: '%s' is not a defined action", i, e.actionName);
        FUZZ_CHECK(e.invert <= 1 && e.fullAxis <= 1, "entry %d: flags %u %u", i, e.invert, e.fullAxis);
    }
    for (int32_t d = 0; d < definitions.count; ++d) {
        FUZZ_CHECK(map.FindEntry(definitions.definitions[d].actionName) != nullptr, "the action '%s' has no entry",
                   definitions.definitions[d].actionName);
    }
}

}  // namespace

bool FuzzKeyMap(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 1) {
        return false;
    }
    StartOnce();
    auto map = std::make_unique<CPlayerInput>();
    map->ResetToDefaults();
    const FuzzBytes before = Saved(*map);
    if (!Load(*map, FuzzBytes(data, data + size))) {
        FUZZ_CHECK(Saved(*map) == before, "a refused chunk changed the key map");
        return false;
    }
    CheckLoaded(*map);
    const FuzzBytes saved = Saved(*map);
    auto again = std::make_unique<CPlayerInput>();
    FUZZ_CHECK(Load(*again, saved), "a saved key map does not load");
    FUZZ_CHECK(Saved(*again) == saved, "a saved key map loads back otherwise");
    return true;
}

void SeedKeyMap(FuzzSeeds& out) {
    StartOnce();
    auto map = std::make_unique<CPlayerInput>();
    map->ResetToDefaults();
    out.push_back({"defaults.kmap", Saved(*map)});
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    if (keyboard) {
        map->SetEntryControlAt(0, keyboard->FindControlByName("F2"), false, false);
        map->SetEntryControlAt(1, keyboard->FindControlByName("SPACE"), true, true);
    }
    out.push_back({"rebound.kmap", Saved(*map)});
    map->Clear();
    out.push_back({"empty.kmap", Saved(*map)});
}
