// The island's one height function and its road network: the sector, area and world heightmaps all
// sample Height, so the levels of detail agree where they meet.

#include <algorithm>
#include <cmath>

#include "islandbuilder/IslandBuilder.h"
#include "roadwriter/RoadNetworkWriter.h"

namespace {

// A chord is cut into ceil(chord / 4) equal steps of the curve parameter, so a chord of 10 gives 3
// steps of about 3.3 units.
constexpr float kLineStep = 4.0f;        // spacing of the centre-line samples
constexpr float kIslandRoadGridCell = 512.0f;  // the road grid's cells
constexpr float kBucket = 64.0f;         // side of a distance bucket: no query reaches past one bucket
// It caps every answer of RoadDistance, so corridorHalf + corridorBlend has to stay within it. A
// wider corridor would leave CorridorFactor above 0 far from any road and pull the whole island
// towards roadLevel.
constexpr float kFarAway = 64.0f;        // the distance answered beyond the neighbouring buckets
// A cubic follows a circular arc when its handles are 4/3 * tan(turn / 4) * radius long; a quarter
// turn of radius 1 gives 0.552.
constexpr float kArcHandle = 4.0f / 3.0f;

// Unsigned arithmetic wraps, so negative cells hash as well as positive ones. The result depends
// on nothing but the cell and the seed; changing a constant or a shift changes every hill of the
// island.
uint32_t Hash(int32_t x, int32_t z, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(z) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the top 24 bits, as many as a float holds exactly, so the result is at least 0 and stays
// below 1.
float Unit(uint32_t h) { return static_cast<float>(h >> 8) / 16777216.0f; }

// The slope is zero at 0 and at 1, which lets neighbouring noise cells and blend zones join
// without a crease.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Equal limits make a plain step: one of the two tests then takes the value before the division by
// b - a.
float SmoothStep(float a, float b, float v) {
    if (v <= a) {
        return 0.0f;
    }
    if (v >= b) {
        return 1.0f;
    }
    return Smooth((v - a) / (b - a));
}

float ValueNoise(float x, float z, uint32_t seed) {
    // Floor, not a cast, because a cast rounds towards zero: -0.5 must fall in cell -1 with
    // fraction 0.5, or the noise would break at the axes.
    const float fx = std::floor(x);
    const float fz = std::floor(z);
    const int32_t ix = static_cast<int32_t>(fx);
    const int32_t iz = static_cast<int32_t>(fz);
    const float u = Smooth(x - fx);
    const float v = Smooth(z - fz);
    const float a = Unit(Hash(ix, iz, seed));
    const float b = Unit(Hash(ix + 1, iz, seed));
    const float c = Unit(Hash(ix, iz + 1, seed));
    const float d = Unit(Hash(ix + 1, iz + 1, seed));
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

IslandVec2 Sub(IslandVec2 a, IslandVec2 b) { return {a.x - b.x, a.z - b.z}; }
IslandVec2 Add(IslandVec2 a, IslandVec2 b) { return {a.x + b.x, a.z + b.z}; }
IslandVec2 Scale(IslandVec2 a, float s) { return {a.x * s, a.z * s}; }
float Length(IslandVec2 a) { return std::sqrt(a.x * a.x + a.z * a.z); }

// A road's curve as cubic segments: P0, then C1, C2, P of each segment.
std::vector<IslandVec2> RoadCurve(const IslandRoadSource& road, float segmentLength) {
    // Needs at least one corner. The result holds 1 + 3n points for n segments, and the loops that
    // step through it by three rely on that.
    std::vector<IslandVec2> points{road.corners.front()};
    // Splits a line into equal cubics with their control points at the thirds, so the parameter
    // runs evenly along it. A length of 250 with segmentLength 100 gives 3 segments, or 9 more
    // points. A zero length still adds one segment.
    const auto straight = [&](IslandVec2 to) {
        // A copy, since push_back below may move the vector's storage.
        const IslandVec2 from = points.back();
        const float length = Length(Sub(to, from));
        const int32_t n = std::max(1, static_cast<int32_t>(std::ceil(length / segmentLength)));
        for (int32_t s = 0; s < n; ++s) {
            const auto at = [&](float f) { return Add(from, Scale(Sub(to, from), f)); };
            points.push_back(at((static_cast<float>(s) + 1.0f / 3.0f) / static_cast<float>(n)));
            points.push_back(at((static_cast<float>(s) + 2.0f / 3.0f) / static_cast<float>(n)));
            points.push_back(at((static_cast<float>(s) + 1.0f) / static_cast<float>(n)));
        }
    };
    for (size_t i = 1; i + 1 < road.corners.size(); ++i) {
        const IslandVec2 corner = road.corners[i];
        const IslandVec2 in = Sub(corner, road.corners[i - 1]);
        const IslandVec2 out = Sub(road.corners[i + 1], corner);
        const float inLength = Length(in);
        const float outLength = Length(out);
        // A repeated corner leaves a leg with no direction, and normalising it would give NaN.
        if (inLength <= 0.0f || outLength <= 0.0f) {
            continue;
        }
        const IslandVec2 a = Scale(in, 1.0f / inLength);
        const IslandVec2 b = Scale(out, 1.0f / outLength);
        // Rounding can carry the dot product of two unit vectors just past 1, where acos gives
        // NaN.
        const float turn = std::acos(std::clamp(a.x * b.x + a.z * b.z, -1.0f, 1.0f));
        // The distance from the corner to where the arc starts and ends. Half of each leg is the
        // limit, so the arcs of two neighbouring corners cannot overlap. A right angle with
        // cornerRadius 50 cuts 50, but a leg of 60 holds it to 30.
        const float cut = std::min({road.cornerRadius * std::tan(turn / 2.0f), inLength / 2.0f, outLength / 2.0f});
        if (turn < 1e-3f || cut <= 0.0f) {
            straight(corner);
            continue;
        }
        // Worked back from the cut, because the limit above may have made the arc tighter than
        // cornerRadius.
        const float radius = cut / std::tan(turn / 2.0f);
        const float handle = kArcHandle * std::tan(turn / 4.0f) * radius;
        const IslandVec2 start = Sub(corner, Scale(a, cut));
        const IslandVec2 end = Add(corner, Scale(b, cut));
        // The line runs from the end of the previous arc, the last point so far, to the start of
        // this one; the arc then shares that point.
        straight(start);
        points.push_back(Add(start, Scale(a, handle)));
        points.push_back(Sub(end, Scale(b, handle)));
        points.push_back(end);
    }
    straight(road.corners.back());
    return points;
}

// Reads four points in a row; the fourth is also the first of the next segment.
IslandVec2 Bezier(const IslandVec2* p, float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].z + b * p[1].z + c * p[2].z + d * p[3].z};
}

// The half width of a profile: its widest item's offset.
float ProfileHalfWidth(const IslandSources& s, int32_t profile) {
    // Items come in threes with the offset first. An unknown profile gives 0, and JunctionOutline
    // then leaves the road out.
    float widest = 0.0f;
    for (const IslandSources::Profile& p : s.profiles) {
        for (size_t i = 0; p.id == profile && i + 2 < p.items.size(); i += 3) {
            widest = std::max(widest, std::fabs(p.items[i]));
        }
    }
    return widest;
}

// The outline of a junction: where the edges of its roads meet, the convex hull of each road's edge
// points at the junction and one half width into the road; the gate line across its first road there.
RoadWriterOutline JunctionOutline(const IslandSources& s, const IslandSources::Junction& j, float y) {
    std::vector<IslandVec2> points;
    RoadWriterOutline outline;
    for (const IslandRoadSource& r : s.roads) {
        // Both ends are tried, so a road that leaves and returns to the same junction adds its
        // edges twice.
        for (int32_t end = 0; end < 2 && r.corners.size() >= 2; ++end) {
            if (r.junctions[end] != j.id) {
                continue;
            }
            const IslandVec2 from = end == 0 ? r.corners[0] : r.corners.back();
            const IslandVec2 next = end == 0 ? r.corners[1] : r.corners[r.corners.size() - 2];
            const float length = std::hypot(next.x - from.x, next.z - from.z);
            const float w = ProfileHalfWidth(s, r.profile);
            // Written as negations so that NaN is turned away too.
            if (!(length > 0.0f) || !(w > 0.0f)) {
                continue;
            }
            const IslandVec2 d{(next.x - from.x) / length, (next.z - from.z) / length};
            const IslandVec2 n{-d.z, d.x};
            // With w = 6 and a road leaving the origin along +x, the points are (0, -6), (0, 6),
            // (6, -6) and (6, 6), and the gate runs from (6, -6) to (6, 6).
            for (float along : {0.0f, w}) {
                for (float side : {-w, w}) {
                    points.push_back({j.at.x + d.x * along + n.x * side, j.at.z + d.z * along + n.z * side});
                }
            }
            if (outline.gate.empty()) {
                outline.gate = {{j.at.x + d.x * w - n.x * w, y, j.at.z + d.z * w - n.z * w},
                                {j.at.x + d.x * w + n.x * w, y, j.at.z + d.z * w + n.z * w}};
            }
        }
    }
    // Andrew's monotone chain, counter-clockwise in (x, z).
    std::sort(points.begin(), points.end(),
              [](const IslandVec2& a, const IslandVec2& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
    const auto cross = [](const IslandVec2& o, const IslandVec2& a, const IslandVec2& b) {
        return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
    };
    std::vector<IslandVec2> hull;
    // The first pass builds the lower chain from left to right, the second the upper one back
    // again. The base keeps the second pass from removing points of the first.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const size_t base = hull.size();
        for (size_t k = 0; k < points.size(); ++k) {
            const IslandVec2& p = pass == 0 ? points[k] : points[points.size() - 1 - k];
            // Zero counts as a wrong turn, so duplicates and points along a straight edge are
            // dropped.
            while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0.0f) {
                hull.pop_back();
            }
            hull.push_back(p);
        }
        // The last point of each pass is the one the other pass starts from.
        hull.pop_back();
    }
    for (const IslandVec2& p : hull) {
        outline.polygonA.push_back({p.x, y, p.z});
    }
    return outline;
}

}  // namespace

