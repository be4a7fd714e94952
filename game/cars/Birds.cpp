/*
 * Spawns, flies and draws flocks of birds around the camera. LoadGroup reads the models and sets
 * up one batch in memory that the group owns. Frame then updates the fixed slots and writes the
 * live birds into the batch, one strip per kind, and Submit hands that batch to the world's scene,
 * so Frame has to come first. Slots are recycled: a bird that has been out of sight long enough
 * frees its slot for a new leader or follower.
 */
#include "cars/Birds.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/GSAmbiance.h"
#include "cars/AmbientSound.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysLog.h"
#include "world/CWorldPosTracker.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/WorldRenderScene.h"

const char kBirdsBankName[] = "Birds.bnk";

// The index in this table identifies a kind in the environment lists and in typeModels, and the
// name has to match a model in the bank. Reordering the rows means changing the lists as well.
const BirdType kBirdTypes[kBirdTypeCount] = {
    {"FAUCON", 1.0f, 0.7f, 0.1f, 8.0f, 30.0f, 5.0f, 2, 1},
    {"PIGEON", 0.4f, 0.3f, 0.065f, 4.5f, 20.0f, 0.0f, 0, 5},
    {"MOUETTE", 0.7f, 0.5f, 0.1f, 5.0f, 30.0f, 2.0f, 6, 3},
    {"MOINEAU", 0.4f, 0.3f, 0.06f, 4.5f, 20.0f, 0.0f, 0, 6},
    {"NOIR", 0.8f, 0.6f, 0.09f, 4.5f, 25.0f, 1.0f, 5, 1},
};

// The streams of the batch's vertices: positions, normals, colours and texture coordinates.
struct BirdStreams {
    // These are write cursors: WriteVertex moves them on, so the birds of one kind follow each
    // other without gaps.
    uint8_t* positions;
    uint8_t* normals;
    uint8_t* colours;
    uint8_t* uvs;
};

namespace {

const BirdType& Type(int32_t index) { return kBirdTypes[index]; }
// The environment lists, by the kinds of birds each environment has.
const BirdType* const kListA[] = {&Type(1), &Type(3), &Type(1)};
// A kind listed twice is picked more often. The last entry of each list repeats an earlier one,
// which matters for how SpawnLeader draws its index.
const BirdType* const kListB[] = {&Type(0), &Type(4), &Type(3), &Type(4), &Type(3)};
const BirdType* const kListC[] = {&Type(2), &Type(1), &Type(2)};
const BirdType& kFallBack = Type(2);
const int32_t kListAEnvironments[] = {2, 1, 6, 0};
const int32_t kListBEnvironments[] = {3, 5};
constexpr int32_t kListCEnvironment = 4;

constexpr float kWingSpeedSpan = 2.0943952f;  // pi/3 .. pi
constexpr float kWingSpeedMin = 1.0471976f;
constexpr float kFollowerSpread = 12.0f;
constexpr float kSecondColourWeight = 0.9f;
// What the birds' material gets: its block's eight option bytes (the shader's user keys) cleared, then
// the first four set; and the addressing of its first texture slot.
constexpr uint32_t kBlockOptionFlags = 56;
constexpr uint32_t kBlockOptionBytes = 8;
constexpr uint8_t kBirdOptionFlags[4] = {1, 1, 0, 1};
constexpr uint32_t kSlotAddressing = kSlotSampling + 2;  // address U and V

// Runs from 0 to 1 with both ends possible, so an index made from it needs an upper clamp.
float Unit() { return static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax); }

bool ServiceEnvironmentActive(int32_t environment) { return GetAmbianceService().IsEnvironmentActive(environment); }
bool ServiceGroundHeight(const qvMathVec& position, float* height) {
    return GetWorldService().GetGroundHeight(position, height);
}

// The cursor is taken by reference and advances past what was written; memcpy avoids any demand on
// the stream's alignment.
void WriteFloats(uint8_t*& out, const float* values, size_t count) {
    memcpy(out, values, count * sizeof(float));
    out += count * sizeof(float);
}

void WriteVertex(BirdStreams& s, const qvMathVec& p, uint32_t colour, float u, float v) {
    const float xyz[3] = {p.x, p.y, p.z};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float uv[2] = {u, v};
    WriteFloats(s.positions, xyz, 3);
    WriteFloats(s.normals, up, 3);
    memcpy(s.colours, &colour, 4);
    s.colours += 4;
    WriteFloats(s.uvs, uv, 2);
}

