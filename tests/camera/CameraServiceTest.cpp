// The camera service: its built-in cameras, the data file's sets and their search order, switching and
// requests, and the camera base's field of view and name.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "camera/CameraDataFile.h"
#include "camera/CameraRecordIO.h"
#include "camera/CameraTestSupport.h"
#include "camerawriter/CameraWriter.h"
#include "data/DataTestSupport.h"
#include "frame/GGameLibrary.h"
#include "support/TestLog.h"

namespace {

// Sets 1001 (a car's own: view 1), 9999 (views 0, 1, 3), 10000 (0, 1), 9998 (2, 5); set 0 under 9997.
const char* const kSetsText = R"(
views 0 1 2 3
setzero 9997 12
set 1001
camera 1 OWN NEAR
set 9999
camera 0 CAR FAR
camera 1 CAR NEAR
camera 3 CAR HOOD
set 10000
camera 0 BIKE FAR
camera 1 BIKE NEAR
set 9998
camera 2 FALL BUMPER
camera 5 FALLBACK FIVE
)";

// A failed build does not end the test: the expectation is non-fatal, so the error text is printed
// and the caller goes on with whatever bytes out holds.
std::vector<uint8_t> Build(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(CameraWriterBuild(text, out, &error)) << error;
    return out;
}

}  // namespace

class CameraServiceTest : public CameraTest {
protected:
    void Load(const std::string& text) { LoadSets(text); }
};

// Each lookup names the view it wants, and the name of the camera returned tells which step of the
// search supplied it, because no two sets share a camera name.
TEST_F(CameraServiceTest, FindCameraSearchesOwnSetThenKindThenFallbackThenService) {
    AddBuiltIns();
    Load(kSetsText);
    GSCamera& s = GetCameraService();
    // The first value is the key of the car's own set. The second picks the kind set, 10000 when
    // true and 9999 when false. A false third value leaves the car without a vehicle row, which
    // rules out both of those sets.
    FakeCar car{1001, false};
    FakeCar bike{1001, true};
    FakeCar noRow{1001, false, false};
    struct Case {
        const char* name;
        FakeCar* car;
        int32_t view;
        const char* expected;  // null: none
    };
    // Take the bike asking for view 3: set 1001 holds view 1 alone, 10000 holds 0 and 1, 9998
    // holds 2 and 5, so the search ends at the built-in GPS camera, whose type is 3. The noRow car
    // skips 1001 and 9999, finds no view 0 in 9998 and gets BASE.
    const Case cases[] = {
        {"own set first", &car, 1, "OWN NEAR"},
        {"car set", &car, 0, "CAR FAR"},
        {"own set lacks view 3", &car, 3, "CAR HOOD"},
        {"bike set", &bike, 0, "BIKE FAR"},
        {"bike falls to 9998", &bike, 2, "FALL BUMPER"},
        {"bike falls to the service", &bike, 3, "GPS"},
        {"car falls to 9998", &car, 5, "FALLBACK FIVE"},
        {"no vehicle row: no car or kind set", &noRow, 0, "BASE"},
        {"no car", nullptr, 2, "FALL BUMPER"},
        {"nowhere", &car, 99, nullptr},
    };
    for (const Case& c : cases) {
        // AsCar takes an object, so the row without a car has to hand FindCamera a null pointer
        // directly.
        const CCameraBase* found = s.FindCamera(c.car ? AsCar(*c.car) : nullptr, c.view);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_STREQ(found->Name, c.expected) << c.name;
        // Whichever set answers, the camera's type must equal the view that was asked for.
        EXPECT_EQ(found->Type, c.view) << c.name;
    }
}

TEST_F(CameraServiceTest, WriteThenLoadKeepsSetOrderCameraOrderAndViews) {
    AddBuiltIns();
    Load(kSetsText);
    GSCamera& s = GetCameraService();
    // This has to be fatal: the next line reads four entries straight out of ViewList.
    ASSERT_EQ(s.ViewCount, 4);
    EXPECT_EQ(std::vector<int32_t>(s.ViewList, s.ViewList + 4), (std::vector<int32_t>{0, 1, 2, 3}));
    // Four sets come from the text and one is set zero, which takes slot 0. The others keep the
    // order of the text and are not sorted by key, as 10000 before 9998 shows.
    ASSERT_EQ(s.SetCount, 5);
    const int32_t keys[] = {9997, 1001, 9999, 10000, 9998};
    const std::vector<std::vector<std::string>> names = {
        {}, {"OWN NEAR"}, {"CAR FAR", "CAR NEAR", "CAR HOOD"}, {"BIKE FAR", "BIKE NEAR"},
        {"FALL BUMPER", "FALLBACK FIVE"}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.SetTable[i].Key, keys[i]);
        // Set zero shares the service's own camera array instead of holding loaded records, so its
        // row in names is empty and the comparison below is skipped.
        if (i == 0) {
            EXPECT_EQ(s.SetTable[0].Count, 12);  // the built-ins held now, whatever the file said
            EXPECT_EQ(s.SetTable[0].Cameras, s.Cameras);
            continue;
        }
        // A wrong count must stop the test here, since the loop below indexes Cameras up to the
        // expected size.
        ASSERT_EQ(s.SetTable[i].Count, static_cast<int32_t>(names[i].size()));
        for (size_t k = 0; k < names[i].size(); ++k) {
            EXPECT_STREQ(s.SetTable[i].Cameras[k]->Name, names[i][k].c_str());
            // IS_STATIC marks the built-in cameras that Init creates; a camera loaded from the
            // file must not carry it.
            EXPECT_FALSE(s.SetTable[i].Cameras[k]->Flags & IS_STATIC);
        }
    }
    // The records are counted over the file's sets: 1 + 3 + 2 + 2 = 8. The twelve built-ins are
    // not part of it.
    EXPECT_EQ(s.RecordCount, 8);
}

TEST_F(CameraServiceTest, BigEndianCopyDiffersOnlyInByteOrder) {
    const std::string text = std::string(kSetsText) + R"(
set 42
camera 7 SWAPPED
  fovByte 71
  NearPlane 0.25
  channel1 -300 12 50 10 20 80 30 25 10
)";
    const std::vector<uint8_t> little = Build(text);
    // Both files come from the same text, and the byteorder line in front is the sole difference
    // between the two inputs.
    const std::vector<uint8_t> big = Build("byteorder big\n" + text);
    ASSERT_EQ(little.size(), big.size());
    // Without this check a writer that ignored the byteorder line would fail less clearly, at some
    // single offset further down.
    ASSERT_NE(little, big);
    // The last record starts 632 bytes before the end; spots of each width in it and in the header.
    const uint32_t record = static_cast<uint32_t>(little.size()) - 632;
    // Offset and width of one value in the file. The width decides how many bytes are expected to
    // be reversed.
    struct Spot {
        uint32_t offset;
        uint32_t width;
    };
    const Spot spots[] = {
        {0, 4}, {4, 4}, {8, 4}, {28, 4},               // view count, its offset, views, set table offset
        {record + 0xC0, 4},                            // the view id
        {record + 0xC4, 1}, {record + 0xC5, 1},        // the name's characters
        {record + 0x141, 1},                           // the field-of-view byte
        {record + 0x14C, 4},                           // near plane
        {record + 0x194 + 36, 2}, {record + 0x194 + 38, 2},  // channel 1 position and velocity
        {record + 0x194 + 42, 1},                      // channel 1 minimum
    };
    for (const Spot& spot : spots) {
        for (uint32_t i = 0; i < spot.width; ++i) {
            // The bytes are compared mirrored within the value: for width 4, byte 0 of the big
            // file must match byte 3 of the little one. For width 1 a byte is compared with
            // itself, so names and byte fields must be identical in both.
            EXPECT_EQ(big[spot.offset + i], little[spot.offset + spot.width - 1 - i])
                << "offset " << spot.offset << " width " << spot.width;
        }
    }
    // Finding the 71 from the text here proves that the record offset really points into the
    // SWAPPED camera; mirrored comparisons alone could pass on zeros.
    EXPECT_EQ(little[record + 0x141], 71);
    // The word at offset 4 is 8 in both files. Its low byte comes first in the little file, at 4,
    // and last in the big one, at 7.
    EXPECT_EQ(little[4], 8);  // the offset words hold the same offsets
    EXPECT_EQ(big[7], 8);
}

