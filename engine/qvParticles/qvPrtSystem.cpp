/*
 * Checks a particle image, installs it in place, binds its materials, and then restarts, tints or
 * repositions the running system. Check goes through headers, pools, groups, records and overlaps
 * in that order, because the later passes read through offsets and counts that the earlier ones
 * have proved. Install and BindMaterials attach an image only after it passes, which turns its
 * offsets into pool pointers. The group accessors then follow the checked lists without testing
 * them again. A single current system, shared by the whole program, decides whether placements may
 * be rebuilt.
 */
#include "qvParticles/qvPrtSystem.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtLibrary.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvSys/qvSysLog.h"

namespace {

qvPrtSystem* g_current = nullptr;

// The checks an image passes before anything in it is written: every record and list lies inside the
// image, every list index names a record of its pool, both counts of a pool agree.
class ImageCheck {
public:
    // Keeps the pointer without copying the bytes, so the image has to outlive the check.
    ImageCheck(const uint8_t* image, uint32_t size) : image(image), size(size) {}

    // Does no bounds test of its own; the offset has to have passed Fits, or the header size test,
    // before the result is read.
    template <typename T>
    const T* At(uint32_t offset) const {
        return reinterpret_cast<const T*>(image + offset);
    }
    // n records of `bytes` each at the offset, 4-byte aligned, inside the image; an empty pool may have
    // no offset.
    bool Fits(uint32_t offset, int64_t n, uint32_t bytes) const {
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return offset <= size;
        }
        // The sum is made in 64 bits because a product of 32-bit values could wrap: 0x4000000
        // records of 64 bytes come to exactly 2^32, which would look like zero bytes. Offset 0 is
        // refused here since the root header lies there.
        return offset != 0 && offset % 4 == 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(n) * bytes <= size;
    }
    // The bounds of the list are proved before its first index is read. An empty list passes
    // without being read, and a list with entries fails when its pool is empty.
    bool ListFits(uint32_t list, int32_t n, int32_t poolCount) const {
        if (!Fits(list, n, 4)) {
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t index;
            memcpy(&index, image + list + 4u * static_cast<uint32_t>(i), 4);
            if (index < 0 || index >= poolCount) {
                return false;
            }
        }
        return true;
    }

    const uint8_t* image;
    uint32_t size;
};