void WriteIndex(uint8_t*& indices, int32_t index) {
    // Indices are 16 bits wide, so the vertices of one kind in a batch have to stay below 65536.
    const uint16_t value = static_cast<uint16_t>(index);
    memcpy(indices, &value, 2);
    indices += 2;
}

qvMathVec Along(const qvMathVec& p, const qvMathVec& a, float s) { return qvMathVec3Add(p, qvMathVec3Scale(a, s)); }

}  // namespace

const BirdType* FindBirdType(const char* name) {
    for (const BirdType& type : kBirdTypes) {
        if (strcmp(type.name, name) == 0) {
            return &type;
        }
    }
    return nullptr;
}

Birds::Birds() : DetailGroup("Birds", kBirdsTypeCode) {
    // The surroundings are reached through replaceable functions. The spawn point function is
    // called without a check and must be set; the other three may be null.
    world.environmentActive = &ServiceEnvironmentActive;
    world.groundHeight = &ServiceGroundHeight;
    world.spawnPoint = &DetailGroup::RandomSpawnPoint;
    world.origin = &CWorldPosTracker::GetOrigin;
}

uint32_t Birds::GetBatchMemorySize() {
    // The extra 16 bytes cover the gap that Load leaves when it rounds the batch object's size up
    // to a multiple of 16.
    return qvRenderBatch::GetMemorySize(kBirdTypeCount, kBirdsBatchVertices, kBirdsBatchIndices, nullptr, true) +
           static_cast<uint32_t>(sizeof(qvRenderBatch)) + 16;
}

bool Birds::Load(void* memory, uint32_t size) {
    Unload();
    if (size < GetBatchMemorySize()) {
        return false;
    }
    // The batch object sits at the front of the caller's memory and its buffers follow. That
    // memory must stay valid until Unload, which ends the object but does not free the block.
    batch = new (memory) qvRenderBatch();
    const uint32_t offset = (static_cast<uint32_t>(sizeof(qvRenderBatch)) + 15u) & ~15u;
    if (!batch->Create(static_cast<uint8_t*>(memory) + offset, size - offset, kBirdTypeCount, kBirdsBatchVertices,
                       kBirdsBatchIndices, true, nullptr, "BirdsRList", true)) {
        // An object made by placement new has to be destroyed by hand; the block remains the
        // caller's.
        batch->~qvRenderBatch();
        batch = nullptr;
        return false;
    }
    batchBytes = size;
    memoryBytes += batchBytes;
    spawnTimer = 0.0f;
    activeCount = 0;
    loaded = true;
    return true;
}

bool Birds::LoadModels(uint8_t* image, uint32_t size) {
    // The old models point into the old bank, so they are dropped before another image is loaded.
    UnloadModels();
    if (!LoadBankImage(image, size)) {
        return false;
    }
    PrepareModels();
    return true;
}

// Each kind finds its model by its name. A model of the birds' family is made ready for the batch:
// its option flags set and its shaders chosen again.
void Birds::PrepareModels() {
    const hashcode family = MakeKey(kBirdsMaterialKeyLow, kBirdsMaterialKeyHigh);
    for (int32_t t = 0; t < kBirdTypeCount; ++t) {
        qvRenderModel& model = typeModels[t];
        model = FindModel(kBirdTypes[t].name);
        if (!model.Valid()) {
            // A kind without a model still flies; its empty model makes Draw use the default
            // material.
            QV_LOG_WARN(g_gameLibrary, "Birds: the bank has no model \"%s\"", kBirdTypes[t].name);
            continue;
        }
        if (model.BlockCount() == 0) {
            continue;
        }
        const qvRenderObject block = model.GetObject(0);
        // The header size and the family are checked first because the option bytes are written
        // straight into the block.
        if (!block.Valid() || block.bytes < kBlockHeaderSize || block.Family() != family) {
            continue;
        }
        memset(block.body + kBlockOptionFlags, 0, kBlockOptionBytes);
        memcpy(block.body + kBlockOptionFlags, kBirdOptionFlags, sizeof kBirdOptionFlags);
        // The options must already be in place, since they take part in the choice of shaders.
        // Before the renderer has started the choice is left out.
        if (qvRenderGetLibrary().initialised) {
            qvRenderGetShaderRegistry().ResolveShaders(model, 0);
        }
        if (uint8_t* layer = block.GetMesh(0)) {
            layer[kLayerSlots + kSlotAddressing] = 1;
            layer[kLayerSlots + kSlotAddressing + 1] = 1;
        }
    }
}

void Birds::Unload() {
    loaded = false;
    if (batch) {
        batch->Destroy();
        batch->~qvRenderBatch();
        batch = nullptr;
    }
    memoryBytes -= batchBytes;
    // Zeroing the count lets Unload run again without taking the same bytes off twice.
    batchBytes = 0;
}

void Birds::UnloadModels() {
    for (qvRenderModel& model : typeModels) {
        model = qvRenderModel{};
    }
    UnloadBank();
}

uint32_t Birds::Colour(const qvMathVec& first, const qvMathVec& second) {
    auto channel = [&](float a, float b) {
        // The second colour counts nine tenths, and the sum is clamped so that it cannot spill
        // into the next channel. For example 0.5 and 0.4 give 0.86, stored as 219.
        float v = a + b * kSecondColourWeight;
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return static_cast<uint32_t>(v * 255.0f);
    };
    return 0xFF000000u | channel(first.x, second.x) << 16 | channel(first.y, second.y) << 8 |
           channel(first.z, second.z);
}

const BirdType* const* Birds::ChooseList(int32_t& count) const {
    // Without a function no environment counts as active, so nothing spawns.
    auto active = [&](int32_t environment) { return world.environmentActive && world.environmentActive(environment); };
    // The lists are tried in a fixed order: when environments of several lists are active, the
    // first list wins.
    for (int32_t environment : kListAEnvironments) {
        if (active(environment)) {
            count = 3;
            return kListA;
        }
    }
    for (int32_t environment : kListBEnvironments) {
        if (active(environment)) {
            count = 5;
            return kListB;
        }
    }
    if (active(kListCEnvironment)) {
        count = 3;
        return kListC;
    }
    count = 0;
    return nullptr;
}

void Birds::SpawnLeader(BirdSlot& slot, const qvMathMatrix& camera, const BirdType* const* list, int32_t count) {
    qvMathVec position;
    qvMathVec direction;
    world.spawnPoint(camera, minDistance, maxDistance, mediumDistance, position, direction);
    float ground = 0.0f;
    // If no ground is found, the altitude counts from the camera's height and the fallback kind is
    // used.
    float base = camera.row[3].y;
    const BirdType* type = &kFallBack;
    if (world.groundHeight && world.groundHeight(position, &ground)) {
        // The last index comes up only when Unit returns exactly 1. With three entries, 0.4 gives
        // floor(0.8) = 0 and 0.6 gives floor(1.2) = 1.
        int32_t index = static_cast<int32_t>(std::floor(Unit() * static_cast<float>(count - 1)));
        index = index < 0 ? 0 : (index >= count ? count - 1 : index);
        type = list[index];
        base = ground;
    }
    slot.type = type;
    slot.position = qvMathVec(position.x, base + type->minAltitude + Unit() * (type->maxAltitude - type->minAltitude),
                              position.z, 1.0f);
    slot.direction = direction;
    slot.speed = kBirdSpeedMin + Unit() * kBirdSpeedSpan;
    // Faster birds beat faster: the slowest speed gives pi/3 radians per unit of time, the highest
    // gives pi.
    slot.wingSpeed = (slot.speed - kBirdSpeedMin) / kBirdSpeedSpan * kWingSpeedSpan + kWingSpeedMin;
    // A flock size of 5 and a Unit of 0.6 give floor(2.4) = 2 followers. A size of 1 always means
    // a lone bird.
    followersLeft = type->flockSize >= 2 ? static_cast<int32_t>(std::floor(Unit() * static_cast<float>(type->flockSize - 1))) : 0;
    leader = &slot;
    // The wave counts leaders; their followers come on top of it.
    --toSpawn;
}

void Birds::Fly(BirdSlot& slot, float c) const {
    const float s = slot.speed * c;
    slot.position = Along(slot.position, slot.direction, s);
    // This timer holds a distance, not a time: it shrinks by the way flown, so the ground is
    // probed at even intervals whatever the speed.
    slot.climbTimer -= s;
    if (slot.climbTimer > 0.0f) {
        return;
    }
    const qvMathVec probe = Along(slot.position, slot.direction, kBirdClimbProbe);
    float ground = 0.0f;
    // The ground is tested ahead of the bird, which leaves room to climb. If the probe point is
    // too low, the bird turns toward the point at minimum altitude above it; nothing here turns it
    // down again.
    if (world.groundHeight && world.groundHeight(probe, &ground) && probe.y < ground + slot.type->minAltitude) {
        const qvMathVec raised(probe.x, ground + slot.type->minAltitude, probe.z, 1.0f);
        slot.direction = qvMathVecNormalize(qvMathVec3Sub(raised, slot.position));
    }
    slot.climbTimer = kBirdClimbProbe;
}

// Wings beat between the limits; birds that flap in bursts count the beats and then glide.
void Birds::Flap(BirdSlot& slot, float c) {
    const BirdType& type = *slot.type;
    // The wings are held still while gliding. Kinds with a glide time of 0 never enter this
    // branch.
    if (slot.glideTimer < type.glideTime) {
        slot.glideTimer += c;
        return;
    }
    const float previous = slot.wingAngle;
    slot.wingAngle += c * slot.wingSpeed;
    if (slot.wingAngle <= -kBirdWingLimit || slot.wingAngle >= kBirdWingLimit) {
        // Set exactly on the limit before the speed is reversed. A bird left beyond it could still
        // be outside after the next step and reverse again, getting stuck there.
        slot.wingAngle = slot.wingAngle < 0.0f ? -kBirdWingLimit : kBirdWingLimit;
        slot.wingSpeed = -slot.wingSpeed;
    } else if (type.flapsPerBurst > 0 && previous < kBirdBurstAngle && slot.wingAngle >= kBirdBurstAngle) {
        if (++slot.flapCount >= type.flapsPerBurst) {
            slot.glideTimer = 0.0f;
            slot.flapCount = 0;
        }
    }
}

void Birds::Update(float dt, float timeFactor, const qvMathMatrix& camera) {
    const float c = dt * timeFactor;
    spawnTimer -= c;
    toSpawn = 0;
    // The active count is still the one from the previous update. Too few birds start a wave at
    // once, without waiting for the timer.
    if (spawnTimer <= 0.0f || activeCount < minVisible) {
        toSpawn = waveSize;
        spawnTimer = minSpawnTime + Unit() * (maxSpawnTime - minSpawnTime);
    }
    int32_t listCount = 0;
    // The environments are queried only when a wave is due; a null list cancels it.
    const BirdType* const* list = toSpawn > 0 ? ChooseList(listCount) : nullptr;
    if (!list) {
        toSpawn = 0;
    }
    const qvMathVec eye = camera.row[3];
    const qvMathVec forward = qvMathVec3Negate(camera.row[2]);  // a camera looks along -z of its frame
    activeCount = 0;
    followersLeft = 0;
    leader = nullptr;
    for (BirdSlot& slot : slots) {
        if (slot.Live()) {
            const qvMathVec toBird = qvMathVec3Sub(slot.position, eye);
            const float d = std::sqrt(qvMathVec3DotScalar(toBird, toBird));
            // Closer birds do not age, and the test also keeps the division below away from zero
            // as long as the minimum distance is not negative.
            if (d > minDistance) {
                const float facing = qvMathVec3DotScalar(toBird, forward) / d;
                if (facing < kBirdViewCosine || d >= maxDistance) {
                    // The countdown runs on unscaled time and does not restart when the bird comes
                    // back into view, so separate spells out of sight add up.
                    slot.outOfSight -= dt;
                }
            }
        }
        // Tested again because the bird may have expired just above; its slot can then be refilled
        // in this same pass.
        if (!slot.Live()) {
            slot.outOfSight = kBirdFreeSlot;
            // A new leader waits until the last flock is complete. Followers take the next free
            // slots, and those that find none are dropped when the next update resets the count.
            if (toSpawn > 0 && followersLeft == 0) {
                SpawnLeader(slot, camera, list, listCount);
            } else if (followersLeft > 0 && leader) {
                slot.type = leader->type;
                slot.direction = leader->direction;
                slot.speed = leader->speed;
                slot.wingSpeed = leader->wingSpeed;
                // Followers start up to 6 units from the leader in x and z and up to half a unit
                // in height.
                slot.position = qvMathVec(leader->position.x + Unit() * kFollowerSpread - kFollowerSpread / 2.0f,
                                          leader->position.y + Unit() - 0.5f,
                                          leader->position.z + Unit() * kFollowerSpread - kFollowerSpread / 2.0f, 1.0f);
                --followersLeft;
            } else {
                continue;
            }
            slot.outOfSight = kBirdOutOfSightTime;
            // Spread over 0 to twice the glide time, so about half of the gliding birds start in a
            // glide and the rest start flapping.
            slot.glideTimer = Unit() * slot.type->glideTime * 2.0f;
            slot.flapCount = 0;
            slot.climbTimer = 0.0f;
            // Birds that flap steadily start at a random wing angle, which keeps a flock from
            // beating in step.
            slot.wingAngle = slot.type->flapsPerBurst > 0 ? kBirdBurstAngle : (Unit() * 2.0f - 1.0f) * kBirdWingLimit;
        }
        Fly(slot, c);
        Flap(slot, c);
        ++activeCount;
    }
}