IslandTerrain::IslandTerrain(const IslandSources& sources) : src(sources) {
    // The centre lines, one run of samples a road; a marker between runs keeps segments within a road.
    std::vector<std::pair<uint32_t, uint32_t>> segments;
    for (const IslandRoadSource& road : src.roads) {
        if (road.corners.size() < 2) {
            continue;
        }
        // The same curve goes into the road network, so the levelled corridor lies under the road
        // as written.
        const std::vector<IslandVec2> curve = RoadCurve(road, src.segmentLength);
        const uint32_t first = static_cast<uint32_t>(line.size());
        line.push_back(curve[0]);
        for (size_t s = 0; s + 3 < curve.size(); s += 3) {
            const float chord = Length(Sub(curve[s + 3], curve[s]));
            const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(chord / kLineStep)));
            for (int32_t i = 1; i <= steps; ++i) {
                line.push_back(Bezier(&curve[s], static_cast<float>(i) / static_cast<float>(steps)));
            }
        }
        // Pairs are formed inside one road's run; otherwise a segment would join the end of one
        // road to the start of the next.
        for (uint32_t i = first; i + 1 < line.size(); ++i) {
            segments.emplace_back(i, i + 1);
        }
    }
    // With no samples the buckets stay empty, and RoadDistance answers kFarAway everywhere.
    if (line.empty()) {
        return;
    }
    float x1 = line[0].x, z1 = line[0].z;
    bucketX0 = x1;
    bucketZ0 = z1;
    for (const IslandVec2& p : line) {
        bucketX0 = std::min(bucketX0, p.x);
        bucketZ0 = std::min(bucketZ0, p.z);
        x1 = std::max(x1, p.x);
        z1 = std::max(z1, p.z);
    }
    // Leaves an empty column before the first sample, and the + 2 leaves one after the last.
    // Samples from 0 to 100 give an origin of -64 and 4 columns, with 100 in column 2.
    bucketX0 -= kBucket;
    bucketZ0 -= kBucket;
    bucketsX = static_cast<int32_t>((x1 - bucketX0) / kBucket) + 2;
    bucketsZ = static_cast<int32_t>((z1 - bucketZ0) / kBucket) + 2;
    buckets.assign(static_cast<size_t>(bucketsX) * static_cast<size_t>(bucketsZ), {});
    for (const auto& [a, b] : segments) {
        (void)b;
        // A segment is filed under its start point alone, which works because segments are short
        // beside a bucket.
        const int32_t bx = static_cast<int32_t>((line[a].x - bucketX0) / kBucket);
        const int32_t bz = static_cast<int32_t>((line[a].z - bucketZ0) / kBucket);
        buckets[static_cast<size_t>(bz) * static_cast<size_t>(bucketsX) + static_cast<size_t>(bx)].push_back(a);
    }
    // Indexed by a segment's start sample. The last sample of a road keeps 0, which is not read
    // because no bucket lists it as a start.
    segmentEnds.assign(line.size(), 0);
    for (const auto& [a, b] : segments) {
        segmentEnds[a] = b;
    }
}

