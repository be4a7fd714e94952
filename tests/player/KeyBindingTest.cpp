// Player actions and key bindings: definitions, the key map built from them and from actions,
// conflicts between actions, labels and texts, and the "KMAP" chunk, over the scripted input backend.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "input/InputScripted.h"
#include "player/CPlayerInput.h"
#include "qvDev/qvDev.h"
#include "qvStore/qvStore.h"

namespace {

std::map<uint64_t, std::string> g_texts;

const char* LookUp(uint64_t id) {
    const auto found = g_texts.find(id);
    return found == g_texts.end() ? nullptr : found->second.c_str();
}

class KeyBindings : public ::testing::Test {
protected:
    void SetUp() override {
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        keyboard = world.AddKeyboard();
        world.AddMouse();
        pad = world.AddController(kInputClassPad, "Pad", 6, 13, 1, 0);
        wheel = world.AddController(kInputClassWheel, "Wheel", 3, 8, 0, 1);
        secondWheel = world.AddController(kInputClassWheel, "Wheel", 3, 8, 0, 1);
        GetActionDefinitions() = CActionDefinitions{};
        g_texts = {{ActionTextId("MENU_BACK"), "Back"},
                   {ActionTextId("CAR_LEFT"), "Steer left"},
                   {ActionTextId("CAR_ACCEL"), "Accelerate"},
                   {ActionTextId("MAP"), "Map"},
                   {kControlTextIdBase + 0, "Left stick left"},
                   {kDeviceLabelTextIdBase + kDeviceLabelKeyboard, "Keyboard"},
                   {kDeviceLabelTextIdBase + kDeviceLabelWheel, "Wheel"}};
        SetMenuTextLookup(LookUp);
        map = std::make_unique<CPlayerInput>();
    }
    void TearDown() override {
        g_qvDev.Term();
        GetActionDefinitions() = CActionDefinitions{};
        SetMenuTextLookup(nullptr);
    }

    void StartLibrary(int32_t keyboards = 1) {
        g_qvDev.maxMice = 1;
        g_qvDev.maxKeyboards = keyboards;
        g_qvDev.maxGameControllers = 4;
        g_qvDev.actionCount = 16;
        g_qvDev.backend = kInputBackendScripted;
        block.assign(1 << 20, 0);
        g_qvDev.arenaBase = block.data();
        g_qvDev.arenaSize = block.size();
        ASSERT_EQ(g_qvDev.Initialise(), 0);
    }

    // The definitions the cases use: page, group, device and control of each.
    void DefineActions() {
        CActionDefinitions& definitions = GetActionDefinitions();
        definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
        definitions.Add("MENU_QUIT", "ESC", "Keyboard", 0, false, false, 1, 0);
        definitions.Add("CAR_ACCEL", "BUTTON_7", "Pad", 0, false, false, 2, 1);
        definitions.Add("CAR_LEFT", "STICK_0_LEFT", "Wheel", 0, true, true, 2, 1);
        definitions.Add("CAR_HORN", "NO_SUCH_KEY", "Keyboard", 0, false, false, 2, 1);
        definitions.Add("MAP", "M", "Keyboard", 0, false, false, 4, 3);
    }

    qvDevControl* KeyboardControl(const char* name, int32_t n = 0) {
        return g_qvDev.FindDevice(QV_DEV_KEYBOARD, n)->FindControlByName(name);
    }

    std::vector<uint8_t> Saved(const CPlayerInput& input) {
        qvStore store;
        input.Save(store);
        EXPECT_EQ(store.has_error(), 0);
        return std::vector<uint8_t>(store.data, store.data + store.size);
    }

    // Loads an image into the map through a store reading it from its start.
    bool LoadImage(CPlayerInput& input, std::vector<uint8_t> image) {
        qvStore store;
        store.set_external_buffer(image.data(), static_cast<int>(image.size()));
        store.set_position(0);
        const bool loaded = input.Load(store);
        EXPECT_TRUE(!loaded || store.position == store.size);  // a chunk read is read whole
        return loaded;
    }

