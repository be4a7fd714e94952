// The camera editor: new cameras and their types, the view list's size and cursor, the clean-up,
// saving once per saved message into the editor's own files, revert and the name entry.

#include <string>
#include <vector>

#include "camera/CCameraCar.h"
#include "camera/CameraTestSupport.h"
#include "camera/DbgGSCamera.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

#include "../render/DebugPageItems.h"

namespace {

// A car's own set 1001 (views 3 and 4) and the cars' set 9999 (views 0 and 3); views 0 3 4.
const char* const kEditorSets = R"(
views 0 3 4
setzero 9997 12
set 1001
camera 3 OWN THREE
camera 4 OWN FOUR
set 9999
camera 0 CAR FAR
camera 3 CAR HOOD
)";

// One captured call of the writeFile hook. The bytes are copied, so a test can still inspect them
// after the save has returned.
struct Written {
    std::string path;
    std::vector<uint8_t> data;
};
// The hook lambdas capture nothing, so the captured writes live in static storage that they can
// reach. That storage outlives a test, which is why SetUp clears it.
std::vector<Written>& Writes() {
    static std::vector<Written> writes;
    return writes;
}
// The bytes the readFile hook hands out; while it is empty, reads fail. SetUp does not clear it,
// so the test that fills it empties it again.
std::vector<uint8_t>& Stored() {
    static std::vector<uint8_t> stored;
    return stored;
}

}  // namespace

// Runs an editor over the sets of kEditorSets for car 1001, with file access replaced by memory.
// Each test starts with OWN THREE current: type 3 is in both set 1001 and set 9999, and the car's
// own set is found first.
class CameraEditorTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Writes().clear();
        AddBuiltIns();
        LoadSets(kEditorSets);
        GSCamera& s = GetCameraService();
        s.Car = AsCar(car);
        Follow(ScriptedVehicle());
        // Records the write instead of touching the disk, and reports success so that SaveDataBase
        // can return true.
        editor.writeFile = [](const char* path, const void* data, uint32_t size) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            Writes().push_back(Written{path, std::vector<uint8_t>(bytes, bytes + size)});
            return true;
        };
        editor.readFile = [](const char*, std::vector<uint8_t>& out) {
            out = Stored();
            return !out.empty();
        };
        // Needs both the loaded sets and s.Car from above, since the car decides which set's type
        // 3 is taken.
        s.SetCameraById(3, 0, 1.0f);
    }
    FakeCar car{1001, false};
    DbgGSCamera editor;
};

TEST_F(CameraEditorTest, NewCameraTakesTheFirstFreeTypeAndBecomesCurrent) {
    GSCamera& s = GetCameraService();
    ASSERT_NE(s.GetCurrentCamera(), nullptr);
    EXPECT_EQ(s.GetCurrentCamera()->Type, 3);
    // The loaded sets use types 0, 3 and 4, and the unique type handed out is 5.
    editor.NewCamera(kCameraSetFallback, true);
    CCameraBase* added = s.GetCurrentCamera();
    EXPECT_EQ(added->Type, 5);
    EXPECT_EQ(added->SetKey, kCameraSetFallback);
    EXPECT_STREQ(added->Name, "NewCamera");
    // Neither set 1001 nor set 9999 holds a type 5, so the lookup for the car has to go on to the
    // fallback set.
    EXPECT_EQ(s.FindCamera(s.Car, 5), added) << "found through its new set";
    // Without a unique type the copy keeps the type, in the car's own set.
    editor.NewCamera(1001, false);
    EXPECT_EQ(s.GetCurrentCamera()->Type, 5);
    // Built-in cameras take no copies.
    s.SetCamera(s.Cameras[0], 0, 1.0f);
    const int32_t sets = s.SetCount;
    editor.NewCamera(9999, true);
    EXPECT_EQ(s.GetCurrentCamera(), s.Cameras[0]);
    EXPECT_EQ(s.SetCount, sets);
}

