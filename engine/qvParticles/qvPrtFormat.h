/*
 * Fixes the byte layout of a particle image so that its records can be used in place, through
 * pointers into the loaded bytes. The system header leads by byte offset to pools of particles,
 * groups, emitters, affectors, attachments and renderers, and groups and attachments lead on
 * through lists of indices into those pools. Stored settings and run-time state share the same
 * records, so installing an image rewrites the image itself. Padding members hold the gaps between
 * used fields, and the asserts after each record stop the build when its size or a checked offset
 * moves.
 */
#pragma once
// The records of a particle image (.PRT) as stored, little-endian. An image is kept as loaded: offsets
// stay byte offsets from the image's first byte and lists stay 32-bit indices into the pools; the
// run-time fields of four bytes hold indices into the installed system's own tables, never addresses.
//
// Layout: a 16-byte root header (".PRT" at 0x0C), the particle chunk header at 0x10 (".PRT", version 4,
// minor, next chunk counted from 0x10), the system header at 0x20, the pools and lists anywhere, then
// the material chunk ("MAT." 1.0) of 16-byte entries (8 unread bytes, the name's hashcode).

#include <cstddef>
#include <cstdint>

// The root header and the particle chunk header take 16 bytes each, which puts the system header
// at 32. With its 0x74 bytes added, CheckHeaders refuses an image shorter than 0x94 bytes.
constexpr uint32_t kPrtSystemOffset = 0x20;
constexpr uint32_t kPrtChunkHeaderSize = 16;
constexpr uint16_t kPrtVersion = 4;
constexpr uint16_t kPrtMaterialVersion = 1;
// Curves begin at 0x1B0 in an affector, so six of 16 bytes end at 0x210, followed by four bytes of
// padding and the count at 0x214. A larger limit would let CheckRecords read past the curve array.
constexpr int32_t kPrtMaxCurves = 6;       // the entries that fit before the curve count
constexpr int32_t kPrtCurveSamples = 16;
constexpr int32_t kPrtWorkingSlots = 2048; // slots of a group one update takes part in

// A followed-record field: none, timed, else a particle's slot + kPrtFollowFirstParticle.
constexpr int32_t kPrtFollowNone = 0;
constexpr int32_t kPrtFollowTimed = 1;
// The shift by two keeps slot 0 apart from the two special values: slot 0 is stored as 2 and slot
// 5 as 7. CheckRecords accepts only 0 and 1, so a particle reference cannot come from a file.
constexpr int32_t kPrtFollowFirstParticle = 2;

// Neither mark is zero, so a zeroed slot byte counts as neither free nor in use until Install or
// Restart writes the free mark.
enum : uint8_t { kPrtSlotFree = 1, kPrtSlotInUse = 2 };
// Restart writes the dead phase together with the free slot mark, while Install sets the slot mark
// and leaves the phase as stored.
enum : uint8_t { kPrtPhaseAlive = 2, kPrtPhaseDying = 3, kPrtPhaseDead = 4, kPrtPhaseNewborn = 5 };
// Separate bits of a group's flags. Restart clears the stopped bit and keeps the other, and
// IsAlive consults both when no group has live particles.
enum : uint8_t { kPrtGroupKeepDead = 0x02, kPrtGroupStopped = 0x04 };
enum : uint8_t { kPrtEffectForce = 0x01, kPrtEffectVortex = 0x08, kPrtEffectDrag = 0x20, kPrtEffectCurves = 0x40 };
// The byte-output bit decides how wide CheckRecords takes a curve's output to be, one byte with it
// and four without, and so how far into the particle record the output may start.
enum : uint32_t {
    kPrtCurveByAge = 0x01,
    kPrtCurveByDistance = 0x02,
    kPrtCurveByFlatDistance = 0x04,
    kPrtCurveBySize = 0x08,
    kPrtCurveByteOutput = 0x40
};
enum : uint8_t { kPrtSortYoungFirst = 0x01, kPrtSortOldFirst = 0x02, kPrtBudgetOn = 0x10 };
// Each flag is a single bit of the renderer's 16-bit texFlags. The bits up to 0x0800 are all
// taken, so a new flag has to start at 0x1000.
enum : uint16_t {
    kPrtTexOwnCoords = 0x0001,
    kPrtTexMirrorU = 0x0002,
    kPrtTexMirrorV = 0x0004,
    kPrtTexReverseSpin = 0x0008,
    kPrtTexRandomFrame = 0x0010,
    kPrtTexRotate = 0x0020,
    kPrtTexFlipBook = 0x0040,
    kPrtTexLoop = 0x0080,
    kPrtTexScaleU = 0x0100,
    kPrtTexScaleV = 0x0200,
    kPrtTexRandomAngle = 0x0400,
    kPrtTexAlignVelocity = 0x0800
};