    std::unique_ptr<CPlayerInput> map;
    std::vector<uint8_t> block;
    int32_t keyboard = -1;
    int32_t pad = -1;
    int32_t wheel = -1;
    int32_t secondWheel = -1;
};

TEST_F(KeyBindings, DefaultsBindEachDefinitionsControl) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    ASSERT_EQ(map->count, 6);
    const CPlayerInputEntry* back = map->FindEntry("menu_back");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->controlName, "BACKSPACE");
    EXPECT_EQ(back->deviceKind, QV_DEV_KEYBOARD);
    EXPECT_TRUE(InputGuidEqual(back->deviceGuid, InputScriptedGuid(keyboard)));
    EXPECT_STREQ(back->displayText, "Key 0E");  // the system's name of the key
    const CPlayerInputEntry* left = map->FindEntry("CAR_LEFT");
    EXPECT_EQ(left->deviceKind, QV_DEV_GAME_CONTROLLER);
    EXPECT_EQ(left->deviceSubKind, QV_DEV_WHEEL);
    EXPECT_EQ(left->deviceNumber, 0);
    EXPECT_EQ(left->invert, 1);
    EXPECT_EQ(left->fullAxis, 1);
    EXPECT_STREQ(left->displayText, "Left stick left");  // a control with a text of its own
    EXPECT_FALSE(map->FindEntry("CAR_HORN")->IsBound());
    EXPECT_EQ(map->FindEntry(""), nullptr);

    EXPECT_EQ(map->PageCount(0), 2);
    EXPECT_EQ(map->PageCount(1), 3);
    EXPECT_EQ(map->PageCount(3), 1);
    EXPECT_EQ(map->PageCount(-1), 6);
    EXPECT_STREQ(map->EntryOfPage(1, 1)->actionName, "CAR_LEFT");
    EXPECT_EQ(map->EntryIndexOfPage(5, 1), 0);  // no sixth entry on the page
    EXPECT_EQ(map->EntryIndexOfPage(4, 9), 4);  // not a page: the map's own order
    EXPECT_TRUE(map->IsQuitEntry(1, 0));
    EXPECT_FALSE(map->IsQuitEntry(0, 0));
    EXPECT_STREQ(map->ActionDisplayName(0), "Back");
    EXPECT_STREQ(map->ActionDisplayName(1), kNotLocalized);
}

struct LayoutCase {
    const char* layout;
    uint8_t letterKey;  // the key that types "a"
    const char* boundKey;
};

class KeyBindingLayouts : public KeyBindings, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(KeyBindingLayouts, AOneCharacterControlIsTheKeyTypingItInTheLayout) {
    uint8_t plain[kInputKeyCount] = {};
    uint8_t shifted[kInputKeyCount] = {};
    plain[GetParam().letterKey] = 'a';
    shifted[GetParam().letterKey] = 'A';
    InputGetScriptedWorld().SetLayout(plain, shifted, nullptr);
    StartLibrary();
    GetActionDefinitions().Add("CAR_GREV", "A", "Keyboard", 0, false, false, 2, 1);
    map->ResetToDefaults();
    EXPECT_STREQ(map->entries[0].controlName, GetParam().boundKey) << GetParam().layout;
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyBindingLayouts,
                         ::testing::Values(LayoutCase{"azerty", 0x10, "A"}, LayoutCase{"qwerty", 0x1E, "Q"},
                                           LayoutCase{"none", 0, "A"}));

TEST_F(KeyBindings, ConflictsFollowGroupsAndTheirExclusions) {
    StartLibrary(2);
    CActionDefinitions& definitions = GetActionDefinitions();
    definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);  // group A
    definitions.Add("MAP", "M", "Keyboard", 0, false, false, 4, 3);               // group D
    definitions.Add("CAR_ACCEL", "M", "Keyboard", 0, false, false, 2, 1);         // group B
    definitions.Add("CAR_HORN", "M", "Keyboard", 1, false, false, 2, 1);          // B, second keyboard
    map->ResetToDefaults();
    qvDevControl* m = KeyboardControl("M");
    qvDevControl* backspace = KeyboardControl("BACKSPACE");
    struct Case {
        int32_t index;
        const qvDevControl* control;
        bool excludeBD;
        const char* conflict;
    };
    const Case cases[] = {
        {0, m, false, nullptr},             // A and B or D may share
        {1, m, false, nullptr},             // D with B: not exclusive yet
        {1, m, true, "Accelerate"},         // now they are
        {2, m, true, "Map"},
        {0, backspace, true, nullptr},      // no other entry uses it
        {2, KeyboardControl("M", 1), true, kNotLocalized},  // the second keyboard's key: CAR_HORN only
    };
    for (const Case& c : cases) {
        if (c.excludeBD) {
            definitions.SetExclusive(1, 3);
        }
        const char* conflict = map->FindConflict(c.index, c.control);
        if (!c.conflict) {
            EXPECT_EQ(conflict, nullptr) << c.index;
        } else {
            ASSERT_NE(conflict, nullptr) << c.index;
            EXPECT_STREQ(conflict, c.conflict);
        }
    }
    EXPECT_TRUE(definitions.Excludes(3, 1));
    EXPECT_FALSE(definitions.Excludes(0, 1));
    EXPECT_EQ(map->FindConflict(9, m), nullptr);
}

TEST_F(KeyBindings, DeviceLabelsNumberDevicesAfterTheFirst) {
    StartLibrary();
    CActionDefinitions& definitions = GetActionDefinitions();
    definitions.Add("CAR_LEFT", "STICK_0_LEFT", "Wheel", 1, false, false, 2, 1);
    definitions.Add("CAR_RIGHT", "STICK_0_RIGHT", "Wheel", 0, false, false, 2, 1);
    definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
    definitions.Add("CAR_ACCEL", "BUTTON_7", "Pad", 0, false, false, 2, 1);
    map->ResetToDefaults();
    char label[64];
    const char* expected[] = {"Wheel 2", "Wheel", "Keyboard", kNotLocalized};
    for (int32_t i = 0; i < 4; ++i) {
        map->DeviceLabel(i, label, sizeof label);
        EXPECT_STREQ(label, expected[i]);
    }
    EXPECT_TRUE(InputGuidEqual(map->entries[0].deviceGuid, InputScriptedGuid(secondWheel)));
}

TEST_F(KeyBindings, ActionsTakeTheirEntrysControlAndLoseItWhileItsDeviceIsAway) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    qvDevAction* actions[3] = {g_qvDev.NewAction(4), g_qvDev.NewAction(4), g_qvDev.NewAction(4)};
    actions[0]->SetName("CAR_ACCEL");
    actions[1]->SetName("CAR_LEFT");
    actions[0]->AddBinding(KeyboardControl("UP"), 0, 0);  // the script's binding gives way to the map's
    PlayerControls controls{};
    controls.actionCount = 3;
    controls.actions = actions;
    map->RefreshAll(controls);
    ASSERT_EQ(actions[0]->bindingCount, 1);
    EXPECT_STREQ(actions[0]->bindings[0].control->name, "BUTTON_7");
    ASSERT_EQ(actions[1]->bindingCount, 1);
    EXPECT_EQ(actions[1]->bindings[0].invert, 1);
    EXPECT_EQ(actions[1]->bindings[0].fullAxis, 1);
    EXPECT_EQ(actions[2]->bindingCount, 0);  // unnamed: the list stops there

    // An entry whose device is not there resolves to nothing and is kept as it is.
    CPlayerInputEntry& accel = *map->FindEntry("CAR_ACCEL");
    accel.deviceGuid.data4[0] ^= 0xFF;
    const std::vector<uint8_t> before = Saved(*map);
    map->RefreshAction(actions[0]);
    EXPECT_EQ(actions[0]->bindingCount, 0);
    EXPECT_EQ(Saved(*map), before);

    CPlayerInput built;
    built.BuildFromActions(controls);
    ASSERT_EQ(built.count, 2);
    EXPECT_STREQ(built.entries[1].actionName, "CAR_LEFT");
    EXPECT_STREQ(built.entries[1].controlName, "STICK_0_LEFT");
    EXPECT_FALSE(built.entries[0].IsBound());
}

