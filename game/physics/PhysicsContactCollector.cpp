/*
 * Turns physics contacts into sound records, gathered in the write half of a double buffer. The
 * handlers share BuildRecord, which maps the two materials to sound classes, drops pairs that
 * pairQuery does not know and fills in masses and velocities. Impacts are appended as they come,
 * sliding and rolling points only while their pair has no record yet, and an end changes the
 * pair's existing record if there is one. Swap then turns the written half into the read half. No
 * lock is taken here, so callers must keep Swap and Clear apart from the step that adds records.
 */
#include "physics/PhysicsContactCollector.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "qvPhys/qvPhysContactEvents.h"
#include "rigidbody/RigidBody.h"

namespace {

// Class 14 against the ground (class 0) sounds only while the two touch.
constexpr int32_t kGroundClass = 0;
constexpr int32_t kTouchingClass = 14;

// Material ranges and the class each takes; every other material has none.
struct ClassRange {
    int32_t first;
    int32_t last;
    int32_t soundClass;  // -1: the material's own number
};
// Material 5 keeps its own number as class 5, material 17 becomes class 14 and material 20 becomes
// class 6.
constexpr ClassRange kClassRanges[] = {
    {0, 13, -1}, {14, 14, 16}, {15, 16, 6},  {17, 17, 14}, {18, 26, 6},  {27, 32, 15}, {33, 40, 6},
    {41, 41, 7}, {42, 42, 17}, {43, 43, 18}, {44, 44, 19}, {45, 45, 20}, {46, 46, 21}, {47, 47, kSoundClassNone},
};

std::array<int32_t, kContactMaterialCount> BuildClassMap() {
    std::array<int32_t, kContactMaterialCount> map{};
    // Filled first, so a material that no range covers has no sound. The ranges index the map
    // unchecked and must stay below kContactMaterialCount.
    map.fill(kSoundClassNone);
    for (const ClassRange& range : kClassRanges) {
        for (int32_t m = range.first; m <= range.last; ++m) {
            map[m] = range.soundClass < 0 ? m : range.soundClass;
        }
    }
    return map;
}

// Built during static initialisation, so another file's static initialiser must not rely on it
// being filled.
const std::array<int32_t, kContactMaterialCount> kClassMap = BuildClassMap();

// A body's mass, 0 for one that nothing moves (fixed, keyframed, or not a body).
float MassOf(const RbWorldObject* object) {
    if (!object || !object->IsBody()) {
        return 0.0f;
    }
    const auto* body = static_cast<const RbBody*>(object);
    const int32_t motion = body->GetMotionType();
    if (motion == kRbMotionFixed || motion == kRbMotionKeyframed) {
        return 0.0f;
    }
    const float mass = body->GetMass();
    // A zero, negative, infinite or NaN mass counts as 0, which makes BuildRecord use the other
    // side's mass.
    return mass > 0.0f && std::isfinite(mass) ? mass : 0.0f;
}

qvMathVec VelocityOf(const RbWorldObject* object) {
    if (!object || !object->IsBody()) {
        return qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const RbVec3 v = static_cast<const RbBody*>(object)->GetLinearVelocity();
    return qvMathVec(v.x, v.y, v.z, 0.0f);
}

// A material as a byte of a contact's word; one that does not fit is a material without sound.
uint32_t MaterialByte(int32_t material) {
    // 0xFF lies beyond the 48 materials and so maps to no class. Replacing the whole value also
    // keeps a negative or large material from spilling into the neighbouring byte.
    return material >= 0 && material <= 0xFF ? static_cast<uint32_t>(material) : 0xFFu;
}

// Bodies and classes must be swapped together to match. Place and speed are not compared, so
// several contact points between the same two bodies count as one pair.
bool SamePair(const PhysicsContactRecord& a, const PhysicsContactRecord& b) {
    const bool straight = a.firstBody == b.firstBody && a.secondBody == b.secondBody &&
                          a.firstClass == b.firstClass && a.secondClass == b.secondClass;
    const bool swapped = a.firstBody == b.secondBody && a.secondBody == b.firstBody &&
                         a.firstClass == b.secondClass && a.secondClass == b.firstClass;
    return straight || swapped;
}

}  // namespace

int32_t PhysicsSoundClassOf(int32_t material) {
    return material >= 0 && material < kContactMaterialCount ? kClassMap[material] : kSoundClassNone;
}

PhysicsContactCollector& GetPhysicsContactCollector() {
    static PhysicsContactCollector collector;
    return collector;
}

bool PhysicsContactCollector::HasPair(int32_t first, int32_t second, int32_t kind) const {
    if (!pairQuery) {
        return false;
    }
    if (kind == kContactKindEnded) {
        // An end has no entries of its own: it is kept for a pair that sounds as an impact, a roll
        // or a slide.
        for (int32_t k : {kContactKindImpact, kContactKindRolling, kContactKindSliding}) {
            if (pairQuery(first, second, k)) {
                return true;
            }
        }
        return false;
    }
    // The range test comes first, so the query is not asked about a kind outside its table.
    return kind >= 0 && kind < kContactKindsInTable && pairQuery(first, second, kind);
}

bool PhysicsContactCollector::BuildRecord(const qvPhysContact& contact, int32_t kind,
                                          PhysicsContactRecord& out) const {
    // The low byte is objectA's material and the next byte objectB's. For 0x1100 these are 0 and
    // 17, giving classes 0 and 14, which is the ground pair tested below.
    const uint32_t word = static_cast<uint32_t>(contact.materials);
    const int32_t first = PhysicsSoundClassOf(static_cast<int32_t>(word & 0xFF));
    const int32_t second = PhysicsSoundClassOf(static_cast<int32_t>((word >> 8) & 0xFF));
    if (first >= kSoundClassCount || second >= kSoundClassCount || !HasPair(first, second, kind)) {
        return false;
    }
    const bool groundPair = (first == kGroundClass && second == kTouchingClass) ||
                            (first == kTouchingClass && second == kGroundClass);
    if (groundPair && contact.distance > kGroundTouchDistance) {
        return false;
    }
    out = PhysicsContactRecord{};
    out.kind = kind;
    out.firstClass = first;
    out.secondClass = second;
    out.speed = std::fabs(contact.speed);
    out.position = contact.position;
    out.normal = qvMathVec(contact.normal.x, contact.normal.y, contact.normal.z, 0.0f);
    out.firstBody = contact.objectA;
    out.secondBody = contact.objectB;
    // A side nothing moves takes the other's mass, so the mass ranges see two real masses.
    const float massA = MassOf(contact.objectA);
    const float massB = MassOf(contact.objectB);
    // A 1200 kg body against a fixed one gives 1200 and 0, so both sides are recorded as 1200. If
    // neither side has a mass, both stay 0.
    const float heaviest = std::max({0.0f, massA, massB});
    out.firstMass = massA > 0.0f ? massA : heaviest;
    out.secondMass = massB > 0.0f ? massB : heaviest;
    out.firstVelocity = VelocityOf(contact.objectA);
    out.secondVelocity = VelocityOf(contact.objectB);
    return true;
}

// The pointer leads into the write buffer, so a change through it edits the stored record. With
// several records of one pair, the earliest is returned.
PhysicsContactRecord* PhysicsContactCollector::FindSamePair(const PhysicsContactRecord& record) {
    PhysicsContactRecord* buffer = records[writeBuffer];
    for (int32_t i = 0; i < counts[writeBuffer]; ++i) {
        if (SamePair(buffer[i], record)) {
            return &buffer[i];
        }
    }
    return nullptr;
}

void PhysicsContactCollector::Append(const PhysicsContactRecord& record) {
    int32_t& count = counts[writeBuffer];
    // Once the buffer is full, later records are dropped and the earlier ones stay.
    if (count < kContactRecordsPerBuffer) {
        records[writeBuffer][count++] = record;
    }
}

void PhysicsContactCollector::AddImpact(const qvPhysContact& contact) {
    // Append tests the limit too; leaving here spares building a record that would be dropped.
    if (counts[writeBuffer] >= kContactRecordsPerBuffer) {
        return;
    }
    PhysicsContactRecord record;
    if (BuildRecord(contact, kContactKindImpact, record)) {
        Append(record);
    }
}

void PhysicsContactCollector::AddLasting(const qvPhysContact& contact, int32_t kind) {
    if (counts[writeBuffer] >= kContactRecordsPerBuffer) {
        return;
    }
    PhysicsContactRecord record;
    // A record of any kind blocks a new one, so a pair that already has an impact in this buffer
    // gets no sliding or rolling record beside it.
    if (BuildRecord(contact, kind, record) && !FindSamePair(record)) {
        Append(record);
    }
}

void PhysicsContactCollector::AddEnded(const qvPhysContact& contact) {
    // There is no early return on a full buffer here, because an existing record can still be
    // turned into an end without needing a new slot.
    PhysicsContactRecord record;
    if (!BuildRecord(contact, kContactKindEnded, record)) {
        return;
    }
    if (PhysicsContactRecord* same = FindSamePair(record)) {
        // An impact keeps its kind, and the end is then not recorded; a sliding or rolling record
        // becomes the end itself.
        if (same->kind != kContactKindImpact) {
            same->kind = kContactKindEnded;
        }
        return;
    }
    Append(record);
}

void PhysicsContactCollector::AddBodyImpact(RbBody* body, float strength, int32_t bodyMaterial,
                                            int32_t worldMaterial) {
    if (!body) {
        return;
    }
    const RbVec3 p = body->GetPosition();
    qvPhysContact contact;
    contact.objectA = body;
    contact.speed = strength;
    // Zero distance passes the kGroundTouchDistance test, so a ground pair is not dropped for
    // being apart.
    contact.distance = 0.0f;
    contact.position = qvMathVec(p.x, p.y, p.z, 1.0f);
    contact.normal = qvMathVec(0.0f, 1.0f, 0.0f, 0.0f);
    // The body's material goes in the low byte to match objectA: body 17 on world 2 gives 0x0211.
    contact.materials = static_cast<int32_t>(MaterialByte(bodyMaterial) | (MaterialByte(worldMaterial) << 8));
    AddImpact(contact);
}

bool PhysicsContactCollector::OnContactAdded(qvPhysContact& contact, RbContactEvent&) {
    AddImpact(contact);
    return true;
}

void PhysicsContactCollector::OnContactRemoved(qvPhysContact& contact, const RbContactEvent&) { AddEnded(contact); }

void PhysicsContactCollector::OnPointFirst(qvPhysContact& contact, RbProcessEvent&, int32_t) { AddSliding(contact); }

void PhysicsContactCollector::OnPointSecond(qvPhysContact& contact, RbProcessEvent&, int32_t) { AddRolling(contact); }

bool PhysicsContactCollector::IsSliding(qvPhysContact& contact) const {
    return qvPhysPointTestFirst(contact, thresholds);
}

bool PhysicsContactCollector::IsRolling(qvPhysContact& contact) const {
    return qvPhysPointTestSecond(contact, thresholds);
}

void PhysicsContactCollector::Swap() {
    // Only the indices change places and no record is copied. References taken from ReadRecord
    // before the swap then point into the buffer being written, so they must not be kept across
    // it.
    std::swap(writeBuffer, readBuffer);
    counts[writeBuffer] = 0;
}

void PhysicsContactCollector::Clear() {
    // Only the counts are reset; the old records stay in memory, and the buffers keep their
    // current roles.
    counts[0] = 0;
    counts[1] = 0;
}