// Five strips of a bird (body, two wings, their tips, the tail) joined by repeated indices, and the
// join to the next bird unless it is the last one.
void Birds::Emit(const BirdSlot& slot, const qvMathVec& eye, uint32_t colour, int32_t base, bool last,
                 BirdStreams& streams, uint8_t* indices) const {
    const BirdType& type = *slot.type;
    const qvMathVec up(0.0f, 1.0f, 0.0f, 0.0f);
    const qvMathVec f = slot.direction;
    const qvMathVec side = qvMathVecNormalize(qvMathVec3Cross(up, f));
    const qvMathVec p = qvMathVec3Sub(slot.position, eye);  // around the camera
    const float lift = std::sin(slot.wingAngle) * type.wingReach;
    const float half = type.bodyLength * 0.5f;
    const qvMathVec head = Along(p, f, half);
    const qvMathVec tail = Along(p, f, -half);
    const qvMathVec top = Along(p, up, type.midHeight);
    auto tip = [&](float s) { return Along(Along(p, side, s * type.wingReach), up, lift); };
    // The middle of a wing lies at half the reach and half the lift, so each wing stays straight
    // from body to tip.
    auto inner = [&](float s) { return Along(Along(p, side, s * type.wingReach * 0.5f), up, lift * 0.5f); };
    const qvMathVec vertices[kBirdVertices] = {
        head, top, tail, p,                                                                      // body
        Along(p, f, half * 0.5f), inner(-1.0f), Along(p, f, -half * 0.5f), Along(inner(-1.0f), f, -half * 0.3f),  // left
        Along(p, f, half * 0.5f), inner(1.0f), Along(p, f, -half * 0.5f), Along(inner(1.0f), f, -half * 0.3f),    // right
        inner(-1.0f), tip(-1.0f), inner(1.0f), tip(1.0f),                                        // tips
        tail, Along(tail, side, -half * 0.4f), Along(tail, f, -half * 0.5f), Along(tail, side, half * 0.4f),
        Along(Along(tail, f, -half * 0.5f), side, -half * 0.2f), Along(Along(tail, f, -half * 0.5f), side, half * 0.2f),
    };
    for (const qvMathVec& v : vertices) {
        // The texture spans the wings across (u) and the body along (v).
        const qvMathVec d = qvMathVec3Sub(v, p);
        // The wing tips land on u = 0 and 1. Along the body the head gets 0.25, the tail 0.75 and
        // the end of the tail feathers 0.875.
        const float u = 0.5f + qvMathVec3DotScalar(d, side) / (2.0f * type.wingReach);
        const float w = 0.5f - qvMathVec3DotScalar(d, f) / (2.0f * type.bodyLength);
        WriteVertex(streams, v, colour, u, w);
    }
    const int32_t strips[] = {4, 4, 4, 4, 6};
    int32_t next = 0;
    for (size_t s = 0; s < sizeof strips / sizeof strips[0]; ++s) {
        if (s > 0) {
            // Repeating the last index of one strip and the first of the next gives triangles
            // without area: 0 1 2 3, 3 4, 4 5 6 7. Each strip has an even number of indices, so
            // the facing of the triangles is kept.
            WriteIndex(indices, base + next - 1);
            WriteIndex(indices, base + next);
        }
        for (int32_t i = 0; i < strips[s]; ++i) {
            WriteIndex(indices, base + next++);
        }
    }
    if (!last) {
        // The last bird leaves this join out, since its second index would point past the vertices
        // of this kind.
        WriteIndex(indices, base + kBirdVertices - 1);
        WriteIndex(indices, base + kBirdVertices);
    }
}