TEST_F(CameraServiceTest, UpgradesOlderRecordsOnLoad) {
    // The values set here differ from the ones expected for older records, so a field that the
    // record did not carry can be told from one that was read back.
    CCameraCar source;
    source.Type = 3;
    source.SetName("OLD");
    source.slipAngleRate = 7.0f;
    source.brakeMax = 9.0f;
    source.brakeMin = 8.0f;
    source.brakeInertia = 0.5f;
    source.brakeTargetHeight = 12.0f;
    struct Case {
        int32_t version;
        uint32_t size;
        float slipRate;
        float brakeMax;
        float brakeMin;
        float inertia;
        float targetHeight;
    };
    // The record grows with the version. At 600 bytes slipAngleRate survives, at 628 brakeMax and
    // brakeMin do too, and at 632 brakeInertia joins them. A field the version lacks gets a
    // default, such as 0.975 for the inertia. The target height written as 12 is expected back as
    // 0 from the first two versions and as 10 from the last two.
    const Case cases[] = {
        {100010, 564, 1.0f, 2.0f, 0.5f, 0.975f, 0.0f},
        {100011, 600, 7.0f, 2.0f, 0.5f, 0.975f, 0.0f},
        {100012, 628, 7.0f, 9.0f, 8.0f, 0.975f, 10.0f},
        {100013, 632, 7.0f, 9.0f, 8.0f, 0.5f, 10.0f},
    };
    for (const Case& c : cases) {
        uint8_t buffer[700] = {};
        // The last argument selects the version to write. A wrong size is fatal because Read would
        // then work on a record of another layout.
        ASSERT_EQ(source.Write(buffer, sizeof buffer, false, c.version), c.size) << c.version;
        CCameraCar read;
        // Read is offered all 700 bytes but reports the size belonging to the version it finds in
        // the record.
        EXPECT_EQ(read.Read(buffer, sizeof buffer), c.size) << c.version;
        // Once read, a camera counts as the current version, whatever version its record had.
        EXPECT_EQ(read.Version, kCameraVersion) << c.version;
        EXPECT_FLOAT_EQ(read.slipAngleRate, c.slipRate) << c.version;
        EXPECT_FLOAT_EQ(read.brakeMax, c.brakeMax) << c.version;
        EXPECT_FLOAT_EQ(read.brakeMin, c.brakeMin) << c.version;
        EXPECT_FLOAT_EQ(read.brakeInertia, c.inertia) << c.version;
        EXPECT_FLOAT_EQ(read.brakeTargetHeight, c.targetHeight) << c.version;
        EXPECT_STREQ(read.Name, "OLD");
        EXPECT_EQ(read.Type, 3);
    }
}

// 0x1A holds the environment map, mirror and shadow bits, and loading must drop the mirror. 0x12
// has no environment map bit, so its mirror stays.
TEST_F(CameraServiceTest, EnvironmentMapClearsTheMirrorOnLoad) {
    AddBuiltIns();
    Load(R"(
set 9999
camera 0 BOTH
  Flags 0x1A
camera 1 MIRROR
  Flags 0x12
)");
    GSCamera& s = GetCameraService();
    // The file's set is at index 1 because slot 0 belongs to set zero.
    ASSERT_EQ(s.SetTable[1].Count, 2);
    EXPECT_EQ(s.SetTable[1].Cameras[0]->Flags, SHOW_ENVMAP | SHOW_SHADOW);
    EXPECT_EQ(s.SetTable[1].Cameras[1]->Flags, SHOW_MIRROR | SHOW_SHADOW);
}

