// roadsec dump FILE: the road-section records of a road sector's data (a sector bank's kind 5 type 4
// entry, "RDSC"), or of a file of bare records one after another at 16 bytes; one line a section,
// fields separated by tabs, the values as stored:
//   <index> <id> <byte order: le/be> <n> <width> <start x,y,z> <end x,y,z> <bounds min x,y,z>
//   <bounds max x,y,z> <the six bytes from 210, hex>
// A refused header or record prints one line with the reason (a record's index and offset in the
// records) and exits with 1.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/RoadSection.h"
#include "physics/RoadSectorData.h"
#include "qvPhys/qvPhysLibrary.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: roadsec dump FILE",
                          "Prints the road-section records of a sector's road data: the stretches of road, "
                          "with their widths and cross-sections, that the physics world puts a road phantom "
                          "around."};

std::string Point(const qvMathVec& v) {
    char text[96];
    snprintf(text, sizeof text, "%g,%g,%g", static_cast<double>(v.x), static_cast<double>(v.y),
             static_cast<double>(v.z));
    return text;
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("roadsec", path, file)) {
        return kToolExitRefused;
    }
    if (file.empty()) {
        return ToolRefuse("roadsec", path, "an empty file holds no road section");
    }
    ToolReasonChannel channel;
    g_qvPhys.logChannel = &channel;
    uint8_t* records = file.data();
    size_t size = file.size();
    if (size >= 4 && std::memcmp(records, "RDSC", 4) == 0) {
        RoadSectorData road;
        if (!RoadSectorData::Parse(file.data(), file.size(), road)) {
            g_qvPhys.logChannel = nullptr;
            return ToolRefuse("roadsec", path, channel.Reason("not a road sector"));
        }
        records = road.sections;
        size = road.sectionsSize;
    }
    int code = 0;
    size_t at = 0;
    for (int32_t index = 0; at < size; ++index) {
        RoadSection s;
        size_t next = 0;
        if (!RoadSection::Inspect(records + at, size - at, kRoadSectorAlignment, s, &next)) {
            const std::string reason = "record " + std::to_string(index) + " at " + std::to_string(at) + ": " +
                                       channel.Reason("not a road-section record");
            code = ToolRefuse("roadsec", path, reason.c_str());
            break;
        }
        char data[16];
        snprintf(data, sizeof data, "%02X%02X%02X%02X%02X%02X", s.DataByte(0), s.DataByte(1), s.DataByte(2),
                 s.DataByte(3), s.DataByte(4), s.DataByte(5));
        printf("%d\t%u\t%s\t%u\t%g\t%s\t%s\t%s\t%s\t%s\n", index, s.Id(), s.IsSwapped() ? "be" : "le", s.Count(),
               static_cast<double>(s.Width()), Point(s.ControlPoint(0)).c_str(), Point(s.ControlPoint(3)).c_str(),
               Point(s.BoundsMin()).c_str(), Point(s.BoundsMax()).c_str(), data);
        at += next;
    }
    g_qvPhys.logChannel = nullptr;
    return code;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }
