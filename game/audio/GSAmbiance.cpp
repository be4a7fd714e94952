/*
 * Works out how strongly each ambiance environment is heard at the listener's place. Init reads
 * the environments from common.xmb; AddZones then ties polygon zones to them by index, so the
 * environments must be read first. On each update Gather collects the zones within reach of the
 * listener and Mix turns their distances into weights and picks the environment with the highest
 * priority. IsClassAudible answers from that last mix. The tables are filled, mixed and queried
 * under one lock, and the zones' points stay in the caller's block, which must live until
 * RemoveZones is called with its key.
 */
#include "audio/GSAmbiance.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvXMB/qvXMB.h"

const char kAmbianceCommonPath[] = "Sound/Ambiance/common.xmb";

namespace {

// The zone offsets count from the start of the block, the record offsets from the start of each
// record, and the point offset from the start of each point, whose x comes first.
constexpr uint32_t kZoneTagAt = 16;
constexpr uint32_t kZoneCountAt = 32;
constexpr uint32_t kRecordOriginX = 4;
constexpr uint32_t kRecordOriginZ = 8;   // stored negated
constexpr uint32_t kRecordOriginW = 16;
constexpr uint32_t kRecordPointCount = 20;
constexpr uint32_t kPointZ = 8;
constexpr float kParallel = 1e-6f;
// The slack lets a crossing right at a polygon corner count despite rounding; otherwise the line
// could slip between two edges.
constexpr float kEdgeSlack = -1e-9f;
// Keeps 1 - a above zero, so that the division in Weight stays finite for an attenuation of 1 or
// more.
constexpr float kMostAttenuation = 0.999f;
constexpr int32_t kShowRoomClass = 7;

bool Tag(const uint8_t* at, const char* tag) { return memcmp(at, tag, 4) == 0; }

}  // namespace

float AmbianceEnvironment::Weight(float x) const {
    const float a = attenuation < kMostAttenuation ? attenuation : kMostAttenuation;
    const float s = fadeStart;
    const float e = fadeStop;
    if (e - s <= 0.0f) {
        return x <= s ? 1.0f : 0.0f;  // no fade: heard up to the stop
    }
    // The curve is 1 at fadeStart and 0 at fadeStop: the first term falls like 1/x, and the second
    // takes off a growing share so that it ends at exactly 0. With a start of 10, a stop of 100
    // and x = 50, attenuation 0 gives 0.2 - 0.044 = 0.156, while attenuation 0.5 (k = 10, c = 20)
    // gives 0.333 - 0.081 = 0.253, so a higher attenuation makes the fade slower.
    const float k = (1.0f / (1.0f - a) - 1.0f) * s;
    const float c = k + s;
    // With a start of 0 and x = 0 the sum is 0, and the division below must not be reached.
    if (x + k <= 0.0f) {
        return 1.0f;
    }
    return c / (x + k) - (x - s) * (c / (k + e)) / (e - s);
}

float AmbianceZone::PointX(int32_t i) const { return qvSysReadLEFloat(points + static_cast<uint32_t>(i) * kAmbianceZonePoint); }
float AmbianceZone::PointZ(int32_t i) const {
    return qvSysReadLEFloat(points + static_cast<uint32_t>(i) * kAmbianceZonePoint + kPointZ);
}

bool GSAmbiance::Init(GApplication* app) {
    Clear();
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kAmbianceCommonPath);
    uint8_t* image = nullptr;
    uint32_t size = 0;
    const int32_t from = GetBootDatas().LoadFileBootFirst(path, &image, &size, false);
    // A missing file does not stop the service: it runs with no environments, and zones added
    // later are tied to none.
    if (from == BOOT_DATA_NONE || image == nullptr) {
        QV_LOG_WARN(g_gameLibrary, "GSAmbiance: no \"%s\": no environment", path);
    } else {
        // Only an image loaded from the files is kept in common, which Clear frees; one from the
        // boot data is not this service's to free.
        if (from == BOOT_DATA_FROM_FILES) {
            common = image;
        }
        ReadEnvironments(image, size);
    }
    return GService::Init(app);
}

void GSAmbiance::Term() {
    Clear();
    GService::Term();
}