TEST_F(CameraServiceTest, UnsoundFilesAreRefusedAndLeaveSetZeroOnly) {
    AddBuiltIns();
    const std::vector<uint8_t> good = Build(kSetsText);
    // The view ids start at offset 8 and take 4 x 4 bytes, up to 24. The set count is at 24 and
    // the set table offset at 28, so the table itself begins at 32.
    const uint32_t setTable = 16 + 4 * 4;
    // Overwrites one 32-bit value at the given offset. The file is taken by value, so good stays
    // intact for the other cases.
    auto word = [](std::vector<uint8_t> file, uint32_t at, int32_t value) {
        CameraByteWriter w{file.data(), static_cast<uint32_t>(file.size()), at, false, false};
        w.I32(value);
        return file;
    };
    auto cut = [&good](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    // Five set entries of 12 bytes and eight slots of 4 bytes lie between the set table and the
    // records: 32 + 60 + 32 = 124.
    const uint32_t firstRecord = setTable + 5 * 12 + 8 * 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Each entry damages one thing in an otherwise sound file. setTable + 12 + 4 is the count of
    // the second entry, set 1001. The versions 100009 and 100014 lie just outside the range 100010
    // to 100013 that can be loaded.
    const Case cases[] = {
        {"empty", {}},
        {"header cut", cut(6)},
        {"view count past the file", word(good, 0, 100000)},
        {"view list offset not 8", word(good, 4, 12)},
        {"set table offset not stated", word(good, 28, 40)},
        {"set count past the file", word(good, 24, 4000)},
        {"negative set count", word(good, setTable + 12 + 4, -1)},
        {"records past the end", word(good, setTable + 12 + 4, 50)},
        {"last record cut", cut(good.size() - 1)},
        {"unknown version below", word(good, firstRecord + 0xB8, 100009)},
        {"unknown version above", word(good, firstRecord + 0xB8, 100014)},
    };
    GSCamera& s = GetCameraService();
    for (const Case& c : cases) {
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(s.LoadData(c.file.data(), static_cast<uint32_t>(c.file.size()))) << c.name;
        EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 1) << c.name;
        EXPECT_EQ(s.SetCount, 1) << c.name;
        EXPECT_EQ(s.ViewCount, 0) << c.name;
        EXPECT_EQ(s.RecordCount, 0) << c.name;
        EXPECT_EQ(s.SetTable[0].Key, kCameraSetService) << c.name;
        // A refusal must leave the built-ins usable: view GPS is still found through set zero, at
        // index 3 of the service's cameras.
        EXPECT_EQ(s.FindCamera(nullptr, kCameraGps), s.Cameras[3]) << c.name;
    }
    // The same service must accept a sound file right after the refusals, so no failed load may
    // leave anything behind that blocks the next one.
    EXPECT_TRUE(s.LoadData(good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_EQ(s.SetCount, 5);
}

TEST_F(CameraServiceTest, WriterRefusesAFileBeyondItsBuffer) {
    std::string text = "set 9999\n";
    // 1700 x 632 is 1,074,400 bytes, over the limit of 1,048,576 with the records alone.
    for (int i = 0; i < 1700; ++i) {  // 1700 records of 632 bytes pass 1 MiB
        text += "camera " + std::to_string(i) + " C\n";
    }
    std::vector<uint8_t> out;
    std::string error;
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(CameraWriterBuild(text, out, &error));
    EXPECT_NE(error.find("1 MiB"), std::string::npos) << error;
    // A refused build must not hand back a partial file.
    EXPECT_TRUE(out.empty());
    // 1640 records and their slots fit.
    text = "set 9999\n";
    // 1640 x 632 for the records and 1640 x 4 for the slots make 1,043,040 bytes, which leaves
    // room for the header and the set table.
    for (int i = 0; i < 1640; ++i) {
        text += "camera " + std::to_string(i) + " C\n";
    }
    EXPECT_TRUE(CameraWriterBuild(text, out, &error)) << error;
}

TEST_F(CameraServiceTest, SwitchingWithABlendAndRequests) {
    AddBuiltIns();
    Load(kSetsText);
    GSCamera& s = GetCameraService();
    FakeCar car{1001, false};
    s.Car = AsCar(car);
    // The first argument is the view. With 0 as the second, the camera found becomes the current
    // one directly, without the blend camera in between.
    s.SetCameraById(0, 0, 1.0f);
    CCameraBase* far = s.CurrentCamera;
    ASSERT_NE(far, nullptr);
    EXPECT_STREQ(far->Name, "CAR FAR");
    EXPECT_TRUE(s.CameraChanged);

    s.SetCameraById(1, 3, 0.5f);
    // During a blend the current camera is the service's BlendCamera, and the camera being
    // switched to is reached through its Destination. Code that wants the final camera's name must
    // look there.
    EXPECT_EQ(s.CurrentCamera, &s.BlendCamera);
    EXPECT_EQ(s.PreviousCamera, far);
    ASSERT_NE(s.BlendCamera.Destination, nullptr);
    EXPECT_STREQ(s.BlendCamera.Destination->Name, "OWN NEAR");

    // NextView steps through the view list and wraps.
    s.SetCameraById(0, 0, 1.0f);
    // ViewIndex is a position in the view list 0, 1, 2, 3. From 2 it moves to 3, and the step
    // after that wraps to 0.
    s.ViewIndex = 2;
    s.NextView(0, 1.0f);
    EXPECT_EQ(s.ViewIndex, 3);
    EXPECT_STREQ(s.CurrentCamera->Name, "CAR HOOD");
    s.NextView(0, 1.0f);
    EXPECT_EQ(s.ViewIndex, 0);
    EXPECT_STREQ(s.CurrentCamera->Name, "CAR FAR");

    // Requests wait for the next frame; a later one replaces an earlier one.
    s.playerCar = [] { return static_cast<CarState*>(nullptr); };
    // With following off and no player car available, the frame update has to work with the car
    // set by hand. It is needed for the lookup, because CAR HOOD is in set 9999.
    s.FollowPlayerCar = false;
    s.SetFollowedCar(AsCar(car));
    // View 2 would resolve to FALL BUMPER, so seeing CAR HOOD after the frame proves that the
    // second request replaced the first.
    s.RequestView(2);
    s.RequestView(3);
    EXPECT_STREQ(s.CurrentCamera->Name, "CAR FAR");
    s.FrameUpdate(1.0f / 60.0f);
    EXPECT_STREQ(s.CurrentCamera->Name, "CAR HOOD");
    // -1 means that no request is waiting; the frame update must clear it or the switch would be
    // repeated.
    EXPECT_EQ(s.PendingCameraId, -1);
    EXPECT_EQ(s.GetCurrentViewId(), 3);
}

TEST_F(CameraServiceTest, FieldOfViewFollowsTheScreenAndNamesAreBounded) {
    struct Case {
        uint32_t width;
        uint32_t height;
        float factor;
    };
    // The angle 0.9 is meant for a 16:9 screen. On 640 x 480 it is scaled by (16/9) / (4/3) = 4/3
    // to 1.2. A wider screen such as 2560 x 1080 leaves it unchanged.
    const Case cases[] = {{640, 480, 4.0f / 3.0f}, {1280, 720, 1.0f}, {2560, 1080, 1.0f}};
    for (const Case& c : cases) {
        // The screen size has to be in place before SetFov, which works out the angle and the
        // aspect from it.
        ScreenWidth() = c.width;
        ScreenHeight() = c.height;
        CCameraBase camera;
        camera.SetFov(16.0f / 9.0f, 0.9f);
        EXPECT_NEAR(camera.fov, 0.9f * c.factor, 1e-5f) << c.width;
        EXPECT_NEAR(camera.aspect, static_cast<float>(c.width) / c.height, 1e-5f);
        EXPECT_NEAR(camera.tanHalf, std::tan(camera.fov * 0.5f), 1e-5f);
    }
    CCameraBase camera;
    // Fourteen characters are the longest name accepted. A name of fifteen is refused whole, not
    // cut short, and the earlier name stays.
    EXPECT_TRUE(camera.SetName("FOURTEEN_CHARS"));
    EXPECT_STREQ(camera.Name, "FOURTEEN_CHARS");
    EXPECT_FALSE(camera.SetName("FIFTEEN_CHARS__"));
    EXPECT_STREQ(camera.Name, "FOURTEEN_CHARS");
}

// The renderer takes the view only when the eye looks somewhere: an eye on its target (nothing placed
// yet) would hand it a view of NaNs.
TEST_F(CameraServiceTest, TheRendererTakesTheViewOnlyWhenTheEyeLooksSomewhere) {
    // The counter is static so that the lambda can reach it without a capture. It is set to zero
    // again below because a static keeps its value if the test is repeated in one process.
    static int handed = 0;
    handed = 0;
    GSCamera& s = GetCameraService();
    s.render.setCamera = [](const qvRenderCamera&) { ++handed; };
    s.MainCamera.EyeLocal = qvMathVec{5.0f, 2.0f, 5.0f, 1.0f};
    s.MainCamera.TargetLocal = s.MainCamera.EyeLocal;
    s.UpdateRenderCamera();
    EXPECT_EQ(handed, 0);
    s.MainCamera.TargetLocal = qvMathVec{5.0f, 2.0f, 0.0f, 1.0f};
    s.UpdateRenderCamera();
    EXPECT_EQ(handed, 1);
    EXPECT_FALSE(std::isnan(s.RenderCamera.view.row[3][0]));
}

TEST_F(CameraServiceTest, UnactivatedCameraPublishesItsConstructionPlanes) {
    GSCamera& s = GetCameraService();
    CCameraBase camera;
    // Activate is deliberately not called first: the planes the service receives here can then
    // come from nothing but the camera's construction.
    camera.Update(false, 0.01f, 0);
    EXPECT_TRUE(s.Planes1Set && s.Planes2Set);
    EXPECT_FLOAT_EQ(s.Planes1[0], 0.8f);
    EXPECT_FLOAT_EQ(s.Planes1[1], 10.0f);
    EXPECT_FLOAT_EQ(s.Planes2[0], 1.0f);
    EXPECT_FLOAT_EQ(s.Planes2[1], 10.0f);
}

// Runs Init against real files, so it builds on the file fixture. The camera fixture is held as a
// member, since inheriting from both would bring in the test base class twice.
class CameraInitTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        camera.Reset();
    }
    void TearDown() override {
        // Teardown runs in the reverse order of setup: the camera state goes first, while the file
        // fixture is still up.
        camera.Reset();
        FileServiceTest::TearDown();
    }
    // A test fixture leaves TestBody pure virtual, so an empty one is needed to create an object
    // of it. The using line makes Reset callable from the outer class.
    struct Helper : CameraTest {
        void TestBody() override {}
        using CameraTest::Reset;
    } camera;
};

