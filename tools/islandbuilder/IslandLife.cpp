// The island's ambient life: the kinds of place of "Sound/Ambiance/common.xmb", the zone block that
// marks each land sector as the countryside, and the birds' bank.

#include <cstring>

#include "birdswriter/BirdsBankWriter.h"
#include "islandbuilder/IslandBuilder.h"
#include "xmbwriter/XMBWriter.h"

namespace {

void PutU32(ByteBuffer& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutF32(ByteBuffer& out, float f) {
    uint32_t v = 0;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}

void PutTag(ByteBuffer& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
    out.insert(out.end(), 12, 0);
}

struct EnvironmentSource {
    const char* name;
    int32_t classId;
    int32_t rank;
    float fadeStart;
    float fadeStop;
};

// Class ids: 2 town, 3 countryside, 4 coast (the birds' lists follow them).
const EnvironmentSource kEnvironments[] = {
    {"Countryside", 3, 2, 10.0f, 200.0f},
    {"Town", 2, 1, 10.0f, 150.0f},
    {"Coast", 4, 3, 20.0f, 300.0f},
};

}  // namespace

ByteBuffer IslandZoneBlock(float x0, float z0, float size, int32_t environment) {
    // The origin is the square's middle: the game measures a listener outside along the line from it.
    const float h = size * 0.5f;
    ByteBuffer out;
    PutTag(out, "ESDZ");
    PutTag(out, "ZONE");
    PutU32(out, 1);
    out.insert(out.end(), 12, 0);
    PutU32(out, static_cast<uint32_t>(environment));
    PutF32(out, x0 + h);
    PutF32(out, -(z0 + h));  // the game reads the origin's z negated
    PutF32(out, 0.0f);
    PutF32(out, 1.0f);
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    PutU32(out, 4);
    out.insert(out.end(), 8, 0);
    for (const auto& corner : corners) {
        PutF32(out, corner[0]);
        PutF32(out, 0.0f);
        PutF32(out, corner[1]);
        PutF32(out, 0.0f);
    }
    return out;
}

ByteBuffer IslandAmbianceCommon(std::string* error) {
    XMBWriter w;
    const int root = w.Root("Ambiance");
    const int list = w.Array(root, "Environments", XMB_OBJECT);
    for (const EnvironmentSource& e : kEnvironments) {
        const int node = w.Object(list, "");
        w.Text(node, "TypeName", e.name);
        w.Int(node, "ClassID", XMB_SINT32, e.classId);
        w.Int(node, "PriorityRank", XMB_SINT32, e.rank);
        w.Real(node, "FadeStart", XMB_FLOAT, e.fadeStart);
        w.Real(node, "FadeStop", XMB_FLOAT, e.fadeStop);
        w.Real(node, "Attenuation", XMB_FLOAT, 0.5);
    }
    std::vector<uint8_t> image;
    if (!w.Write(image, false)) {
        *error = "common.xmb: " + w.Error();
        return {};
    }
    return image;
}

ByteBuffer IslandBirdsBank(std::string* error) {
    std::vector<uint8_t> bank = BuildBirdsBank(BirdsBankDesc{}, error);
    if (bank.empty()) {
        *error = "Birds.bnk: " + *error;
    }
    return bank;
}
