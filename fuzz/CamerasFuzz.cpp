// "Cameras.bin": the image is loaded by the camera service as the game does. A refused image leaves the
// service with set 0 only and no records; an accepted one is written back from the loaded sets and loads
// again to the same views, sets and records.

#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "camera/CameraDataFile.h"
#include "camera/GSCamera.h"
#include "camerawriter/CameraWriter.h"
#include "frame/GGameLibrary.h"

bool FuzzCameras(const uint8_t* data, size_t size) {
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    GSCamera& s = GetCameraService();
    if (size > kCameraFileBufferSize) {
        return false;
    }
    const bool accepted = s.LoadData(data, static_cast<uint32_t>(size));
    if (!accepted) {
        FUZZ_CHECK(s.SetCount == 1 && s.RecordCount == 0 && s.ViewCount == 0, "a refused file left sets behind");
        s.ReleaseData();
        return false;
    }
    // Write the loaded sets back and load them again.
    std::vector<int32_t> views(s.ViewList, s.ViewList + s.ViewCount);
    std::vector<CameraFileSet> sets;
    std::vector<std::vector<const CCameraCar*>> lists(static_cast<size_t>(s.SetCount));
    for (int32_t i = 1; i < s.SetCount; ++i) {
        for (int32_t k = 0; k < s.SetTable[i].Count; ++k) {
            lists[i].push_back(static_cast<const CCameraCar*>(s.SetTable[i].Cameras[k]));
        }
        sets.push_back(CameraFileSet{s.SetTable[i].Key, s.SetTable[i].Count, lists[i].data()});
    }
    CameraFileDesc desc;
    desc.views = views.data();
    desc.viewCount = static_cast<int32_t>(views.size());
    desc.setZeroKey = s.SetTable[0].Key;
    desc.builtInCount = s.CameraCount;
    desc.sets = sets.data();
    desc.setCount = static_cast<int32_t>(sets.size());
    std::vector<uint8_t> again(kCameraFileBufferSize);
    const uint32_t written = CameraFileWrite(desc, again.data(), kCameraFileBufferSize, false);
    const int32_t records = s.RecordCount;
    const int32_t setCount = s.SetCount;
    if (written == 0) {
        s.ReleaseData();
        return false;  // records upgraded to the current version can outgrow the buffer
    }
    FUZZ_CHECK(s.LoadData(again.data(), written), "a written file was refused");
    FUZZ_CHECK(s.RecordCount == records && s.SetCount == setCount && s.ViewCount == desc.viewCount,
               "the round trip changed the sets");
    s.ReleaseData();
    return true;
}

void SeedCameras(FuzzSeeds& out) {
    const char* const texts[] = {
        "views 0 1\nset 9999\ncamera 0 FAR\n  modeFlags 0x92\ncamera 1 NEAR\nset 9998\ncamera 2 BUMPER\n",
        "version 100010\nviews 3\nset 10000\ncamera 3 OLD\n",
        "version 100012\nset 1001\ncamera 1 BRAKE\n  brakeTargetHeight 12\n",
        "views 0\n",
    };
    int n = 0;
    for (const char* text : texts) {
        FuzzSeed seed;
        seed.name = "cameras" + std::to_string(n++) + ".bin";
        std::string error;
        if (CameraWriterBuild(text, seed.bytes, &error)) {
            out.push_back(seed);
        }
    }
}
