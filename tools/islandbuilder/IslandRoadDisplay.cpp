// The road as it is drawn: the cross-section of the road's profile swept along the centre line, one
// strip per part of the section, each strip coloured per vertex: asphalt lanes, white lane markings
// (edge lines, dashed lines between lanes of one direction, a solid line between the two directions)
// and raised concrete kerbs with their inner faces. Near a junction only flat asphalt is laid, so that
// no kerb or marking of one road crosses the lanes of another.

#include <algorithm>
#include <cmath>

#include "islandbuilder/IslandBuilder.h"
#include "resimagebuilder/ObjectBankWriter.h"

namespace {

constexpr float kSectorSize = 768.0f;
constexpr float kLongestStep = 16.0f;       // consecutive samples further apart belong to two roads
constexpr float kMarkingHalf = 0.1f;        // half the width of a painted line
constexpr float kEdgeLineInset = 0.35f;     // the edge lines' centre from the lanes' outer edges
constexpr float kDashLength = 4.0f;         // a dash of the lines between lanes, then two gaps as long
constexpr int32_t kDashPeriod = 3;
constexpr uint8_t kMarkingRgb[3] = {236, 236, 228};
constexpr uint8_t kKerbRgb[3] = {178, 176, 170};

uint32_t Argb(const uint8_t rgb[3]) {
    return 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// A part of the cross-section: from one lateral offset to another at a height above the road level.
struct Strip {
    float from = 0.0f;
    float to = 0.0f;
    float height = 0.0f;
    uint32_t colour = 0;
};

enum class Marking { None, Solid, Dashed };

struct Section {
    std::vector<Strip> plain;   // the lanes without their dashes, kerbs included
    std::vector<Strip> dashed;  // the same with the dashes painted
    std::vector<float> faces;   // offsets where the height steps (the kerbs' faces)
    std::vector<float> faceLow, faceHigh;
    std::vector<Strip> junction;  // flat asphalt over the whole width
};

// Splits the lanes [from, to] around the painted lines (centre, marking) into strips.
void PaintLanes(float from, float to, const std::vector<std::pair<float, Marking>>& lines, bool dashesOn,
                uint32_t asphalt, uint32_t paint, std::vector<Strip>& out) {
    float at = from;
    for (const auto& [centre, marking] : lines) {
        const bool painted = marking == Marking::Solid || (marking == Marking::Dashed && dashesOn);
        if (!painted) {
            continue;
        }
        const float a = std::max(from, centre - kMarkingHalf);
        const float b = std::min(to, centre + kMarkingHalf);
        if (a > at) {
            out.push_back({at, a, 0.0f, asphalt});
        }
        out.push_back({a, b, 0.0f, paint});
        at = b;
    }
    if (to > at) {
        out.push_back({at, to, 0.0f, asphalt});
    }
}

Section MakeSection(const IslandSources& s) {
    Section section;
    const uint32_t asphalt = Argb(s.colours[4]);
    const uint32_t paint = Argb(kMarkingRgb);
    const uint32_t kerb = Argb(kKerbRgb);
    if (s.profiles.empty() || s.profiles.front().items.size() < 6) {
        return section;
    }
    const IslandSources::Profile& p = s.profiles.front();
    const size_t items = p.items.size() / 3;
    const auto offset = [&p](size_t i) { return p.items[i * 3]; };
    const auto height = [&p](size_t i) { return p.items[i * 3 + 1]; };
    const auto isLane = [&p](size_t i) { return static_cast<int32_t>(p.items[i * 3 + 2]) == 2; };
    // The lanes' edges, left to right, and the lines painted on them.
    std::vector<float> edges;
    for (size_t i = 0; i + 1 < items; ++i) {
        if (isLane(i)) {
            if (edges.empty() || edges.back() != offset(i)) {
                edges.push_back(offset(i));
            }
            edges.push_back(offset(i + 1));
        }
    }
    std::vector<std::pair<float, Marking>> lines;
    if (edges.size() >= 2) {
        lines.push_back({edges.front() + kEdgeLineInset, Marking::Solid});
        const size_t divider = static_cast<size_t>(std::max(0, p.lanes[0]));
        for (size_t k = 1; k + 1 < edges.size(); ++k) {
            lines.push_back({edges[k], k == divider ? Marking::Solid : Marking::Dashed});
        }
        lines.push_back({edges.back() - kEdgeLineInset, Marking::Solid});
    }
    const float left = offset(0);
    const float right = offset(items - 1);
    for (int32_t dashes = 0; dashes < 2; ++dashes) {
        std::vector<Strip>& out = dashes ? section.dashed : section.plain;
        for (size_t i = 0; i + 1 < items; ++i) {
            if (!isLane(i)) {
                out.push_back({offset(i), offset(i + 1), height(i), kerb});
            } else if (i == 0 || !isLane(i - 1)) {
                // A run of lanes is painted as one.
                size_t end = i;
                while (end + 1 < items && isLane(end)) {
                    ++end;
                }
                PaintLanes(offset(i), offset(end), lines, dashes != 0, asphalt, paint, out);
            }
        }
    }
    // A face wherever two neighbouring parts lie at different heights.
    for (size_t i = 1; i + 1 < items; ++i) {
        const float before = height(i - 1);
        const float after = height(i);
        if (before != after) {
            section.faces.push_back(offset(i));
            section.faceLow.push_back(std::min(before, after));
            section.faceHigh.push_back(std::max(before, after));
        }
    }
    section.junction.push_back({left, right, 0.0f, asphalt});
    return section;
}

// The direction of the centre line at sample i, from its neighbours on the same road.
IslandVec2 Direction(const std::vector<IslandVec2>& line, size_t i) {
    const auto near = [&line](size_t a, size_t b) {
        const float dx = line[b].x - line[a].x, dz = line[b].z - line[a].z;
        return std::sqrt(dx * dx + dz * dz) <= kLongestStep;
    };
    const size_t a = i > 0 && near(i - 1, i) ? i - 1 : i;
    const size_t b = i + 1 < line.size() && near(i, i + 1) ? i + 1 : i;
    const float dx = line[b].x - line[a].x, dz = line[b].z - line[a].z;
    const float length = std::sqrt(dx * dx + dz * dz);
    return length > 0.0f ? IslandVec2{dx / length, dz / length} : IslandVec2{1.0f, 0.0f};
}

void AddQuad(MeshDesc& mesh, const float corners[4][3], uint32_t colour) {
    const uint32_t first = static_cast<uint32_t>(mesh.positions.size() / 3);
    for (int32_t k = 0; k < 4; ++k) {
        mesh.positions.insert(mesh.positions.end(), {corners[k][0], corners[k][1], corners[k][2]});
        mesh.colours.push_back(colour);
    }
    mesh.indices.insert(mesh.indices.end(), {first, first + 2, first + 1, first + 1, first + 2, first + 3});
}

}  // namespace

MeshDesc IslandRoadDisplayMesh(const IslandSources& s, const std::vector<IslandVec2>& line, float x0, float z0,
                               bool detailed) {
    MeshDesc mesh;
    const Section section = MakeSection(s);
    if (section.junction.empty()) {
        return mesh;
    }
    const float clearance = section.junction.front().to - section.junction.front().from;
    const float level = s.roadLevel + kIslandRoadLift;
    float along = 0.0f;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const IslandVec2 a = line[i];
        const IslandVec2 b = line[i + 1];
        const float length = std::hypot(b.x - a.x, b.z - a.z);
        if (length <= 0.0f || length > kLongestStep) {
            along = 0.0f;
            continue;
        }
        const float mx = (a.x + b.x) * 0.5f;
        const float mz = (a.z + b.z) * 0.5f;
        const float middle = along + length * 0.5f;
        along += length;
        if (mx - x0 < 0.0f || mx - x0 >= kSectorSize || mz - z0 < 0.0f || mz - z0 >= kSectorSize) {
            continue;
        }
        bool atJunction = false;
        for (const IslandSources::Junction& j : s.junctions) {
            atJunction = atJunction || std::hypot(mx - j.at.x, mz - j.at.z) < clearance;
        }
        const bool dashOn = static_cast<int32_t>(middle / kDashLength) % kDashPeriod == 0;
        const bool plain = atJunction || !detailed;
        const std::vector<Strip>& strips = plain ? section.junction : (dashOn ? section.dashed : section.plain);
        // Each end's right-hand side (-dz, dx), so that the strips of neighbouring steps meet.
        const IslandVec2 da = Direction(line, i);
        const IslandVec2 db = Direction(line, i + 1);
        const auto at = [&](const IslandVec2& p, const IslandVec2& d, float lateral, float y, float* out) {
            out[0] = p.x - d.z * lateral - x0;
            out[1] = level + y;
            out[2] = p.z + d.x * lateral - z0;
        };
        for (const Strip& strip : strips) {
            float corners[4][3];
            at(a, da, strip.from, strip.height, corners[0]);
            at(a, da, strip.to, strip.height, corners[1]);
            at(b, db, strip.from, strip.height, corners[2]);
            at(b, db, strip.to, strip.height, corners[3]);
            AddQuad(mesh, corners, strip.colour);
        }
        if (plain) {
            continue;
        }
        // The kerbs' faces, seen from either side.
        for (size_t f = 0; f < section.faces.size(); ++f) {
            float corners[4][3];
            at(a, da, section.faces[f], section.faceLow[f], corners[0]);
            at(a, da, section.faces[f], section.faceHigh[f], corners[1]);
            at(b, db, section.faces[f], section.faceLow[f], corners[2]);
            at(b, db, section.faces[f], section.faceHigh[f], corners[3]);
            AddQuad(mesh, corners, Argb(kKerbRgb));
            std::swap(corners[0], corners[1]);
            std::swap(corners[2], corners[3]);
            AddQuad(mesh, corners, Argb(kKerbRgb));
        }
    }
    mesh.index16 = mesh.positions.size() / 3 <= 0xFFFFu;
    return mesh;
}