// A menu action the script binds on the keyboard and on the pad answers to both once the key map is
// applied; a one-letter key is the one that types the letter in the current layout (here a QWERTY one,
// where "M" is not the key the name table calls "M").
TEST_F(KeyBindings, AppliedDefaultsKeepEveryDevicesBindingAndTheLayoutsLetter) {
    uint8_t plain[kInputKeyCount] = {};
    uint8_t shifted[kInputKeyCount] = {};
    plain[0x32] = 'm';
    shifted[0x32] = 'M';
    InputGetScriptedWorld().SetLayout(plain, shifted, nullptr);
    StartLibrary();
    CActionDefinitions& definitions = GetActionDefinitions();
    definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
    definitions.Add("MENU_BACK", "BUTTON_1", "Pad", 0, false, false, 1, 0);
    definitions.Add("MAP", "M", "Keyboard", 0, false, false, 4, 3);
    map->ResetToDefaults();
    qvDevAction* actions[2] = {g_qvDev.NewAction(4), g_qvDev.NewAction(4)};
    actions[0]->SetName("MENU_BACK");
    actions[1]->SetName("MAP");
    actions[1]->AddBinding(KeyboardControl("M"), 0, 0);  // the script's binding, by the name table
    PlayerControls controls{};
    controls.actionCount = 2;
    controls.actions = actions;
    map->RefreshAll(controls);
    ASSERT_EQ(actions[0]->bindingCount, 2);
    EXPECT_STREQ(actions[0]->bindings[0].control->name, "BACKSPACE");
    EXPECT_STREQ(actions[0]->bindings[1].control->name, "BUTTON_1");
    ASSERT_EQ(actions[1]->bindingCount, 1);
    EXPECT_EQ(actions[1]->bindings[0].control->dataOffset, 0x32);
}

// Two entries: a key of the keyboard, and an inverted whole axis of the second wheel.
TEST_F(KeyBindings, TheKmapChunkHoldsTheseExactBytes) {
    StartLibrary();
    CActionDefinitions& definitions = GetActionDefinitions();
    definitions.Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
    definitions.Add("CAR_LEFT", "BUTTON_2", "Wheel", 1, true, true, 2, 1);
    map->ResetToDefaults();
    const std::vector<uint8_t> expected = {
        'K', 'M', 'A', 'P', 0, 0, 0, 2,
        // MENU_BACK, BACKSPACE, "Key 0E"
        0, 9, 'M', 'E', 'N', 'U', '_', 'B', 'A', 'C', 'K',
        0, 9, 'B', 'A', 'C', 'K', 'S', 'P', 'A', 'C', 'E',
        0, 6, 'K', 'e', 'y', ' ', '0', 'E',
        0, 0, 0,                                  // keyboard, sub-kind 0, first keyboard
        0x5C, 0, 0, 0, 0, 0, 0, 0,                // identity of scripted device 0
        'S', 'C', 'R', 'I', 'P', 'T', 'E', 'D',
        0, 0,                                     // not inverted, not a whole axis
        // CAR_LEFT, BUTTON_2, "Button 2"
        0, 8, 'C', 'A', 'R', '_', 'L', 'E', 'F', 'T',
        0, 8, 'B', 'U', 'T', 'T', 'O', 'N', '_', '2',
        0, 8, 'B', 'u', 't', 't', 'o', 'n', ' ', '2',
        2, 2, 1,                                  // game controller, wheel, second of them
        0x5C, 0, 0, 4, 0, 0, 0, 0,                // identity of scripted device 4
        'S', 'C', 'R', 'I', 'P', 'T', 'E', 'D',
        1, 1,
    };
    EXPECT_EQ(Saved(*map), expected);
}