float IslandTerrain::RoadDistance(float x, float z) const {
    if (buckets.empty()) {
        return kFarAway;
    }
    // Queries may lie before the grid, where a cast without floor would round up into the wrong
    // bucket.
    const int32_t bx = static_cast<int32_t>(std::floor((x - bucketX0) / kBucket));
    const int32_t bz = static_cast<int32_t>(std::floor((z - bucketZ0) / kBucket));
    // Squared distances are compared and one root is taken at the end; starting from this value
    // caps the answer.
    float best = kFarAway * kFarAway;
    for (int32_t dz = -1; dz <= 1; ++dz) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t cx = bx + dx;
            const int32_t cz = bz + dz;
            if (cx < 0 || cz < 0 || cx >= bucketsX || cz >= bucketsZ) {
                continue;
            }
            const std::vector<uint32_t>& bucket =
                buckets[static_cast<size_t>(cz) * static_cast<size_t>(bucketsX) + static_cast<size_t>(cx)];
            const uint32_t* starts = bucket.data();
            const IslandVec2* points = line.data();
            const uint32_t* ends = segmentEnds.data();
            for (size_t k = 0, n = bucket.size(); k < n; ++k) {
                const IslandVec2 p = points[starts[k]];
                const IslandVec2 q = points[ends[starts[k]]];
                const float sx = q.x - p.x;
                const float sz = q.z - p.z;
                const float length2 = sx * sx + sz * sz;
                // The nearest point of the segment as a fraction of its length, held to its ends.
                // Coinciding samples use the start point.
                float t = length2 > 0.0f ? ((x - p.x) * sx + (z - p.z) * sz) / length2 : 0.0f;
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                const float ex = p.x + sx * t - x;
                const float ez = p.z + sz * t - z;
                const float d2 = ex * ex + ez * ez;
                best = d2 < best ? d2 : best;
            }
        }
    }
    return std::sqrt(best);
}