// Chunks form a chain through relative offsets: a next of 0x200 in the header at 0x10 places the
// following chunk at 0x210.
struct qvPrtChunkHeader {
    // Four characters without a terminator, so it must be compared by length and not as a C
    // string.
    char tag[4];
    uint16_t version;
    uint16_t minor;
    int32_t next;  // counted from this header
    uint32_t unused;
};
static_assert(sizeof(qvPrtChunkHeader) == 16);

// Until a renderer is bound, its material field is an index into the table of these entries, and
// BindMaterials looks up the key found there.
struct qvPrtMaterialEntry {
    uint8_t unused[8];
    uint64_t key;
};
static_assert(sizeof(qvPrtMaterialEntry) == 16);

// Attach turns the pool offsets into pointers once, so changing an offset afterwards does not move
// the pools of an attached system. Where a pool has two counts, CheckPools refuses the image
// unless they are equal.
struct qvPrtHeader {
    uint8_t state;  // 0 not installed, 2 installed
    uint8_t pad0[3];
    uint8_t colour[4];
    // Install overwrites this multiplier and the next two with 1, so values stored in a file do
    // not survive installation.
    float emissionMultiplier;
    float speedMultiplier;
    float sizeMultiplier;
    float defaultStep;
    uint32_t pad1;
    // An offset that must be less than the image size. Zero passes the checks, but then
    // BindMaterials returns without binding anything.
    uint32_t auxiliary;
    uint32_t pad2;
    // The particle, motion and position pools are all sized by particleCount, so a change to that
    // count has to keep room in all three.
    uint32_t particles;
    int32_t particleCount;
    uint32_t pad3;
    uint32_t motions;
    uint32_t positions;
    uint32_t groups;
    int32_t groupCount;         // Update, Draw, Restart
    int32_t groupInstallCount;  // installation, binding, liveness
    uint32_t emitters;
    int32_t emitterCount;
    int32_t emitterInstallCount;
    uint32_t affectors;
    int32_t affectorCount;
    int32_t affectorInstallCount;
    uint32_t attachments;
    uint32_t pad4;
    int32_t attachmentCount;
    uint32_t renderers;
    int32_t rendererCount;
    int32_t rendererInstallCount;
};
static_assert(sizeof(qvPrtHeader) == 0x74);
static_assert(offsetof(qvPrtHeader, colour) == 0x04 && offsetof(qvPrtHeader, defaultStep) == 0x14);
static_assert(offsetof(qvPrtHeader, auxiliary) == 0x1C && offsetof(qvPrtHeader, particles) == 0x24);
static_assert(offsetof(qvPrtHeader, particleCount) == 0x28 && offsetof(qvPrtHeader, motions) == 0x30);
static_assert(offsetof(qvPrtHeader, groups) == 0x38 && offsetof(qvPrtHeader, groupInstallCount) == 0x40);
static_assert(offsetof(qvPrtHeader, emitters) == 0x44 && offsetof(qvPrtHeader, emitterInstallCount) == 0x4C);
static_assert(offsetof(qvPrtHeader, affectors) == 0x50 && offsetof(qvPrtHeader, affectorInstallCount) == 0x58);
static_assert(offsetof(qvPrtHeader, attachments) == 0x5C && offsetof(qvPrtHeader, attachmentCount) == 0x64);
static_assert(offsetof(qvPrtHeader, renderers) == 0x68 && offsetof(qvPrtHeader, rendererInstallCount) == 0x70);

// Affector curves name their output as a byte offset into this record, so moving a field would
// send the curves of existing images to a different one.
struct qvPrtParticle {
    uint8_t slot;
    uint8_t pad0[2];
    uint8_t phase;
    // Install writes the record's own position in the pool here, whatever the file held.
    int32_t index;
    uint8_t sizeFactor;
    uint8_t drawn;
    uint8_t column;
    uint8_t row;
    uint8_t colour[4];
    uint8_t tint[4];
    float mass;
    float inverseMass;
    float age;
    float lifetime;
    float size;
    float secondarySize;
    float drag;
    float timeFactor;
    uint32_t pad1;
    uint32_t link;
    uint32_t randomBits;
};
static_assert(sizeof(qvPrtParticle) == 64);
static_assert(offsetof(qvPrtParticle, phase) == 0x03 && offsetof(qvPrtParticle, sizeFactor) == 0x08);
static_assert(offsetof(qvPrtParticle, colour) == 0x0C && offsetof(qvPrtParticle, mass) == 0x14);
static_assert(offsetof(qvPrtParticle, age) == 0x1C && offsetof(qvPrtParticle, secondarySize) == 0x28);
static_assert(offsetof(qvPrtParticle, timeFactor) == 0x30 && offsetof(qvPrtParticle, randomBits) == 0x3C);