void Birds::Draw(float dt, const qvMathMatrix& camera, uint32_t colour) {
    // The birds keep moving even when there is no batch to draw them into.
    Update(dt, 1.0f, camera);
    if (!batch) {
        return;
    }
    batch->Clear();
    // Written around the camera's eye; the transform puts the eye where the scene, drawn from the
    // floating world's origin, has it.
    const qvMathVec eye(camera.row[3].x, camera.row[3].y, camera.row[3].z, 0.0f);
    const qvMathVec origin = world.origin ? world.origin() : qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
    qvMathMatrix transform;
    qvMathMat44Identity(transform);
    transform.row[3] = qvMathVec(eye.x - origin.x, eye.y - origin.y, eye.z - origin.z, 1.0f);
    batch->SetTransform(transform);
    for (int32_t t = 0; t < kBirdTypeCount; ++t) {
        const BirdType* type = &kBirdTypes[t];
        int32_t count = 0;
        for (const BirdSlot& slot : slots) {
            // Counted beforehand because the batch needs the exact sizes when the strip is added.
            count += slot.Live() && slot.type == type ? 1 : 0;
        }
        if (count == 0) {
            continue;
        }
        batch->SetMaterial(typeModels[t].body);  // null: the default material
        // A bird takes 22 vertices and 30 indices, plus 2 to join the next one. Three birds
        // therefore need 66 vertices and 3 * 32 - 2 = 94 indices.
        const int32_t sub = batch->Add(kGfxTriangleStrip, count * kBirdVertices, count * kBirdIndices - 2);
        // If the batch has no room, this kind is left out for the frame and the next one is still
        // tried.
        if (sub < 0) {
            continue;
        }
        BirdStreams streams{batch->StreamData(sub, 0), batch->StreamData(sub, 1), batch->StreamData(sub, 2),
                            batch->StreamData(sub, 3)};
        uint8_t* indices = batch->IndexData(sub);
        int32_t written = 0;
        for (const BirdSlot& slot : slots) {
            if (!slot.Live() || slot.type != type) {
                continue;
            }
            const bool last = written + 1 == count;
            // The streams advance by themselves, but the index pointer is worked out for each
            // bird; the factor 2 is the size of an index in bytes.
            Emit(slot, eye, colour, written * kBirdVertices, last, streams, indices + written * kBirdIndices * 2);
            ++written;
        }
        // Texture coordinates are stream 3 when fetched above but kind 4 here.
        for (int32_t kind : {0, 1, 2, 4}) {  // positions, normals, colours, texture coordinates
            batch->MarkStreamDirty(sub, kind, 0);
        }
        batch->MarkIndicesDirty(sub);
    }
}

bool Birds::LoadGroup() {
    UnloadGroup();
    if (!LoadBank(kBirdsBankName)) {
        return false;
    }
    PrepareModels();
    const uint32_t size = GetBatchMemorySize();
    ownMemory = qvMemAllocAligned(size, kMemDefaultAlignment);
    if (!ownMemory) {
        UnloadModels();
        return false;
    }
    // Each failing step undoes the ones before it, so the group ends up either fully loaded or
    // empty.
    if (!Load(ownMemory, size)) {
        qvMemFree(ownMemory);
        ownMemory = nullptr;
        UnloadModels();
        return false;
    }
    return true;
}

void Birds::UnloadGroup() {
    // The batch lives inside ownMemory and has to be destroyed before that block is freed.
    Unload();
    UnloadModels();
    qvMemFree(ownMemory);
    ownMemory = nullptr;
}

void Birds::Frame(float dt) {
    qvMathMatrix camera;
    // Without a camera the birds neither move nor get redrawn.
    if (!loaded || !GetAmbientCamera(camera)) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    // The lighting is brought up to date first; otherwise the colour would come from an old blend.
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    const WeatherConfig& light = weather.GetLightingBlend();
    Draw(dt, camera, Colour(light.globalAmbientColor, light.sunAmbientColor));
}

// Into this frame's batches of the world's scene.
void Birds::Submit() {
    qvRenderScene* scene = GetWorldRenderScene();
    if (!batch || batch->VerticesUsed() == 0 || scene == nullptr) {
        return;
    }
    // The scene's list of batches is changed while the renderer's list mutex is held.
    qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
    scene->AddBatch(batch, true);
}