float IslandTerrain::CoastDepth(float x, float z) const {
    // Signed distance to the rounded rectangle of the coast, positive inside.
    const float r = src.coast[4];
    const float cx = (src.coast[0] + src.coast[2]) * 0.5f;
    const float cz = (src.coast[1] + src.coast[3]) * 0.5f;
    // The rectangle is shrunk by the corner radius, which is taken off again at the end. For a
    // coast from 0 to 1000 with radius 100, the point (10, 500) has qx = 90 and qz = -400, so its
    // depth is 10.
    const float hx = (src.coast[2] - src.coast[0]) * 0.5f - r;
    const float hz = (src.coast[3] - src.coast[1]) * 0.5f - r;
    const float qx = std::fabs(x - cx) - hx;
    const float qz = std::fabs(z - cz) - hz;
    const float ox = std::max(qx, 0.0f);
    const float oz = std::max(qz, 0.0f);
    const float outside = std::sqrt(ox * ox + oz * oz) + std::min(std::max(qx, qz), 0.0f) - r;
    return -outside;
}

bool IslandTerrain::IsLand(float x, float z) const { return CoastDepth(x, z) > 0.0f; }

// Rises from 0 at the coast line to 1 at a depth of src.shore.
float IslandTerrain::LandFactor(float x, float z) const { return SmoothStep(0.0f, src.shore, CoastDepth(x, z)); }