struct qvPrtVector {
    float x, y, z, w;
};
static_assert(sizeof(qvPrtVector) == 16);

// Sixteen floats by rows, translation in row 3.
struct qvPrtMatrix {
    // FromMath copies a whole math matrix over this array in one go, so the order of rows and
    // columns has to stay the same as in that type.
    float m[4][4];
};
static_assert(sizeof(qvPrtMatrix) == 64);

struct qvPrtMotion {
    qvPrtVector force;
    qvPrtVector velocity;
};
static_assert(sizeof(qvPrtMotion) == 32);

struct qvPrtPosition {
    qvPrtVector p;
};
static_assert(sizeof(qvPrtPosition) == 16);

// The four lists hold 32-bit indices, so a record can be named by more than one group. CheckGroups
// proves each index against its pool, which lets the group accessors follow the lists without
// testing again.
struct qvPrtGroup {
    uint8_t present;
    uint8_t pad0;
    uint8_t enabled;
    uint8_t pad1;
    uint8_t linkKind;
    uint8_t pad2;
    int16_t recycleCursor;
    uint8_t flags;
    uint8_t integrate;
    uint8_t pad3[6];
    int32_t capacity;
    // Restart refills this to the full capacity at the same time as it sets the live count to
    // zero, so the two have to be changed together.
    int32_t freeCredit;
    // CheckGroups accepts -1 up to the last slot of the particle pool. With -1, Restart leaves the
    // recycle cursor alone.
    int32_t firstParticle;  // slot index, -1 for none
    int32_t emitterCount;
    int32_t emitterInstallCount;
    uint32_t emitterList;
    uint32_t pad4;
    int32_t affectorCount;
    uint32_t affectorList;
    uint32_t pad5;
    int32_t attachmentCount;
    uint32_t attachmentList;
    int32_t rendererCount;
    int32_t rendererInstallCount;
    uint32_t rendererList;
    float timeFactor;
    float frameStep;
    uint32_t pad6;
    float radius;
    // A value above zero in a single group is enough for IsAlive to report the whole system alive.
    int32_t liveCount;
    float gravity[3];
    uint32_t pad7;
    uint32_t processing;  // run time: emitter index + 1, 0 for none
    uint32_t linkStructure;
    uint32_t pad8[2];
    // A non-zero seed starts the group's emitters from that same value at installation; zero makes
    // each take a fresh number from qvCRand.
    uint32_t seed;
    float centre[3];
};
static_assert(sizeof(qvPrtGroup) == 144);
static_assert(offsetof(qvPrtGroup, linkKind) == 0x04 && offsetof(qvPrtGroup, recycleCursor) == 0x06);
static_assert(offsetof(qvPrtGroup, flags) == 0x08 && offsetof(qvPrtGroup, capacity) == 0x10);
static_assert(offsetof(qvPrtGroup, firstParticle) == 0x18 && offsetof(qvPrtGroup, emitterList) == 0x24);
static_assert(offsetof(qvPrtGroup, affectorCount) == 0x2C && offsetof(qvPrtGroup, affectorList) == 0x30);
static_assert(offsetof(qvPrtGroup, attachmentCount) == 0x38 && offsetof(qvPrtGroup, rendererList) == 0x48);
static_assert(offsetof(qvPrtGroup, timeFactor) == 0x4C && offsetof(qvPrtGroup, radius) == 0x58);
static_assert(offsetof(qvPrtGroup, gravity) == 0x60 && offsetof(qvPrtGroup, processing) == 0x70);
static_assert(offsetof(qvPrtGroup, seed) == 0x80 && offsetof(qvPrtGroup, centre) == 0x84);

// Base and spread blocks of an emitter's particle properties (at 0x194 and 0x1D8).
struct qvPrtProperties {
    // Both blocks use this one layout, so a property lies equally far into each: size is 0x24
    // bytes in, which gives 0x1B8 for the base and 0x1FC for the spread.
    uint8_t pad0[8];
    uint8_t sizeFactor;
    uint8_t pad1[3];
    uint8_t colour[4];
    uint8_t tint[4];
    float mass;
    uint8_t pad2[12];
    float size;
    float secondarySize;
    float drag;
    uint8_t pad3[16];
};
static_assert(sizeof(qvPrtProperties) == 0x40);