TEST_F(CameraInitTest, InitCreatesTheTwelveBuiltInsAndLoadsTheDataFile) {
    // An output stream does not create missing directories, so this must come before the write.
    std::filesystem::create_directories(DataRoot() + "DataBase");
    const std::vector<uint8_t> file = Build(kSetsText);
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before Init reads it.
    std::ofstream(DataRoot() + "DataBase/Cameras.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    GSCamera& s = GetCameraService();
    ASSERT_TRUE(s.Init(nullptr));
    const char* const order[] = {"MOUSE", "FOCUS_OBJECT", "STEADYCAM", "GPS", "BASE", "GME",
                                 "SHOW_CASE", "PATH", "ROADFOLLOW", "REPLAYROAD", "CINEMATIC", "BIKEDRIVER"};
    // Slots follow the order of creation, not the type: STEADYCAM is type 12 but sits at index 2.
    // A built-in must therefore not be looked up by using its type as an index.
    const int32_t types[] = {1, 2, 12, 3, 0, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(s.CameraCount, 12);
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_STREQ(s.Cameras[i]->Name, order[i]);
        EXPECT_EQ(s.Cameras[i]->Type, types[i]);
        EXPECT_TRUE(s.Cameras[i]->Flags & IS_STATIC) << order[i];
        EXPECT_TRUE(s.Cameras[i]->ResetPending) << order[i];
    }
    EXPECT_EQ(s.SetCount, 5);
    // The first view is selected: set 9998 has none of view 0, so the service's BASE camera.
    ASSERT_NE(s.CurrentCamera, nullptr);
    EXPECT_EQ(s.CurrentCamera->Type, 0);
    // A thirteenth type fits; past sixteen nothing more is made.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(s.AddCamera(40));
    }
    // Type 40 is none of the built-in types, yet a camera is made for it under this fallback name.
    // Four of them fill the array: 12 + 4 = 16.
    EXPECT_STREQ(s.Cameras[12]->Name, "UNKWON");
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(s.AddCamera(0));
    EXPECT_EQ(s.CameraCount, 16);
}

TEST_F(CameraInitTest, MissingDataFileLeavesSetZeroWithALoggedError) {
    ScopedLogCapture log(g_gameLibrary);
    GSCamera& s = GetCameraService();
    // Init succeeds even without the data file; the failed load shows up in the log and in the
    // missing sets and views.
    ASSERT_TRUE(s.Init(nullptr));
    EXPECT_TRUE(log.channel.Contains("Cameras.bin"));
    EXPECT_EQ(s.SetCount, 1);
    EXPECT_EQ(s.ViewCount, 0);
    EXPECT_EQ(s.FindCamera(nullptr, kCameraPath)->Type, kCameraPath);
}