// Zones and environments point at each other and highest points into the environments, so all of
// them are emptied together under the lock.
void GSAmbiance::Clear() {
    qvSysMutexLock hold(lock);
    highest = nullptr;
    for (AmbianceZone& zone : zones) {
        zone = AmbianceZone{};
    }
    for (AmbianceEnvironment& environment : environments) {
        environment = AmbianceEnvironment{};
    }
    environmentCount = 0;
    qvMemFree(common);
    common = nullptr;
}

int32_t GSAmbiance::ReadEnvironments(const void* image, uint32_t size) {
    qvSysMutexLock hold(lock);
    const qvXMBNode root = qvXMBNode::Open(const_cast<void*>(image), size);
    const qvXMBNode list = root.GetChild("Environments");
    const int32_t count = list.IsArray() ? static_cast<int32_t>(list.GetCount()) : 0;
    if (count > kAmbianceMaxEnvironments) {
        QV_LOG_WARN(g_gameLibrary, "GSAmbiance: %d environments, kAmbianceMaxEnvironments=%d kept", count,
                    kAmbianceMaxEnvironments);
    }
    environmentCount = 0;
    // An environment's place in the list is the index by which the zone records name it, so the
    // order must be kept. Entries past the limit are dropped, and zones naming them get no
    // environment.
    for (int32_t i = 0; i < count && i < kAmbianceMaxEnvironments; ++i) {
        const qvXMBNode e = list.GetElement(i);
        AmbianceEnvironment& out = environments[environmentCount++];
        out = AmbianceEnvironment{};
        out.typeName = e.GetString("TypeName", "Unknown");
        out.typeId = e.GetInt("TypeID", 0);
        out.classId = e.GetInt("ClassID", 0);
        out.priorityRank = e.GetInt("PriorityRank", 0);
        out.priorityFactor = e.GetFloat("PriorityFactor", 1.0f);
        out.tunnel = e.GetBool("IsTunnel", false);
        out.fadeStart = e.GetFloat("FadeStart", 0.0f);
        out.fadeStop = e.GetFloat("FadeStop", 100.0f);
        out.attenuation = e.GetFloat("Attenuation", 0.0f);
    }
    return environmentCount;
}

bool GSAmbiance::AddZones(const uint8_t* block, uint32_t size, const void* key) {
    if (block == nullptr) {
        return false;
    }
    // The size is tested first, so the two tags are read only from a block that holds a whole
    // header.
    QV_GUARD_RET(g_gameLibrary, size >= kAmbianceZoneHeader && Tag(block, "ESDZ") && Tag(block + kZoneTagAt, "ZONE"),
                 false, "GSAmbiance::AddZones: not a zone block (%u bytes)", size);
    const int32_t count = static_cast<int32_t>(qvSysReadLE32(block + kZoneCountAt));
    // Every record and its points must lie inside the block before any zone is taken.
    uint32_t at = kAmbianceZoneHeader;
    for (int32_t n = 0; n < count; ++n) {
        // The subtraction cannot wrap: the offset starts within the size and moves on only by
        // amounts already checked against what is left.
        if (size - at < kAmbianceZoneRecord) {
            QV_LOG_ERR(g_gameLibrary, "GSAmbiance::AddZones: the block ends in zone %d of %d", n, count);
            return false;
        }
        const uint32_t points = qvSysReadLE32(block + at + kRecordPointCount);
        // The space left is divided by the size of a point instead of multiplying the count, since
        // a huge count could overflow 32 bits and look small.
        if (points > (size - at - kAmbianceZoneRecord) / kAmbianceZonePoint) {
            QV_LOG_ERR(g_gameLibrary, "GSAmbiance::AddZones: zone %d of %d has %u points past the block", n, count,
                       points);
            return false;
        }
        at += kAmbianceZoneRecord + points * kAmbianceZonePoint;
    }
    // The first pass reads only the block, so the lock is taken when the zones are about to
    // change. A broken block has returned by now with no zone added.
    qvSysMutexLock hold(lock);
    at = kAmbianceZoneHeader;
    int32_t slot = 0;
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* record = block + at;
        const uint32_t points = qvSysReadLE32(record + kRecordPointCount);
        at += kAmbianceZoneRecord + points * kAmbianceZonePoint;
        // The search goes on from the last slot instead of restarting, as the slots before it are
        // all in use.
        while (slot < kAmbianceZones && zones[slot].used) {
            ++slot;
        }
        // A full table still answers true and keeps the zones already placed: a block of 5 zones
        // with 3 slots free stores three and logs two as dropped.
        if (slot == kAmbianceZones) {
            QV_LOG_WARN(g_gameLibrary, "GSAmbiance::AddZones: kAmbianceZones=%d zones, %d dropped", kAmbianceZones,
                        count - n);
            return true;
        }
        AmbianceZone& zone = zones[slot];
        zone = AmbianceZone{};
        zone.used = true;
        zone.key = key;
        const int32_t index = static_cast<int32_t>(qvSysReadLE32(record));
        // A zone with an index outside the list is stored without an environment; it takes up a
        // slot and is counted, but Gather passes over it.
        zone.environment = index >= 0 && index < environmentCount ? &environments[index] : nullptr;
        zone.origin = qvMathVec(qvSysReadLEFloat(record + kRecordOriginX), 0.0f,
                                -qvSysReadLEFloat(record + kRecordOriginZ), qvSysReadLEFloat(record + kRecordOriginW));
        zone.pointCount = static_cast<int32_t>(points);
        // The points are not copied, and PointX and PointZ read them from the block at each use.
        zone.points = record + kAmbianceZoneRecord;
    }
    return true;
}

// The weights and highest are not changed here, so IsClassAudible goes on answering from the last
// mix until the next update.
void GSAmbiance::RemoveZones(const void* key) {
    qvSysMutexLock hold(lock);
    for (AmbianceZone& zone : zones) {
        if (zone.used && zone.key == key) {
            zone = AmbianceZone{};
        }
    }
    // The environments keep no zone of a frame gone by.
    for (int32_t i = 0; i < environmentCount; ++i) {
        environments[i].zoneCount = 0;
    }
}

int32_t GSAmbiance::GetZoneCount() const {
    int32_t count = 0;
    for (const AmbianceZone& zone : zones) {
        count += zone.used ? 1 : 0;
    }
    return count;
}

void GSAmbiance::Update(float, float) {
    qvMathVec listener;
    // With no listener position the update is skipped and the last mix stands.
    if (listenerSource == nullptr || !listenerSource(listener)) {
        return;
    }
    UpdateFrom(listener);
}

void GSAmbiance::UpdateFrom(const qvMathVec& listener) {
    // Held across Gather and Mix, so that IsClassAudible sees either the old mix or the new one,
    // not a half-made one.
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; i < environmentCount; ++i) {
        environments[i].zoneCount = 0;
    }
    // The height is dropped because the zones are polygons on the ground, tested in x and z only.
    Gather(qvMathVec(listener.x, 0.0f, listener.z, 1.0f));
    Mix();
}

// The distance from P (relative to the zone's origin) to the polygon: 0 inside, else to where the line
// from the origin to P leaves it.
float GSAmbiance::ZoneDistance(AmbianceZone& zone, float px, float pz) {
    const int32_t n = zone.pointCount;
    bool outside = false;
    // The index a trails b and starts at the last point, so the closing edge is tested as well. A
    // zone without points has no edge to be outside of and gets 0.
    for (int32_t b = 0, a = n - 1; b < n && !outside; a = b++) {
        const float ax = zone.PointX(a), az = zone.PointZ(a), bx = zone.PointX(b), bz = zone.PointZ(b);
        // A positive value puts P on the outer side of this edge, and one such edge is enough, so
        // the test expects a convex polygon with its points in one winding: (1,-1), (1,1), (-1,1),
        // (-1,-1) is the right way round. A point exactly on an edge gives 0 and counts as inside.
        outside = (ax - bx) * (pz - az) + (bz - az) * (px - ax) > 0.0f;
    }
    if (!outside) {
        return 0.0f;
    }
    for (int32_t b = 0, a = n - 1; b < n; a = b++) {
        const float ax = zone.PointX(a), az = zone.PointZ(a);
        const float dx = zone.PointX(b) - ax, dz = zone.PointZ(b) - az;
        // Solves s * P = A + t * (B - A). For the square above and P = (3,0), the edge from (1,-1)
        // to (1,1) gives det = -6, s = 1/3 and t = 0.5, so the crossing is (1,0) and the distance
        // 2.
        const float det = dx * pz - px * dz;
        if (std::fabs(det) < kParallel) {
            continue;
        }
        const float s = (dx * az - ax * dz) / det;  // along the line from the origin to P
        const float t = (px * az - pz * ax) / det;  // along the edge
        // Both factors must lie in 0 to 1: s keeps the crossing between the origin and P, and t
        // keeps it on the edge. The opposite edge of that square gives s = -1/3 and is passed
        // over.
        if (s < kEdgeSlack || s > 1.0f || t < kEdgeSlack || t > 1.0f) {
            continue;
        }
        zone.crossing[0] = s * px;
        zone.crossing[1] = s * pz;
        return std::sqrt((px - zone.crossing[0]) * (px - zone.crossing[0]) + (pz - zone.crossing[1]) * (pz - zone.crossing[1]));
    }
    return 0.0f;
}