// The list starts as [0, 3, 4]. The two edits make it [3, 5, 4], the first decrease drops the 4,
// and the increase then gives [3, 5, 5].
TEST_F(CameraEditorTest, ViewListGrowsByRepeatingItsLastEntryAndKeepsOne) {
    GSCamera& s = GetCameraService();
    editor.SetCursor(0);
    // Writes at the cursor, so SetCursor has to come before it.
    editor.SetViewValue(3);
    editor.SetCursor(1);
    editor.SetViewValue(5);
    editor.DecTabSize();  // [3, 5]
    ASSERT_EQ(s.ViewCount, 2);
    editor.IncTabSize();
    ASSERT_EQ(s.ViewCount, 3);
    EXPECT_EQ(s.ViewList[0], 3);
    EXPECT_EQ(s.ViewList[1], 5);
    EXPECT_EQ(s.ViewList[2], 5);
    // Past the end, the cursor stops at the last index, 2, and ViewValue follows to that entry's
    // value.
    editor.SetCursor(99);
    EXPECT_EQ(editor.ViewCursor, 2);
    EXPECT_EQ(editor.ViewValue, 5);
    // Five decreases on three entries: two take effect and the other three leave the last entry
    // alone. The cursor, which stood at 2, is pulled back to 0 with the shrinking list.
    for (int i = 0; i < 5; ++i) {
        editor.DecTabSize();
    }
    EXPECT_EQ(s.ViewCount, 1);
    EXPECT_EQ(editor.ViewCursor, 0);
    editor.SetCursor(-4);
    EXPECT_EQ(editor.ViewCursor, 0);
}

// A save writes two files and starts the saved message; while that message lasts, further saves
// return false and write nothing.
TEST_F(CameraEditorTest, TwoSavesWithinTheMessageWriteOnceIntoTheEditorsFiles) {
    ASSERT_TRUE(editor.SaveDataBase());
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_NE(Writes()[0].path.find("DataBase/newCameras.bin"), std::string::npos);
    EXPECT_NE(Writes()[1].path.find("DataBase/newCamerasXENON.bin"), std::string::npos);
    for (const Written& w : Writes()) {
        // The slash matters: "newCameras.bin" also ends in "Cameras.bin", so without it the
        // editor's own file would match.
        EXPECT_EQ(w.path.find("/Cameras.bin"), std::string::npos);
    }
    EXPECT_EQ(Writes()[0].data.size(), Writes()[1].data.size());
    EXPECT_NE(Writes()[0].data, Writes()[1].data) << "the second copy is big-endian";
    EXPECT_FALSE(editor.SaveDataBase());
    // One frame short of the message's length the save is still refused. A single further frame
    // then frees it, so a refused attempt does not start the message again.
    for (int i = 0; i < kCameraEditorSavedFrames - 1; ++i) {
        editor.Frame();
    }
    EXPECT_FALSE(editor.SaveDataBase());
    EXPECT_EQ(Writes().size(), 2u);
    editor.Frame();
    EXPECT_TRUE(editor.SaveDataBase());
    EXPECT_EQ(Writes().size(), 4u);
    // The saved file loads back as the service's data.
    GetCameraService().SetCamera(GetCameraService().Cameras[0], 0, 1.0f);
    // Index 2 is the first file of the second save; index 3 is its big-endian copy. A built-in
    // camera was made current beforehand because loading replaces the records that came from the
    // file.
    EXPECT_TRUE(GetCameraService().LoadData(Writes()[2].data.data(), static_cast<uint32_t>(Writes()[2].data.size())));
}

// Sets up one camera for each outcome: a type 5 that nothing reaches, a type 5 kept through its
// back view, and a repeated type 3. The order of calls counts, because NewCamera copies whichever
// camera is current.
TEST_F(CameraEditorTest, CleanUpDropsUnreachedAndRepeatedTypes) {
    GSCamera& s = GetCameraService();
    editor.NewCamera(1001, true);  // type 5: in no view, nor its back view
    // View 7 is not in the list [0, 3, 4], so neither the camera's type nor its back view keeps
    // it.
    s.GetCurrentCamera()->AsCarCamera()->backViewType = 7;
    editor.NewCamera(9999, false);  // type 5 again, whose back view (0) is in the list
    s.GetCurrentCamera()->AsCarCamera()->backViewType = 0;
    // Makes the own type 3 current again, so that the next copy is a second type 3 and not another
    // type 5.
    s.SetCameraById(3, 0, 1.0f);
    editor.NewCamera(1001, false);  // a second type 3 in the car's own set
    editor.CleanDataBase();
    // Giving the same key four times confines the lookup to one set. With the car's usual keys,
    // the type 5 kept in set 9999 could be found instead.
    const int32_t own[4] = {1001, 1001, 1001, 1001};
    EXPECT_EQ(s.FindCameraForKeys(own, 5), nullptr);
    const int32_t cars[4] = {9999, 9999, 9999, 9999};
    EXPECT_NE(s.FindCameraForKeys(cars, 5), nullptr) << "kept for its back view";
    int32_t ownSet = -1;
    for (int32_t i = 1; i < s.SetCount; ++i) {
        if (s.SetTable[i].Key == 1001) {
            ownSet = i;
        }
    }
    ASSERT_GE(ownSet, 0);
    // Before the clean-up the set held types 3, 4, 5 and 3 again, four records in all.
    EXPECT_EQ(s.SetTable[ownSet].Count, 2) << "types 3 and 4 once each";
}