// The parts of an image that installation and the simulation write: the headers and every pool. They may
// not overlap one another, and nothing that is only read (lists, curve samples) may lie in them, or a
// value checked at installation could change under the simulation.
class WrittenRanges {
public:
    // Ranges are half-open. Empty ones are dropped because the unused offset of an empty pool may
    // point inside another pool, which would otherwise count as an overlap.
    void Add(uint64_t begin, uint64_t end) {
        if (end > begin) {
            ranges.push_back({begin, end});
        }
    }
    // Once the ranges are sorted by their start, comparing neighbours is enough to find an
    // overlap. A range that starts exactly where the one before it ends is accepted.
    bool Disjoint() {
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].first < ranges[i - 1].second) {
                return false;
            }
        }
        return true;
    }
    bool Touches(uint64_t begin, uint64_t end) const {
        for (const auto& [b, e] : ranges) {
            if (begin < e && b < end) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

bool TagIs(const uint8_t* at, const char* tag) { return memcmp(at, tag, 4) == 0; }

// The material chunk's offset in the image, or 0 when the chain does not reach a sound one.
uint32_t MaterialChunk(const uint8_t* image, uint32_t size) {
    int32_t next;
    // Offset 0x18 is the next field of the particle chunk header at 0x10. A value of 0x1F0 leads
    // to 0x200, and the image must then reach at least 0x210 to hold the chunk's own header.
    memcpy(&next, image + 0x18, 4);
    const int64_t at = 0x10 + static_cast<int64_t>(next);
    if (next <= 0 || at % 4 != 0 || at + kPrtChunkHeaderSize > size) {
        return 0;
    }
    return static_cast<uint32_t>(at);
}

// The number of 16-byte entries of the material chunk: up to its next chunk, else to the image's end.
int32_t MaterialEntries(const uint8_t* image, uint32_t size, uint32_t chunk) {
    int32_t next;
    memcpy(&next, image + chunk + 8, 4);
    uint64_t end = size;
    if (next > 0 && chunk + static_cast<uint64_t>(next) < size) {
        end = chunk + static_cast<uint64_t>(next);
    }
    // With the chunk at 0x200, no next chunk and an image of 0x240 bytes, 0x30 bytes remain after
    // the header, which makes three entries. A partial entry at the end is dropped by the
    // division.
    return static_cast<int32_t>((end - chunk - kPrtChunkHeaderSize) / sizeof(qvPrtMaterialEntry));
}

// Answers null when the headers pass, else the reason for the refusal, which the callers put in
// the log.
const char* CheckHeaders(const uint8_t* image, uint32_t size) {
    if (!image) {
        return "no image";
    }
    // Has to come before the tag tests, which read at fixed offsets. The alignment matters because
    // the records are read through typed pointers with 32-bit members.
    if (size < kPrtSystemOffset + sizeof(qvPrtHeader) || reinterpret_cast<uintptr_t>(image) % 4 != 0) {
        return "image too short or misaligned";
    }
    if (!TagIs(image + 0x0C, ".PRT") || !TagIs(image + 0x10, ".PRT")) {
        return "not a .PRT image";
    }
    uint16_t version;
    memcpy(&version, image + 0x14, 2);
    if (version != kPrtVersion) {
        return "particle chunk version is not 4";
    }
    const uint32_t chunk = MaterialChunk(image, size);
    if (chunk == 0) {
        return "material chunk outside the image";
    }
    const auto* material = reinterpret_cast<const qvPrtChunkHeader*>(image + chunk);
    if (!TagIs(image + chunk, "MAT.") || material->version != kPrtMaterialVersion || material->minor != 0) {
        return "material chunk is not MAT. 1.0";
    }
    return nullptr;
}

// Paired counts must agree because the passes do not all use the same one: the checks here run
// over groupCount, for example, while installation runs over groupInstallCount. Equal counts make
// the proof hold for both.
const char* CheckPools(const ImageCheck& c, const qvPrtHeader& h) {
    if (h.groupCount != h.groupInstallCount || h.emitterCount != h.emitterInstallCount ||
        h.affectorCount != h.affectorInstallCount || h.rendererCount != h.rendererInstallCount) {
        return "the two counts of a pool differ";
    }
    if (!c.Fits(h.particles, h.particleCount, sizeof(qvPrtParticle)) ||
        !c.Fits(h.motions, h.particleCount, sizeof(qvPrtMotion)) ||
        !c.Fits(h.positions, h.particleCount, sizeof(qvPrtPosition))) {
        return "particle pools outside the image";
    }
    if (!c.Fits(h.groups, h.groupCount, sizeof(qvPrtGroup)) || !c.Fits(h.emitters, h.emitterCount, sizeof(qvPrtEmitter)) ||
        !c.Fits(h.affectors, h.affectorCount, sizeof(qvPrtAffector)) ||
        !c.Fits(h.attachments, h.attachmentCount, sizeof(qvPrtAttachment)) ||
        !c.Fits(h.renderers, h.rendererCount, sizeof(qvPrtRenderer))) {
        return "record pools outside the image";
    }
    // Only the start of this block is tested, since its length is not known from the header.
    if (h.auxiliary >= c.size) {
        return "auxiliary block outside the image";
    }
    return nullptr;
}

WrittenRanges Written(const qvPrtHeader& h) {
    WrittenRanges w;
    // The first range covers the root, chunk and system headers, bytes 0 to 0x94, so a pool cannot
    // be placed over the counts and offsets that describe it.
    w.Add(0, kPrtSystemOffset + sizeof(qvPrtHeader));
    auto pool = [&w](uint32_t offset, int32_t n, uint32_t bytes) {
        // The offset is widened before the addition, so the end of a pool near the top of the
        // 32-bit range does not wrap.
        w.Add(offset, offset + static_cast<uint64_t>(n) * bytes);
    };
    pool(h.particles, h.particleCount, sizeof(qvPrtParticle));
    pool(h.motions, h.particleCount, sizeof(qvPrtMotion));
    pool(h.positions, h.particleCount, sizeof(qvPrtPosition));
    pool(h.groups, h.groupCount, sizeof(qvPrtGroup));
    pool(h.emitters, h.emitterCount, sizeof(qvPrtEmitter));
    pool(h.affectors, h.affectorCount, sizeof(qvPrtAffector));
    pool(h.attachments, h.attachmentCount, sizeof(qvPrtAttachment));
    pool(h.renderers, h.rendererCount, sizeof(qvPrtRenderer));
    return w;
}

bool ReadOnly(const WrittenRanges& w, uint32_t offset, int32_t n, uint32_t bytes) {
    // An empty list is never read, so its offset may point anywhere without harm.
    return n <= 0 || !w.Touches(offset, offset + static_cast<uint64_t>(n) * bytes);
}

// Runs last because it follows group, attachment and curve records whose counts the earlier passes
// have already limited. If a list lay inside a pool, a write to that pool could change an index
// after it had been checked.
const char* CheckOverlaps(const ImageCheck& c, const qvPrtHeader& h) {
    WrittenRanges w = Written(h);
    if (!w.Disjoint()) {
        return "pools overlap each other or the headers";
    }
    for (int32_t i = 0; i < h.groupCount; ++i) {
        const qvPrtGroup& g = c.At<qvPrtGroup>(h.groups)[i];
        if (!ReadOnly(w, g.emitterList, g.emitterCount, 4) || !ReadOnly(w, g.affectorList, g.affectorCount, 4) ||
            !ReadOnly(w, g.attachmentList, g.attachmentCount, 4) || !ReadOnly(w, g.rendererList, g.rendererCount, 4)) {
            return "group list inside a pool";
        }
    }
    for (int32_t i = 0; i < h.attachmentCount; ++i) {
        const qvPrtAttachment& a = c.At<qvPrtAttachment>(h.attachments)[i];
        if (!ReadOnly(w, a.list, a.listCount, 4)) {
            return "attachment list inside a pool";
        }
    }
    for (int32_t i = 0; i < h.affectorCount; ++i) {
        const qvPrtAffector& a = c.At<qvPrtAffector>(h.affectors)[i];
        for (int32_t k = 0; k < a.curveCount; ++k) {
            if (!ReadOnly(w, a.curves[k].samples, kPrtCurveSamples, 4)) {
                return "curve samples inside a pool";
            }
        }
    }
    return nullptr;
}

const char* CheckGroups(const ImageCheck& c, const qvPrtHeader& h) {
    for (int32_t i = 0; i < h.groupCount; ++i) {
        const qvPrtGroup& g = c.At<qvPrtGroup>(h.groups)[i];
        // The value -1 stands for no first particle and is allowed; anything lower, or at or past
        // the pool's count, is refused.
        if (g.capacity < 0 || g.capacity > h.particleCount || g.firstParticle < -1 ||
            g.firstParticle >= h.particleCount) {
            return "group capacity or first particle outside the particle pool";
        }
        if (g.emitterCount != g.emitterInstallCount || g.rendererCount != g.rendererInstallCount) {
            return "the two counts of a group list differ";
        }
        // Each list is checked against the count of the pool it indexes, which is what
        // GroupEmitter and the other accessors rely on.
        if (!c.ListFits(g.emitterList, g.emitterCount, h.emitterCount) ||
            !c.ListFits(g.affectorList, g.affectorCount, h.affectorCount) ||
            !c.ListFits(g.attachmentList, g.attachmentCount, h.attachmentCount) ||
            !c.ListFits(g.rendererList, g.rendererCount, h.rendererCount)) {
            return "group list outside the image or naming a record past its pool";
        }
    }
    return nullptr;
}

// Larger values stand for particle slots, which have a meaning only while a system runs.
bool FollowedFieldSound(int32_t followed) { return followed == kPrtFollowNone || followed == kPrtFollowTimed; }

const char* CheckRecords(const ImageCheck& c, const qvPrtHeader& h) {
    for (int32_t i = 0; i < h.emitterCount; ++i) {
        if (!FollowedFieldSound(c.At<qvPrtEmitter>(h.emitters)[i].followed)) {
            return "emitter follows a particle in the file";
        }
    }
    for (int32_t i = 0; i < h.affectorCount; ++i) {
        const qvPrtAffector& a = c.At<qvPrtAffector>(h.affectors)[i];
        if (!FollowedFieldSound(a.followed)) {
            return "affector follows a particle in the file";
        }
        // Tested before the loop below, because the curve array inside the record has a fixed
        // length.
        if (a.curveCount < 0 || a.curveCount > kPrtMaxCurves) {
            return "affector curve count past its record";
        }
        for (int32_t k = 0; k < a.curveCount; ++k) {
            const qvPrtCurve& curve = a.curves[k];
            const uint32_t width = (curve.flags & kPrtCurveByteOutput) ? 1 : 4;
            // The particle record has 64 bytes, so a four-byte output may start at 60 at most:
            // from 61 it would end at 65, one byte into the next particle. A one-byte output may
            // start at 63.
            if (curve.output > sizeof(qvPrtParticle) - width || !c.Fits(curve.samples, kPrtCurveSamples, 4)) {
                return "curve output or samples outside their records";
            }
        }
    }
    for (int32_t i = 0; i < h.attachmentCount; ++i) {
        const qvPrtAttachment& a = c.At<qvPrtAttachment>(h.attachments)[i];
        // The kind selects the pool whose count limits the indices of the list.
        const int32_t pool = a.kind == 1 ? h.emitterCount : (a.kind == 2 ? h.affectorCount : INT32_MAX);
        if (!c.ListFits(a.list, a.listCount, pool)) {
            return "attachment list outside the image or naming a record past its pool";
        }
    }
    return nullptr;
}

// Copies by bytes, which asks nothing of the alignment of the target inside the image; the two
// matrix types must therefore share one layout.
void FromMath(const qvMathMatrix& from, qvPrtMatrix& to) { memcpy(&to, &from, sizeof(to)); }

// Looks at the current system and not at the owner of the record being rebuilt, so without an
// installed current system the rebuilds do nothing.
bool RebuildAllowed() { return g_current && g_current->Installed() && g_current->Header()->state != 0; }

}  // namespace

// Each step is multiplied onto the result so far, so a point is scaled first, then turned about X,
// Y and Z, and moved last. RebuildAffector undoes these steps in reverse, so a change of order
// here has to be mirrored there. The fourth components of scale and translation are not read.
void qvPrtComposePlacement(const float scale[4], const float angles[3], const float translation[4], qvMathMatrix& out) {
    qvMathMatrix step;
    qvMathMatrixSetScale(out, {scale[0], scale[1], scale[2]});
    qvMathMatrixSetRotationX(step, angles[0]);
    qvMathMatrixMultiply(out, out, step);
    qvMathMatrixSetRotationY(step, angles[1]);
    qvMathMatrixMultiply(out, out, step);
    qvMathMatrixSetRotationZ(step, angles[2]);
    qvMathMatrixMultiply(out, out, step);
    qvMathMatrixSetTranslation(step, {translation[0], translation[1], translation[2]});
    qvMathMatrixMultiply(out, out, step);
}

// Loads the matrix row by row from plain floats, so the source may sit at any float-aligned place
// in the image.
void qvPrtToMatrix(const qvPrtMatrix& from, qvMathMatrix& to) {
    for (int r = 0; r < 4; ++r) {
        to[r] = qvMathVec(from.m[r][0], from.m[r][1], from.m[r][2], from.m[r][3]);
    }
}

// Reads the image without changing it and answers null when it passes, else the first reason
// found. The order of the passes matters, since each relies on what the ones before it have
// proved.
const char* qvPrtSystem::Check(const uint8_t* image, uint32_t size) {
    if (const char* why = CheckHeaders(image, size)) {
        return why;
    }
    const ImageCheck check(image, size);
    const qvPrtHeader& h = *check.At<qvPrtHeader>(kPrtSystemOffset);
    // The counts are signed and serve below as loop limits and in the sizes of pools, so negative
    // ones are turned away first.
    if (h.particleCount < 0 || h.groupCount < 0 || h.emitterCount < 0 || h.affectorCount < 0 ||
        h.attachmentCount < 0 || h.rendererCount < 0) {
        return "negative count";
    }
    if (const char* why = CheckPools(check, h)) {
        return why;
    }
    if (const char* why = CheckGroups(check, h)) {
        return why;
    }
    if (const char* why = CheckRecords(check, h)) {
        return why;
    }
    return CheckOverlaps(check, h);
}

// Performs no checks, so the image must have passed Check. The pointers lead into the caller's
// buffer, which has to stay in place for as long as the system uses it.
void qvPrtSystem::Attach(uint8_t* at, uint32_t size) {
    image = at;
    imageSize = size;
    header = Resolve<qvPrtHeader>(kPrtSystemOffset);
    particles = Resolve<qvPrtParticle>(header->particles);
    motions = Resolve<qvPrtMotion>(header->motions);
    positions = Resolve<qvPrtPosition>(header->positions);
    groups = Resolve<qvPrtGroup>(header->groups);
    emitters = Resolve<qvPrtEmitter>(header->emitters);
    affectors = Resolve<qvPrtAffector>(header->affectors);
    attachments = Resolve<qvPrtAttachment>(header->attachments);
    renderers = Resolve<qvPrtRenderer>(header->renderers);
}

// On refusal neither the image nor this system is touched. On success the caller's bytes become
// the live state of the system, since installation writes straight into them.
bool qvPrtSystem::Install(uint8_t* at, uint32_t size) {
    if (const char* why = Check(at, size)) {
        QV_LOG_ERR(g_qvParticles, "qvPrtSystem::Install: image refused: %s\n", why);
        return false;
    }
    Attach(at, size);
    qvPrtHeader& h = *header;
    memset(h.colour, 255, 4);
    h.emissionMultiplier = h.speedMultiplier = h.sizeMultiplier = 1.0f;
    // Each slot learns its own index and becomes free. Phase, age and the other fields keep their
    // stored values.
    for (int32_t i = 0; i < h.particleCount; ++i) {
        particles[i].index = i;
        particles[i].slot = kPrtSlotFree;
        particles[i].drawn = 1;
        particles[i].link = 0;
    }
    // Covers the fields that depend on group membership, such as the random state. The loops below
    // run over whole pools, so they also reach records that no group lists.
    for (int32_t i = 0; i < h.groupInstallCount; ++i) {
        InstallGroup(groups[i]);
    }
    for (int32_t i = 0; i < h.emitterInstallCount; ++i) {
        qvPrtEmitter& e = emitters[i];
        e.delayCountdown = e.startDelay;
        e.present = e.enabled = 1;
        // Hook numbers refer to this system's table, so a number stored in the file would have no
        // meaning and is cleared.
        e.spawnHook = 0;
        // The base tint becomes white with no spread, so colours are not tinted until SetTint is
        // called. The fourth tint byte is left as stored.
        e.base.tint[0] = e.base.tint[1] = e.base.tint[2] = 255;
        e.spreads.tint[0] = e.spreads.tint[1] = e.spreads.tint[2] = 0;
        e.base.sizeFactor = 255;
        e.spreads.sizeFactor = 0;
    }
    for (int32_t i = 0; i < h.affectorInstallCount; ++i) {
        affectors[i].present = affectors[i].enabled = 1;
        affectors[i].customHook = 0;
    }
    for (int32_t i = 0; i < h.attachmentCount; ++i) {
        attachments[i].present = attachments[i].enabled = 1;
    }
    for (int32_t i = 0; i < h.rendererInstallCount; ++i) {
        renderers[i].present = renderers[i].enabled = 1;
    }
    // Set last, once the records are ready, because Restart and the placement rebuilds test this
    // state before they act.
    h.state = 2;
    return true;
}

void qvPrtSystem::InstallGroup(qvPrtGroup& group) {
    group.present = group.enabled = 1;
    group.recycleCursor = 0;
    group.processing = 0;
    group.linkStructure = 0;
    for (int32_t k = 0; k < group.emitterInstallCount; ++k) {
        qvPrtEmitter& e = GroupEmitter(group, k);
        // With a non-zero seed, the emitters of the group start from the same state and a run can
        // be repeated. With zero, each emitter draws its own number.
        e.random = group.seed != 0 ? group.seed : static_cast<uint32_t>(qvCRand());
        // Saves the placement as loaded, before a rebuild can replace it.
        e.authored = e.placement;
        e.sizeFactor = 1.0f;
    }
    for (int32_t k = 0; k < group.affectorCount; ++k) {
        qvPrtAffector& a = GroupAffector(group, k);
        a.authored = a.placement;
    }
    for (int32_t k = 0; k < group.rendererInstallCount; ++k) {
        qvPrtRenderer& r = GroupRenderer(group, k);
        r.flags = 0;
        r.budget = 0;
        r.reset = -1.0f;
        qvMathMatrix identity;
        // The renderer placement from the file is discarded, so the sprites' positions are used as
        // they are until another matrix is stored here.
        qvMathMat44Identity(identity);
        FromMath(identity, r.placement);
    }
}

// Works on the image through a temporary view, so the results stay in the image's renderer records
// and no installed system is needed. Check runs again here, which means that an image is refused
// once a followed field in it names a particle.
bool qvPrtSystem::BindMaterials(uint8_t* image, uint32_t size, const qvPrtMaterialSet& materials) {
    if (const char* why = Check(image, size)) {
        QV_LOG_ERR(g_qvParticles, "qvPrtSystem::BindMaterials: image refused: %s\n", why);
        return false;
    }
    qvPrtSystem view;
    view.Attach(image, size);
    const qvPrtHeader& h = *view.header;
    // An image with one of these offsets at zero has nothing to bind, which counts as success.
    if (h.renderers == 0 || h.auxiliary == 0 || h.groups == 0) {
        return true;
    }
    const uint32_t chunk = MaterialChunk(image, size);
    const int32_t entries = MaterialEntries(image, size, chunk);
    const auto* table = reinterpret_cast<const qvPrtMaterialEntry*>(image + chunk + kPrtChunkHeaderSize);
    for (int32_t i = 0; i < h.groupInstallCount; ++i) {
        const qvPrtGroup& group = view.groups[i];
        for (int32_t k = 0; k < group.rendererInstallCount; ++k) {
            qvPrtRenderer& r = view.GroupRenderer(group, k);
            // A bound renderer is skipped because its material is already a handle, and reading
            // that as an entry index would pick the wrong key. This also covers a renderer listed
            // by two groups, and lets a later call retry those that found no material.
            if (r.type == 2 || r.bound || r.material < 0 || r.material >= entries) {
                continue;
            }
            uint64_t key;
            // Copied by bytes because the image is only known to be aligned to 4, while the key is
            // a 64-bit value.
            memcpy(&key, &table[r.material].key, 8);
            // Handle 0 means that the set lacks the key. The renderer then keeps its entry index
            // and stays unbound, and the sprite batch refuses to draw it. For example, entry 0
            // whose key has handle 3 ends with material 3 and bound 1.
            if (const int32_t handle = materials.Find(key)) {
                r.material = handle;
                r.bound = 1;
            }
        }
    }
    return true;
}

// Returns the system to its start without a new installation. Hooks, tints and multipliers keep
// their values, and an uninstalled system is left alone.
void qvPrtSystem::Restart(uint32_t seed) {
    if (!header || header->state == 0) {
        return;
    }
    for (int32_t i = 0; i < header->groupCount; ++i) {
        qvPrtGroup& g = groups[i];
        // The credit goes back to the full capacity because all particle slots are freed below;
        // doing one without the other would leave the groups' counts at odds with the slots.
        g.freeCredit = g.capacity;
        g.liveCount = 0;
        if (g.firstParticle >= 0) {
            g.recycleCursor = 0;
        }
        // Removes only the stopped bit, so the group can run again while its other flags stay as
        // they were.
        g.flags &= static_cast<uint8_t>(~kPrtGroupStopped);
    }
    for (int32_t i = 0; i < header->emitterCount; ++i) {
        qvPrtEmitter& e = emitters[i];
        e.clock = e.interval = 0.0f;
        e.delayCountdown = e.startDelay;
        // Every emitter gets the given seed, and the group seeds used at installation are not
        // consulted.
        e.random = seed;
    }
    for (int32_t i = 0; i < header->particleCount; ++i) {
        particles[i].slot = kPrtSlotFree;
        particles[i].phase = kPrtPhaseDead;
    }
}

// Live particles in a group settle the answer at once. Otherwise the system counts as alive when
// some group is not stopped and some group does not keep its dead; these may be two different
// groups. Without groups the answer is false.
bool qvPrtSystem::IsAlive() const {
    if (!header) {
        return false;
    }
    bool running = false;
    bool recycling = false;
    for (int32_t i = 0; i < header->groupInstallCount; ++i) {
        const qvPrtGroup& g = groups[i];
        if (g.liveCount > 0) {
            return true;
        }
        running = running || !(g.flags & kPrtGroupStopped);
        recycling = recycling || !(g.flags & kPrtGroupKeepDead);
    }
    return running && recycling;
}

// Changes the emitters' settings and not the particle pool, so particles that already exist keep
// their tint.
void qvPrtSystem::SetTint(uint8_t r, uint8_t g, uint8_t b, float variation) {
    if (!header) {
        return;
    }
    const float v = variation > 0.0f ? (variation > 1.0f ? 1.0f : variation) : 0.0f;  // NaN too
    const int32_t w = static_cast<int32_t>(v * 255.0f);
    for (int32_t i = 0; i < header->emitterInstallCount; ++i) {
        qvPrtEmitter& e = emitters[i];
        e.base.tint[0] = r;
        e.base.tint[1] = g;
        e.base.tint[2] = b;
        e.base.tint[3] = 255;
        // The spread is a share of the colour itself. With r = 200 and a variation of 0.5, w is
        // 127 and the spread is 25400 / 256 = 99. The largest case, 255 * 255 / 256, gives 254 and
        // still fits the byte.
        e.spreads.tint[0] = static_cast<uint8_t>(r * w / 256);
        e.spreads.tint[1] = static_cast<uint8_t>(g * w / 256);
        e.spreads.tint[2] = static_cast<uint8_t>(b * w / 256);
        e.spreads.tint[3] = 0;
    }
}

// Stores the pointer without taking ownership, so the system must be replaced here, or set to
// null, before it is destroyed.
void qvPrtSystem::MakeCurrent(qvPrtSystem* system) { g_current = system; }
qvPrtSystem* qvPrtSystem::Current() { return g_current; }

// Answers the hook's number, counted from 1, for an emitter's spawnHook field: the hook stored at
// index 0 gets number 1. A null hook or a full table gives 0, the value that means no hook.
int32_t qvPrtSystem::AddSpawnHook(qvPrtSpawnHook hook, void* context) {
    if (!hook || spawnHookCount >= kPrtHookCapacity) {
        return 0;
    }
    spawnHooks[static_cast<size_t>(spawnHookCount)] = {hook, context};
    return ++spawnHookCount;
}

// This table has a count of its own, so number 1 here and number 1 among the spawn hooks are
// unrelated.
int32_t qvPrtSystem::AddCustomHook(qvPrtCustomHook hook, void* context) {
    if (!hook || customHookCount >= kPrtHookCapacity) {
        return 0;
    }
    customHooks[static_cast<size_t>(customHookCount)] = {hook, context};
    return ++customHookCount;
}

// Needed after a change of scale, angles or translation, because the matrix does not follow them
// by itself. The authored copy stays as it was.
void qvPrtSystem::RebuildEmitter(qvPrtEmitter& emitter) {
    if (!RebuildAllowed()) {
        return;
    }
    qvMathMatrix m;
    qvPrtComposePlacement(emitter.scale, emitter.angles, emitter.translation, m);
    FromMath(m, emitter.placement);
}

// Writes placement and its inverse from the same inputs, so that the pair always matches after a
// rebuild.
void qvPrtSystem::RebuildAffector(qvPrtAffector& affector) {
    if (!RebuildAllowed()) {
        return;
    }
    qvMathMatrix m;
    qvPrtComposePlacement(affector.scale, affector.angles, affector.translation, m);
    FromMath(m, affector.placement);
    // The exact inverse: inverse translation, rotations by the negated angles Z, Y, X, inverse scale.
    qvMathMatrix inverse;
    qvMathMatrix step;
    // The move comes off first because placement adds it last. With scale 2, no rotation and a
    // translation of 10, 3 goes to 16; the way back gives 16 - 10 = 6 and then 6 / 2 = 3.
    qvMathMatrixSetTranslation(inverse, {-affector.translation[0], -affector.translation[1], -affector.translation[2]});
    qvMathMatrixSetRotationZ(step, -affector.angles[2]);
    qvMathMatrixMultiply(inverse, inverse, step);
    qvMathMatrixSetRotationY(step, -affector.angles[1]);
    qvMathMatrixMultiply(inverse, inverse, step);
    qvMathMatrixSetRotationX(step, -affector.angles[0]);
    qvMathMatrixMultiply(inverse, inverse, step);
    // Each scale has to be non-zero, as its reciprocal is used here.
    qvMathMatrixSetScale(step, {1.0f / affector.scale[0], 1.0f / affector.scale[1], 1.0f / affector.scale[2]});
    qvMathMatrixMultiply(inverse, inverse, step);
    FromMath(inverse, affector.inverse);
}

// Reads the pool index from the group's list and answers the record itself, not a copy. The
// position is not tested, so it must lie below the group's count for that list; the index found
// there was proved by Check. The three accessors below work the same way.
qvPrtEmitter& qvPrtSystem::GroupEmitter(const qvPrtGroup& group, int32_t i) const {
    return emitters[List(group.emitterList)[i]];
}
qvPrtAffector& qvPrtSystem::GroupAffector(const qvPrtGroup& group, int32_t i) const {
    return affectors[List(group.affectorList)[i]];
}
qvPrtAttachment& qvPrtSystem::GroupAttachment(const qvPrtGroup& group, int32_t i) const {
    return attachments[List(group.attachmentList)[i]];
}
qvPrtRenderer& qvPrtSystem::GroupRenderer(const qvPrtGroup& group, int32_t i) const {
    return renderers[List(group.rendererList)[i]];
}