// Scale, angles and translation are the inputs of placement, and changing them has no effect on
// the matrix until RebuildEmitter composes it again.
struct qvPrtEmitter {
    uint8_t present;
    uint8_t pad0;
    uint8_t enabled;
    uint8_t pad1;
    uint8_t oneShot;
    uint8_t orientation;
    uint8_t speedDistribution;
    uint8_t spreadDistribution;
    int32_t followed;
    uint8_t intervalDistribution;
    uint8_t lifetimeDistribution;
    uint8_t shape;
    uint8_t modes;  // high nibble shape mode, low nibble direction mode
    float scale[4];
    float angles[3];
    uint32_t pad2;
    float translation[4];
    qvPrtMatrix placement;
    // A copy of placement taken when the emitter's group is installed; RebuildEmitter changes
    // placement and leaves this one alone.
    qvPrtMatrix authored;
    uint8_t pad2b[0x40];
    float sizeFactor;
    uint8_t pad3[0x3C];
    float clock;
    float interval;
    float perEmission;
    float countFactor;
    float speed[2];
    float spread[2];
    int32_t grid[2];
    float gridExtent[2];
    float rate;
    float rateSpread;
    float startDelay;
    float timer;
    float lifetime[2];
    uint8_t pad4[0x0C];
    qvPrtProperties base;
    uint32_t pad4b;
    qvPrtProperties spreads;
    uint32_t spawnHook;  // run time: hook number in the system's table, 0 for none
    // The emitter's own generator state. Installation fills it from the group's seed or qvCRand,
    // and Restart replaces it with the seed it is given.
    uint32_t random;
    uint8_t pad5[8];
    // Install and Restart reload this from startDelay, which itself stays unchanged so that the
    // delay can be repeated.
    float delayCountdown;
    uint8_t pad6[4];
};
static_assert(sizeof(qvPrtEmitter) == 560);
static_assert(offsetof(qvPrtEmitter, followed) == 0x08 && offsetof(qvPrtEmitter, shape) == 0x0E);
static_assert(offsetof(qvPrtEmitter, scale) == 0x10 && offsetof(qvPrtEmitter, angles) == 0x20);
static_assert(offsetof(qvPrtEmitter, translation) == 0x30 && offsetof(qvPrtEmitter, placement) == 0x40);
static_assert(offsetof(qvPrtEmitter, authored) == 0x80 && offsetof(qvPrtEmitter, sizeFactor) == 0x100);
static_assert(offsetof(qvPrtEmitter, clock) == 0x140 && offsetof(qvPrtEmitter, perEmission) == 0x148);
static_assert(offsetof(qvPrtEmitter, speed) == 0x150 && offsetof(qvPrtEmitter, grid) == 0x160);
static_assert(offsetof(qvPrtEmitter, rate) == 0x170 && offsetof(qvPrtEmitter, lifetime) == 0x180);
static_assert(offsetof(qvPrtEmitter, base) == 0x194 && offsetof(qvPrtEmitter, spreads) == 0x1D8);
static_assert(offsetof(qvPrtEmitter, base) + offsetof(qvPrtProperties, sizeFactor) == 0x19C);
static_assert(offsetof(qvPrtEmitter, base) + offsetof(qvPrtProperties, size) == 0x1B8);
static_assert(offsetof(qvPrtEmitter, spreads) + offsetof(qvPrtProperties, drag) == 0x204);
static_assert(offsetof(qvPrtEmitter, spawnHook) == 0x218 && offsetof(qvPrtEmitter, random) == 0x21C);
static_assert(offsetof(qvPrtEmitter, delayCountdown) == 0x228);

// The output must leave room for the value inside the 64-byte particle record: a four-byte output
// may start at 60 at the latest, a one-byte output at 63.
struct qvPrtCurve {
    uint32_t flags;
    float divisor;
    uint32_t output;   // byte offset inside the particle record
    uint32_t samples;  // offset of 16 floats
};
static_assert(sizeof(qvPrtCurve) == 16);