void GSAmbiance::Gather(const qvMathVec& listener) {
    for (AmbianceZone& zone : zones) {
        if (!zone.used || zone.environment == nullptr) {
            continue;
        }
        AmbianceEnvironment& environment = *zone.environment;
        // Nothing tells whether the player's car is in a tunnel: a tunnel's zones stay off.
        zone.distance = environment.tunnel ? FLT_MAX
                                           : ZoneDistance(zone, listener.x - zone.origin.x, listener.z - zone.origin.z);
        // A tunnel's FLT_MAX fails the test against fadeStop, which is how its zones stay out.
        // When an environment's list is full, further zones in slot order are ignored, even nearer
        // ones.
        if (zone.distance >= 0.0f && zone.distance < environment.fadeStop &&
            environment.zoneCount < kAmbianceZonesPerEnvironment) {
            environment.zones[environment.zoneCount++] = &zone;
        }
    }
}

namespace {

// An environment's weight from the zones it gathered: 1 inside one, else the best of their fades.
void WeighEnvironment(AmbianceEnvironment& e) {
    e.active = e.zoneCount > 0;
    e.weight = 0.0f;
    for (int32_t i = 0; i < e.zoneCount; ++i) {
        AmbianceZone& zone = *e.zones[i];
        // One zone around the listener settles the environment at full weight, so the zones after
        // it are not weighed and keep their earlier values.
        if (zone.distance == 0.0f) {
            zone.weight = 1.0f;
            e.weight = 1.0f;
            break;
        }
        zone.weight = e.Weight(zone.distance);
        e.weight = zone.weight > e.weight ? zone.weight : e.weight;
    }
}

}  // namespace

void GSAmbiance::Mix() {
    AmbianceEnvironment* top = nullptr;
    for (int32_t i = 0; i < environmentCount; ++i) {
        AmbianceEnvironment& e = environments[i];
        // The active flags are those left by the previous mix, since WeighEnvironment renews them
        // below; an environment just entered can therefore come out on top from the next update. A
        // lower rank number means a higher priority, and on equal ranks the first in the list
        // wins.
        if (e.active && (top == nullptr || e.priorityRank < top->priorityRank)) {
            top = &e;
        }
    }
    if (top != nullptr) {
        // This class gets full weight while it is on top, whatever its zones say.
        if (top->classId == kShowRoomClass) {
            top->weight = 1.0f;
        } else {
            WeighEnvironment(*top);
        }
    }
    for (int32_t i = 0; i < environmentCount; ++i) {
        if (&environments[i] != top) {
            WeighEnvironment(environments[i]);
        }
    }
    highest = top;
}

bool GSAmbiance::IsClassAudible(int32_t classId) {
    qvSysMutexLock hold(lock);
    int32_t rank = kAmbianceNoRank;
    float g = 1.0f;
    if (highest != nullptr) {
        rank = highest->priorityRank;
        // Environments ranked behind the highest are damped by its factor, in step with its own
        // weight: a factor of 0.25 gives 0.25 at full weight and 0.625 at half. They are silenced
        // wholly when the factor is 0 and the weight 1.
        g = 1.0f - (1.0f - highest->priorityFactor) * highest->weight;
    }
    for (int32_t i = 0; i < environmentCount; ++i) {
        const AmbianceEnvironment& e = environments[i];
        // The highest environment and those sharing its rank are not damped; with no highest, g is
        // 1 and the rank makes no difference.
        if (e.classId == classId && e.weight * (e.priorityRank > rank ? g : 1.0f) > 0.0f) {
            return true;
        }
    }
    return false;
}