TEST_F(KeyBindings, ALoadedChunkGivesBackTheSavedMap) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    map->SetEntryControlAt(0, KeyboardControl("F1"), true, false);
    const std::vector<uint8_t> image = Saved(*map);
    auto loaded = std::make_unique<CPlayerInput>();
    ASSERT_TRUE(LoadImage(*loaded, image));
    ASSERT_EQ(loaded->count, map->count);
    for (int32_t i = 0; i < map->count; ++i) {
        const CPlayerInputEntry& a = loaded->entries[i];
        const CPlayerInputEntry& b = map->entries[i];
        EXPECT_STREQ(a.actionName, b.actionName);
        EXPECT_STREQ(a.controlName, b.controlName);
        EXPECT_STREQ(a.displayText, b.displayText);
        EXPECT_TRUE(InputGuidEqual(a.deviceGuid, b.deviceGuid)) << i;
        EXPECT_EQ(a.deviceKind, b.deviceKind);
        EXPECT_EQ(a.deviceSubKind, b.deviceSubKind);
        EXPECT_EQ(a.deviceNumber, b.deviceNumber);
        EXPECT_EQ(a.invert, b.invert);
        EXPECT_EQ(a.fullAxis, b.fullAxis);
    }
    EXPECT_EQ(Saved(*loaded), image);
    EXPECT_EQ(loaded->PageCount(1), 3);
}

TEST_F(KeyBindings, AChunkOfAnotherTagChangesNothing) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    std::vector<uint8_t> image = Saved(*map);
    image[3] = 'X';
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(LoadImage(*map, image));
    EXPECT_EQ(map->count, 6);
    EXPECT_STREQ(map->entries[0].actionName, "MENU_BACK");
    EXPECT_TRUE(log.channel.Contains("no KMAP chunk"));
}

TEST_F(KeyBindings, LoadingDropsUndefinedActionsAndGivesNewOnesTheirDefault) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    map->SetEntryControlAt(0, KeyboardControl("F2"), false, false);
    const std::vector<uint8_t> image = Saved(*map);
    // The script of the next run no longer has MENU_QUIT and adds CAR_BRAKE.
    CActionDefinitions& definitions = GetActionDefinitions();
    definitions.Clear();
    DefineActions();
    definitions.definitions[1] = CActionDefinition{};
    strcpy(definitions.definitions[1].actionName, "CAR_BRAKE");
    strcpy(definitions.definitions[1].controlName, "BUTTON_6");
    strcpy(definitions.definitions[1].deviceName, "Pad");
    auto loaded = std::make_unique<CPlayerInput>();
    ASSERT_TRUE(LoadImage(*loaded, image));
    EXPECT_EQ(loaded->FindEntry("MENU_QUIT"), nullptr);
    EXPECT_STREQ(loaded->FindEntry("MENU_BACK")->controlName, "F2");  // the player's own binding
    ASSERT_NE(loaded->FindEntry("CAR_BRAKE"), nullptr);
    EXPECT_STREQ(loaded->FindEntry("CAR_BRAKE")->controlName, "BUTTON_6");
    EXPECT_EQ(loaded->count, 6);
}

TEST_F(KeyBindings, AChunkCutShortIsRefusedAndChangesNothing) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    const std::vector<uint8_t> image = Saved(*map);
    auto other = std::make_unique<CPlayerInput>();
    other->ResetToDefaults();
    other->SetEntryControlAt(2, KeyboardControl("F3"), false, false);
    const std::vector<uint8_t> before = Saved(*other);
    ScopedLogCapture log(g_gameLibrary);
    for (size_t cut : {size_t{6}, image.size() / 2, image.size() - 1}) {
        EXPECT_FALSE(LoadImage(*other, std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(cut))));
        EXPECT_EQ(Saved(*other), before) << cut;
    }
    EXPECT_TRUE(log.channel.Contains("ends inside record"));
}

TEST_F(KeyBindings, RecordsPastTheMapsCapacityAreReadAndDropped) {
    StartLibrary();
    DefineActions();
    map->ResetToDefaults();
    CPlayerInput& many = *map;
    for (int32_t i = 0; i < kKeyMapCapacity; ++i) {
        many.entries[i] = map->entries[0];
    }
    many.count = kKeyMapCapacity;
    std::vector<uint8_t> image = Saved(many);
    // 44 more records of the same action, and the count that says so.
    const std::vector<uint8_t> record(image.begin() + 8, image.begin() + 8 + (image.size() - 8) / kKeyMapCapacity);
    for (int32_t i = 0; i < 44; ++i) {
        image.insert(image.end(), record.begin(), record.end());
    }
    image[6] = 300 >> 8;
    image[7] = 300 & 0xFF;
    auto loaded = std::make_unique<CPlayerInput>();
    ASSERT_TRUE(LoadImage(*loaded, image));
    EXPECT_EQ(loaded->count, kKeyMapCapacity);  // no room left for the other definitions' defaults
    EXPECT_STREQ(loaded->entries[kKeyMapCapacity - 1].actionName, "MENU_BACK");
}