// The file is built from the same text that SetUp loads, so a successful revert must give back the
// counts the test started with.
TEST_F(CameraEditorTest, RevertRestoresTheLoadedFile) {
    GSCamera& s = GetCameraService();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(CameraWriterBuild(kEditorSets, file, &error)) << error;
    Stored() = file;
    const int32_t sets = s.SetCount;
    // No set has the key 4242, so this adds a set as well as a camera; the next call takes the
    // view list from 3 entries to 4. Both changes have to be gone after the revert.
    editor.NewCamera(4242, true);
    editor.IncTabSize();
    ASSERT_EQ(s.SetCount, sets + 1);
    ASSERT_TRUE(editor.Revert("Cameras.bin"));
    EXPECT_EQ(s.SetCount, sets);
    EXPECT_EQ(s.ViewCount, 3);
    ASSERT_NE(s.GetCurrentCamera(), nullptr);
    EXPECT_EQ(s.GetCurrentCamera()->Type, 0) << "the first view is current again";
    const int32_t keys[4] = {4242, 4242, 4242, 4242};
    EXPECT_EQ(s.FindCameraForKeys(keys, 5), nullptr);
    // Empties the store so that the read hook fails. Revert must then return false and leave the
    // loaded sets as they are.
    Stored().clear();
    EXPECT_FALSE(editor.Revert("newCameras.bin"));
    EXPECT_EQ(s.SetCount, sets) << "an unreadable file keeps the cameras";
}

// Typing changes only the editor's buffer; the camera's name is touched by EndNameEntry(true)
// alone.
TEST_F(CameraEditorTest, NameEntryAppliesOnEnterOnly) {
    GSCamera& s = GetCameraService();
    CCameraBase* current = s.GetCurrentCamera();
    editor.StartNameEntry();
    for (char c : std::string("CHASEX")) {
        editor.TypeCharacter(c);
    }
    // Removes the X, which leaves CHASE in the buffer; ending with false then discards it.
    editor.Backspace();
    editor.EndNameEntry(false);
    EXPECT_STREQ(current->Name, "OWN THREE");
    // The new entry starts from empty text: had the discarded CHASE remained, the name would come
    // out as CHASECHASE.
    editor.StartNameEntry();
    for (char c : std::string("CHASE")) {
        editor.TypeCharacter(c);
    }
    editor.EndNameEntry(true);
    EXPECT_STREQ(current->Name, "CHASE");
    editor.StartNameEntry();
    for (int i = 0; i < 200; ++i) {
        editor.TypeCharacter('A');
    }
    // The buffer takes 127 of the 200 characters and ignores the rest. That is still too long for
    // a camera name, so even Enter leaves CHASE in place.
    EXPECT_EQ(std::string(editor.NameBuffer).size(), 127u);
    editor.EndNameEntry(true);
    EXPECT_STREQ(current->Name, "CHASE") << "a name of 15 characters or more is not taken";
}

