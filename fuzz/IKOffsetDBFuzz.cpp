// "DataBase/IKOffsetDB.bin": any version, either byte order. The reader keeps every key it meets; a file
// it accepts is written again in the current layout, reads back to the same records, and that image cut
// by one byte is refused.

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "frame/GGameLibrary.h"
#include "ikdbwriter/IKOffsetSource.h"
#include "scenaric/SCIKOffsetDB.h"

namespace {

constexpr size_t kIKFuzzInputMax = 1u << 20;

// Records are compared by position and byte for byte, so a changed order counts as a difference.
// Equal counts are required first, which keeps each index valid in both databases.
bool SameRecords(SCIKOffsetDB& a, SCIKOffsetDB& b) {
    if (a.GetCarCount() != b.GetCarCount() || a.GetBikeCount() != b.GetBikeCount()) {
        return false;
    }
    for (int32_t i = 0; i < a.GetCarCount(); ++i) {
        if (std::memcmp(a.GetCar(i), b.GetCar(i), sizeof(IKCarRecord)) != 0) {
            return false;
        }
    }
    for (int32_t i = 0; i < a.GetBikeCount(); ++i) {
        if (std::memcmp(a.GetBike(i), b.GetBike(i), sizeof(IKBikeRecord)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool FuzzIKOffsetDB(const uint8_t* data, size_t size) {
    // Static because the global library keeps pointing at it after this function returns.
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    if (size > kIKFuzzInputMax) {
        return false;
    }
    SCIKOffsetDB db;
    // Set on all three databases before they parse, so that keys are treated alike and a
    // difference comes from the written image.
    db.SetAddUnknownKeys(true);
    if (!db.Parse(data, size)) {
        return false;
    }
    // The last argument asks for big-endian, so even a little-endian 1.0 input is written back in
    // the current version and that order.
    const std::vector<uint8_t> image = WriteIKOffsetFile(db, kIKVersionMajor, kIKVersionMinor, false);
    SCIKOffsetDB again;
    again.SetAddUnknownKeys(true);
    FUZZ_CHECK(again.Parse(image.data(), image.size()), "a written image is refused");
    FUZZ_CHECK(SameRecords(db, again), "a written image reads back to other records");
    SCIKOffsetDB cut;
    cut.SetAddUnknownKeys(true);
    FUZZ_CHECK(!cut.Parse(image.data(), image.size() - 1), "an image cut by one byte is accepted");
    return true;
}

void SeedIKOffsetDB(FuzzSeeds& out) {
    std::ifstream in(std::string(MRV_SOURCE_DIR) + "/sample/ik/IKOffsetDB.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SCIKOffsetDB db;
    // A source that does not parse leaves the corpus without seeds from here.
    if (!ParseIKOffsetSource(text.str(), db, nullptr)) {
        return;
    }
    out.push_back({"sample.bin", db.Write()});
    const uint16_t versions[][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    // Eight versions in two byte orders give 16 images, 17 seeds with the sample; version 2.1 in
    // little-endian becomes "v21le.bin".
    for (const auto& v : versions) {
        for (const bool little : {false, true}) {
            out.push_back({"v" + std::to_string(v[0]) + std::to_string(v[1]) + (little ? "le" : "be") + ".bin",
                           WriteIKOffsetFile(db, v[0], v[1], little)});
        }
    }
}
