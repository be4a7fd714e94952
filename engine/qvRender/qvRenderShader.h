#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Shaders by key: the 88-byte permutation descriptor whose hashcode is a shader's key, the records that
// hold a shader's blob and its device shader (made at its first bind), and the hash table from keys to
// records. A blob is GLSL source (gfx/GfxDevice.h tells what the backend puts before it).

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderHash.h"

// Descriptor bytes (each a one-byte key; the family's hashcode at 80..87, low word first).
enum qvRenderShaderDescByte : uint32_t {
    kDescVertexShaderVersion = 0,
    kDescPixelShaderVersion = 1,
    kDescTextures = 4,
    kDescTextureMatrix = 5,
    kDescUvMatrixMask = 6,
    kDescLightMaps = 7,
    kDescFxMaps = 8,
    kDescGlossMap = 9,
    kDescOffsetMap = 10,
    kDescTangentSpace = 11,
    kDescReflection = 12,
    kDescAmbient = 13,
    kDescEmissive = 14,
    kDescSpecular = 15,
    kDescBump = 16,
    kDescSpriteRotation = 17,
    kDescDepthSprite = 18,
    kDescDiffuse = 19,
    kDescUV = 20,
    kDescSkinning = 21,
    kDescPrelight = 22,
    kDescNormal = 23,
    kDescTangent = 24,
    kDescBinormal = 25,
    kDescProjectedSpotLights = 32,
    kDescFog = 37,
    kDescUserType1 = 40,  // .. kDescUserType1 + 7
    kDescStage = 48,      // 1 vertex shader, 0 pixel shader
    kDescShadowmapFiltering4x = 50,
    kDescFadeAlpha = 51,
    kDescLightType0 = 52,  // .. 55
    kDescFamily = 80,
};
constexpr uint32_t kRenderShaderDescSize = 88;
constexpr int32_t kRenderUserTypes = 8;
constexpr int32_t kRenderLightTypes = 4;

// The named keys: the name, the descriptor byte, and whether the drawing code fills it at draw time.
struct qvRenderShaderKeyName {
    const char* name;
    uint8_t byte;
    bool dynamic;
};
extern const qvRenderShaderKeyName kRenderShaderKeyNames[];
extern const int32_t kRenderShaderKeyNameCount;

class qvRenderShaderDesc {
public:
    qvRenderShaderDesc() { Reset(); }
    // All bytes 0, the stage byte 1.
    void Reset();
    // The key: the CRC form of the 88 bytes, whatever the name-hash switch says.
    hashcode Hash() const;
    void SetFamily(uint32_t low, uint32_t high);
    void SetFamily(hashcode family);
    hashcode Family() const;
    bool HasFamily(uint32_t low, uint32_t high) const;

    uint8_t bytes[kRenderShaderDescSize];
};

constexpr uint32_t KeyLow(hashcode key) { return static_cast<uint32_t>(key); }
constexpr uint32_t KeyHigh(hashcode key) { return static_cast<uint32_t>(key >> 32); }
constexpr hashcode MakeKey(uint32_t low, uint32_t high) { return static_cast<hashcode>(high) << 32 | low; }

// A state block, made current when a shader that names it binds; what it holds is the drawing code's.
struct qvRenderShaderStateBlock {
    uint32_t layout = 0;  // the standard layout it was prepared for
    uint32_t words[23] = {};
};
static_assert(sizeof(qvRenderShaderStateBlock) == 96);

// Up to eight pairs of words, compared as a whole.
struct qvRenderBindingSet {
    uint32_t pairs[8][2] = {};
    uint32_t count = 0;
    uint32_t spare[3] = {};
    bool Equals(const qvRenderBindingSet& other) const;
};
static_assert(sizeof(qvRenderBindingSet) == 80);

class qvRenderConstantMapSet;

class qvRenderShaderRecord {
public:
    virtual ~qvRenderShaderRecord() = default;
    virtual void Prepare() {}
    // Makes the state block current, makes the device shader from the blob when missing and binds it
    // through the state cache (a refused shader leaves none bound). False when nothing was bound.
    virtual bool Bind() = 0;
    virtual bool IsValid() const { return true; }
    // Gives the device shader back; the blob stays for the next Bind.
    virtual void Release();
    virtual bool SetBlob(const char* source, uint32_t size);
    // True at once with a device shader; false without a blob; else whether one was made.
    bool Create();
    bool AdoptDeviceShader(GfxShader shader);
    virtual bool IsVertex() const = 0;

    qvRenderShaderStateBlock* stateBlock = nullptr;
    qvRenderConstantMapSet* constantMaps = nullptr;  // the register layout, when the family has one
    const char* blob = nullptr;
    uint32_t blobSize = 0;
    uint32_t keyA = 0;  // key low word
    uint32_t keyB = 0;  // key high word
    uint32_t flags1 = 0;
    uint32_t flags2 = 0;
    GfxShader device;

protected:
    bool BindAs(bool vertex);
};

class qvRenderVertexShaderRecord : public qvRenderShaderRecord {
public:
    bool Bind() override { return BindAs(true); }
    bool IsVertex() const override { return true; }
};

class qvRenderPixelShaderRecord : public qvRenderShaderRecord {
public:
    bool Bind() override { return BindAs(false); }
    bool IsVertex() const override { return false; }
};

// Keys to record handles: N bucket entries and M overflow entries of 16 bytes (key low, key high, record
// handle, next overflow index + 1), all from the arena. bucket = key mod N.
class qvRenderShaderHash {
public:
    struct Entry {
        uint32_t keyA;
        uint32_t keyB;
        uint32_t record;  // record handle, 0 for an empty bucket
        uint32_t next;    // overflow index + 1, 0 at the end of the chain
    };
    static_assert(sizeof(Entry) == 16);

    static uint64_t Size(uint32_t buckets, uint32_t overflow) { return (static_cast<uint64_t>(buckets) + overflow) * 16; }
    bool Init(qvRenderArena& arena, uint32_t buckets, uint32_t overflow);
    // False (logged) when the chain needs an overflow entry and all M are taken: nothing is written.
    bool Insert(hashcode key, uint32_t record);
    uint32_t Find(hashcode key) const;  // the first entry's record, 0 when absent
    void Clear();
    void Term();
    uint32_t OverflowUsed() const { return overflowUsed; }

private:
    Entry* EntryAt(uint32_t bucket) { return &table[bucket]; }
    Entry* table = nullptr;  // N buckets, then M overflow entries
    uint32_t bucketCount = 0;
    uint32_t overflowCapacity = 0;
    uint32_t overflowUsed = 0;
};