// Adds a running debug library with the editor's pages registered. The pages work on the shared
// editor of GetCameraEditor(), not on the fixture's own editor member, so its state has to be
// reset after each test.
class CameraEditorPagesTest : public CameraEditorTest {
protected:
    void SetUp() override {
        CameraEditorTest::SetUp();
        // Emptied before the registration so that no page from an earlier test remains.
        qvDebugGetPageTable() = qvDebugPageTable{};
        ASSERT_TRUE(StartDebugLibrary(library, arena));
        CameraEditorRegisterPages();
    }
    void TearDown() override {
        // Ends the library while its arena still exists; the members are destroyed only after
        // TearDown.
        library.Term();
        qvDebugGetPageTable() = qvDebugPageTable{};
        // Opening a camera page turns editor mode on and the flag items change EditFlags; both are
        // global and would carry over into the next test.
        GetCameraService().SetEditorMode(false);
        GetCameraService().EditorFreeCamera = false;
        GetCameraEditor().EditFlags = 0;
        CameraEditorTest::TearDown();
    }
    // Matches by prefix because a label carries its value after the name, as in "SHOW_CAR : ON".
    // Items without a label are skipped, and the first match wins.
    qvDebugMenuItem* Find(const std::vector<qvDebugMenuItem*>& items, const std::string& prefix) {
        for (qvDebugMenuItem* item : items) {
            if (item->label && std::string(item->label).rfind(prefix, 0) == 0) {
                return item;
            }
        }
        return nullptr;
    }
    qvDebug library;
    std::vector<uint8_t> arena;
    // The handle is a pointer to this pointer, so the pointer must be a member that lives as long
    // as the handle is used.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

TEST_F(CameraEditorPagesTest, CameraPageFlagsShowAndToggleTheirBits) {
    GSCamera& s = GetCameraService();
    CCameraBase* current = s.GetCurrentCamera();
    // RADIAL BLUR lies in modeFlags, which AsCarCamera() below must be able to reach.
    ASSERT_TRUE(current && current->IsPerCar());
    const std::vector<qvDebugMenuItem*> items = OpenDebugPageItems(handle, library, "Camera", "Camera");
    EXPECT_TRUE(s.EditorMode) << "opening a camera page turns the editor on";
    struct Case {
        const char* name;
        uint32_t* word;
        uint32_t bit;
    };
    // The cases cover three different words: the camera's Flags, the car camera's modeFlags and
    // the shared editor's EditFlags.
    const Case cases[] = {{"SHOW_CAR", &current->Flags, 1u << 0},
                          {"IS_HOOD", &current->Flags, 1u << 19},
                          {"RADIAL BLUR", &current->AsCarCamera()->modeFlags, 1u << 16},
                          {"EDIT FAST VALUES", &GetCameraEditor().EditFlags, 1u << 31}};
    for (const Case& c : cases) {
        qvDebugMenuItem* item = Find(items, std::string(c.name) + " :");
        ASSERT_NE(item, nullptr) << c.name;
        // Read first because the starting state is not fixed; the label must agree with it before
        // and after the toggle.
        const bool before = (*c.word & c.bit) != 0;
        EXPECT_EQ(std::string(item->label), std::string(c.name) + (before ? " : ON" : " : OFF"));
        item->Increase(0, handle);
        EXPECT_EQ((*c.word & c.bit) != 0, !before) << c.name;
        EXPECT_EQ(std::string(item->label), std::string(c.name) + (before ? " : OFF" : " : ON"));
    }
}

TEST_F(CameraEditorPagesTest, ViewListPageIncreasesTheList) {
    const std::vector<qvDebugMenuItem*> items = OpenDebugPageItems(handle, library, "Camera", "View List");
    qvDebugMenuItem* inc = Find(items, "Inc Tab Size");
    ASSERT_NE(inc, nullptr);
    const int32_t before = GetCameraService().ViewCount;
    inc->Increase(0, handle);
    EXPECT_EQ(GetCameraService().ViewCount, before + 1);
}

TEST_F(CameraEditorPagesTest, CopyGroupReachesTheCamerasOfTheSameType) {
    GSCamera& s = GetCameraService();
    CCameraCar* own = s.GetCurrentCamera()->AsCarCamera();  // type 3 of the car's own set
    ASSERT_NE(own, nullptr);
    const int32_t cars[4] = {9999, 9999, 9999, 9999};
    CCameraCar* other = s.FindCameraForKeys(cars, 3)->AsCarCamera();
    ASSERT_NE(other, nullptr);
    own->modeFlags |= 1u << 16;
    other->modeFlags &= ~(1u << 16);
    // The expected result is worked out on a copy, leaving the real target untouched until the
    // menu item runs.
    CCameraCar expected = *other;
    CCameraCar::CopyGroups(expected, 0x10000u, *own);
    // Guards the last comparison: if the group did not carry the flag, the test would pass without
    // anything being copied.
    ASSERT_NE(expected.modeFlags, other->modeFlags) << "the radial blur group carries its flag";
    const std::vector<qvDebugMenuItem*> items = OpenDebugPageItems(handle, library, "Camera", "Data Base");
    qvDebugMenuItem* copy = Find(items, "Copy RADIAL BLUR");
    ASSERT_NE(copy, nullptr);
    copy->Increase(0, handle);
    EXPECT_EQ(other->modeFlags, expected.modeFlags);
    EXPECT_NE(Find(items, "Dome Height Factor"), nullptr);
}

TEST_F(CameraEditorPagesTest, BackViewTypeItemEditsTheCarCamerasByte) {
    CCameraCar* car = GetCameraService().GetCurrentCamera()->AsCarCamera();
    ASSERT_NE(car, nullptr);
    car->backViewType = 4;
    const std::vector<qvDebugMenuItem*> items = OpenDebugPageItems(handle, library, "Camera", "Camera");
    qvDebugMenuItem* back = Find(items, "BackViewType");
    ASSERT_NE(back, nullptr);
    back->Increase(0, handle);
    // The byte is checked only after a draw of the menu, while the flag items are checked straight
    // after Increase.
    qvDebugMenu::Draw(handle);
    EXPECT_EQ(car->backViewType, 5);
}