// The last two bytes of a record are the invert and whole-axis flags: only the byte 1 sets them.
TEST_F(KeyBindings, AFlagByteCountsAsSetOnlyWhenItIsOne) {
    StartLibrary();
    GetActionDefinitions().Add("MENU_BACK", "BACKSPACE", "Keyboard", 0, false, false, 1, 0);
    map->ResetToDefaults();
    const std::vector<uint8_t> image = Saved(*map);
    struct Case {
        uint8_t invertByte;
        uint8_t fullAxisByte;
        uint8_t invert;
        uint8_t fullAxis;
    };
    const Case cases[] = {{1, 1, 1, 1}, {2, 0, 0, 0}, {0, 0xFF, 0, 0}, {1, 0x81, 1, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = image;
        changed[changed.size() - 2] = c.invertByte;
        changed[changed.size() - 1] = c.fullAxisByte;
        auto loaded = std::make_unique<CPlayerInput>();
        ASSERT_TRUE(LoadImage(*loaded, changed));
        ASSERT_EQ(loaded->count, 1);
        EXPECT_EQ(loaded->entries[0].invert, c.invert) << int{c.invertByte};
        EXPECT_EQ(loaded->entries[0].fullAxis, c.fullAxis) << int{c.fullAxisByte};
    }
}

TEST_F(KeyBindings, DefinitionsStopAtTheirCapacity) {
    CActionDefinitions& definitions = GetActionDefinitions();
    ScopedLogCapture log(g_gameLibrary);
    for (int32_t i = 0; i < kActionDefinitionCapacity; ++i) {
        ASSERT_TRUE(definitions.Add("MAP", "M", "Keyboard", 0, false, false, 4, 3));
    }
    EXPECT_FALSE(definitions.Add("CHAT", "T", "Keyboard", 0, false, false, 4, 4));
    EXPECT_EQ(definitions.count, kActionDefinitionCapacity);
    EXPECT_FALSE(definitions.Exists("CHAT"));
    EXPECT_TRUE(log.channel.Contains("kActionDefinitionCapacity=256"));
}

TEST_F(KeyBindings, NamesFindTheirTextsDefinitionsAndMenuRole) {
    DefineActions();
    CActionDefinitions& definitions = GetActionDefinitions();
    EXPECT_EQ(ActionTextId("MAP_CURSOR_LEFT"), ActionTextId("MENU_LEFT"));
    EXPECT_EQ(ActionTextId("MAP_CURSOR_DOWN"), ActionTextId("MENU_DOWN"));
    EXPECT_NE(ActionTextId("MAP_LEFT"), ActionTextId("MENU_LEFT"));
    EXPECT_EQ(ActionTextId("NOT_AN_ACTION"), 0u);
    EXPECT_EQ(ActionTextId("map"), 0u);  // the slot table compares exactly
    EXPECT_STREQ(definitions.Find("car_accel")->actionName, "CAR_ACCEL");
    EXPECT_EQ(definitions.Find("NOT_AN_ACTION"), &definitions.definitions[0]);
    EXPECT_STREQ(CActionDefinitions::DisplayName(definitions.Find("MAP")), "Map");
    struct Case {
        const char* name;
        bool navigation;
    };
    const Case cases[] = {{"menu_validate", true}, {"MENU_BACK", true}, {"MENU_QUIT", false}, {"MENU_LEFTX", false}};
    qvDevAction action;
    for (const Case& c : cases) {
        action.SetName(c.name);
        EXPECT_EQ(IsMenuNavigationAction(&action), c.navigation) << c.name;
    }
    EXPECT_FALSE(IsMenuNavigationAction(nullptr));
}

}  // namespace