float IslandTerrain::LandHeight(float x, float z) const {
    const float m = LandFactor(x, z);
    if (m <= 0.0f) {
        return src.seaFloor;
    }
    float hills = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    float frequency = 1.0f / src.hillWavelength;
    for (int32_t o = 0; o < src.hillOctaves; ++o) {
        // Each octave has its own seed, so the finer ones do not repeat the coarse pattern.
        hills += amplitude * ValueNoise(x * frequency, z * frequency, src.hillSeed + static_cast<uint32_t>(o));
        total += amplitude;
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    // Dividing by the summed amplitudes keeps hills between 0 and 1 for any octave count, which
    // must be at least 1. Three octaves weigh 1, 0.5 and 0.25, a total of 1.75.
    const float land = src.landBase + src.hillAmplitude * hills / total;
    return src.seaFloor + (land - src.seaFloor) * m;
}

// 1 up to corridorHalf, 0 from corridorHalf + corridorBlend on. With 10 and 20, a distance of 20
// gives 0.5.
float IslandTerrain::CorridorFactor(float distance) const {
    return 1.0f - SmoothStep(src.corridorHalf, src.corridorHalf + src.corridorBlend, distance);
}

float IslandTerrain::Height(float x, float z) const { return HeightAt(x, z, RoadDistance(x, z)); }

// Takes the road distance ready-made, so a caller that has it need not search again. The corridor
// also wins over the sea: a road beyond the coast still lifts the ground to roadLevel.
float IslandTerrain::HeightAt(float x, float z, float roadDistance) const {
    const float ground = LandHeight(x, z);
    const float f = CorridorFactor(roadDistance);
    return ground + (src.roadLevel - ground) * f;
}

// The output is cleared first and filled as it goes, so after a failure it may hold part of the
// network.
bool IslandRoadNetwork(const IslandSources& s, RoadNetworkDesc& out, std::string* error) {
    out = RoadNetworkDesc{};
    out.speeds = s.speeds;
    // The game's nearest-road search reads at most 9 cells around a 1000-unit box: cells of at least
    // 500 units keep every cell of the box among them.
    out.gridCellSize = kIslandRoadGridCell;
    for (const IslandSources::Profile& p : s.profiles) {
        RoadWriterProfile profile;
        profile.id = p.id;
        profile.lanesTowardsStart = p.lanes[0];
        profile.lanesTowardsEnd = p.lanes[1];
        float widest = 0.0f;
        for (size_t i = 0; i + 2 < p.items.size(); i += 3) {
            profile.items.push_back({p.items[i], p.items[i + 1], static_cast<int32_t>(p.items[i + 2])});
            widest = std::max(widest, std::fabs(p.items[i]));
        }
        // Twice the widest offset, so the width is symmetrical: offsets of -4 and 6 give 12.
        profile.width = 2.0f * widest;
        out.profiles.push_back(profile);
    }
    for (const IslandSources::Junction& j : s.junctions) {
        RoadWriterJunction junction;
        junction.id = j.id;
        junction.kind = j.kind;
        junction.position = {j.at.x, s.roadLevel, j.at.z};
        junction.exits = j.exits;
        junction.outline = JunctionOutline(s, j, s.roadLevel);
        // Fewer than three hull points enclose no area.
        junction.hasOutline = junction.outline.polygonA.size() >= 3;
        out.junctions.push_back(junction);
    }
    for (const IslandRoadSource& r : s.roads) {
        // An error here, whereas IslandTerrain skips such a road.
        if (r.corners.size() < 2) {
            if (error) {
                *error = "road " + std::to_string(r.id) + " has fewer than two points";
            }
            return false;
        }
        RoadWriterRoad road;
        road.id = r.id;
        road.junctions[0] = r.junctions[0];
        road.junctions[1] = r.junctions[1];
        road.exitCodes[0] = static_cast<int8_t>(r.exitCodes[0]);
        road.exitCodes[1] = static_cast<int8_t>(r.exitCodes[1]);
        road.endCodes[0] = r.controlCodes[0];
        road.endCodes[1] = r.controlCodes[1];
        std::copy(std::begin(r.laneMasks), std::end(r.laneMasks), road.laneMasks);
        RoadWriterPart part;
        part.speedClass = r.speedClass;
        part.profile = r.profile;
        for (const IslandSources::Profile& p : s.profiles) {
            if (p.id == r.profile) {
                part.lanesTowardsStart = p.lanes[0];
                part.lanesTowardsEnd = p.lanes[1];
            }
        }
        for (const IslandVec2& p : RoadCurve(r, s.segmentLength)) {
            part.points.push_back({p.x, s.roadLevel, p.z});
        }
        // One bank for each segment end, all level: 7 points are 2 segments and get 3 banks.
        part.banks.assign((part.points.size() - 1) / 3 + 1, 0.0f);
        road.parts.push_back(part);
        out.roads.push_back(road);
    }
    // The blocks are dropped; the write is run for its verdict and its error text.
    RoadNetworkBlocks check;
    return WriteRoadNetwork(out, check, error);
}

// Gives callers outside the same points the terrain and the network use, provided they pass the
// same segmentLength; the road needs at least one corner.
std::vector<IslandVec2> IslandRoadCurve(const IslandRoadSource& road, float segmentLength) {
    return RoadCurve(road, segmentLength);
}