struct qvPrtAffector {
    uint8_t present;
    uint8_t pad0;
    uint8_t enabled;
    uint8_t pad1[13];
    float scale[4];
    float angles[3];
    uint32_t pad2;
    float translation[4];
    qvPrtMatrix placement;
    // Undoes placement. RebuildAffector writes both matrices from the same scale, angles and
    // translation, and code that sets one alone would leave them disagreeing.
    qvPrtMatrix inverse;
    qvPrtMatrix authored;
    uint8_t pad3[0x40];
    float dragStrength;
    uint8_t pad4[12];
    float wind[3];
    uint32_t pad5;
    float vortexAxis[4];
    float force[3];
    uint8_t pad6[0x34];
    qvPrtCurve curves[kPrtMaxCurves];
    uint8_t pad7[4];
    int32_t curveCount;
    int32_t followed;
    float timer;
    uint32_t customHook;  // run time: hook number in the system's table, 0 for none
    uint8_t rawPositions;
    uint8_t affectorSpace;
    uint8_t effects;
    uint8_t hookFlags;
    uint8_t pad8[8];
};
static_assert(sizeof(qvPrtAffector) == 560);
static_assert(offsetof(qvPrtAffector, placement) == 0x40 && offsetof(qvPrtAffector, inverse) == 0x80);
static_assert(offsetof(qvPrtAffector, authored) == 0xC0 && offsetof(qvPrtAffector, dragStrength) == 0x140);
static_assert(offsetof(qvPrtAffector, wind) == 0x150 && offsetof(qvPrtAffector, vortexAxis) == 0x160);
static_assert(offsetof(qvPrtAffector, force) == 0x170 && offsetof(qvPrtAffector, curves) == 0x1B0);
static_assert(offsetof(qvPrtAffector, curveCount) == 0x214 && offsetof(qvPrtAffector, followed) == 0x218);
static_assert(offsetof(qvPrtAffector, customHook) == 0x220 && offsetof(qvPrtAffector, rawPositions) == 0x224);
static_assert(offsetof(qvPrtAffector, hookFlags) == 0x227);

// The list holds indices into the pool that kind selects, so changing kind without replacing the
// list would make the same numbers name other records.
struct qvPrtAttachment {
    uint8_t present;
    uint8_t pad0;
    uint8_t enabled;
    uint8_t pad1[5];
    uint8_t kind;  // 1 emitters, 2 affectors
    uint8_t trigger;
    uint8_t countdown;
    uint8_t period;
    float duration;
    int32_t listCount;
    uint32_t list;
    uint8_t pad2[8];
};
static_assert(sizeof(qvPrtAttachment) == 32);
static_assert(offsetof(qvPrtAttachment, kind) == 0x08 && offsetof(qvPrtAttachment, duration) == 0x0C);
static_assert(offsetof(qvPrtAttachment, list) == 0x14);

// Material changes its meaning when bound becomes 1, from an entry index counted from 0 to a set
// handle counted from 1. The two fields have to be written together.
struct qvPrtRenderer {
    uint8_t present;
    uint8_t pad0;
    uint8_t enabled;
    uint8_t pad1[7];
    uint8_t bound;
    uint8_t flags;
    uint8_t pad2;
    uint8_t budget;
    uint8_t type;
    uint8_t alphaThreshold;
    uint8_t pad3[0x30];
    int32_t material;  // entry index in the file; the material set's handle once bound
    uint8_t pad4[0x30];
    float widthFactor;
    uint16_t texFlags;
    int16_t frames;
    int16_t columns;
    int16_t rows;
    float texScale[2];
    float angle;
    float spin;
    int32_t frameRate;
    uint8_t palette[9][4];
    float paletteWeight;
    uint8_t corners[4];
    // Installation replaces the stored matrix with the identity, and the sprite batch uses this
    // field as the transform of the renderer's quads.
    qvPrtMatrix placement;
    uint32_t pad5;
    float reset;
    uint8_t pad6[8];
};
static_assert(sizeof(qvPrtRenderer) == 272);
static_assert(offsetof(qvPrtRenderer, bound) == 0x0A && offsetof(qvPrtRenderer, budget) == 0x0D);
static_assert(offsetof(qvPrtRenderer, alphaThreshold) == 0x0F && offsetof(qvPrtRenderer, material) == 0x40);
static_assert(offsetof(qvPrtRenderer, widthFactor) == 0x74 && offsetof(qvPrtRenderer, texFlags) == 0x78);
static_assert(offsetof(qvPrtRenderer, rows) == 0x7E && offsetof(qvPrtRenderer, texScale) == 0x80);
static_assert(offsetof(qvPrtRenderer, frameRate) == 0x90 && offsetof(qvPrtRenderer, palette) == 0x94);
static_assert(offsetof(qvPrtRenderer, paletteWeight) == 0xB8 && offsetof(qvPrtRenderer, corners) == 0xBC);
static_assert(offsetof(qvPrtRenderer, placement) == 0xC0 && offsetof(qvPrtRenderer, reset) == 0x104);
