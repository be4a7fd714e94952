// ikdb dump FILE: an IK offset database ("DataBase/IKOffsetDB.bin"), one record a line: the kind ("car"
// or "bike"), the key, the leading floats in the file's order, then each point's offset and rotation and
// each camera spot's offset. Files of every version and either byte order are read.
// ikdb build OUT SOURCE: writes the version 2.3 file of a text source (tools/ikdbwriter/IKOffsetSource.h).
// Wrong arguments exit 2; a file that cannot be read or written, or that is no IK database, exits 1.

#include <cstdio>
#include <string>
#include <vector>

#include "ikdbwriter/IKOffsetSource.h"
#include "scenaric/SCIKOffsetDB.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: ikdb dump FILE | ikdb build OUT SOURCE",
                          "Prints an IK offset database, or writes one from a text source."};

constexpr uint64_t kIkdbInputMax = 64u << 20;

void PrintPoint(const IKPoint& p, bool rotation) {
    printf(" %g %g %g", static_cast<double>(p.offset.x), static_cast<double>(p.offset.y),
           static_cast<double>(p.offset.z));
    if (rotation) {
        printf(" %g %g %g", static_cast<double>(p.rotation.x), static_cast<double>(p.rotation.y),
               static_cast<double>(p.rotation.z));
    }
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("ikdb", path, file, kIkdbInputMax)) {
        return kToolExitRefused;
    }
    SCIKOffsetDB db;
    db.SetAddUnknownKeys(true);
    if (!db.Parse(file.data(), file.size())) {
        return ToolRefuse("ikdb", path, "not an IK offset database, or cut short");
    }
    for (int32_t i = 0; i < db.GetCarCount(); ++i) {
        const IKCarRecord& r = *db.GetCar(i);
        printf("car %d %g %g %g %g %g", r.key, static_cast<double>(r.handsSize), static_cast<double>(r.seatFrontBack),
               static_cast<double>(r.seatHeight), static_cast<double>(r.psgSeatFrontBack),
               static_cast<double>(r.psgSeatHeight));
        for (const IKPoint& p : r.points) {
            PrintPoint(p, true);
        }
        for (const IKPoint& s : r.spots) {
            PrintPoint(s, false);
        }
        printf("\n");
    }
    for (int32_t i = 0; i < db.GetBikeCount(); ++i) {
        const IKBikeRecord& r = *db.GetBike(i);
        printf("bike %d %g %g %g %g", r.key, static_cast<double>(r.handSize), static_cast<double>(r.riderAngle),
               static_cast<double>(r.riderFrontLimit), static_cast<double>(r.riderBackLimit));
        for (const IKPoint& p : r.points) {
            PrintPoint(p, true);
        }
        for (const IKPoint& s : r.spots) {
            PrintPoint(s, false);
        }
        printf("\n");
    }
    return 0;
}

bool Build(const std::string& source, std::vector<uint8_t>& image, std::string* error) {
    SCIKOffsetDB db;
    if (!ParseIKOffsetSource(source, db, error)) {
        return false;
    }
    image = db.Write();
    return true;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpOrBuild("ikdb", argc, argv, kUsage, &Dump, &Build); }
