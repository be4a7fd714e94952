// Vertex formats: kinds, sizes, device adaptation and data conversion; element arrays, their hash and
// the declaration cache.

#include <cmath>
#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Works out how vertex components are stored and how the device is told about them. A kind picks a
// size and a declaration type from one table: sizes give the stream offsets and the data size,
// while types are checked against the device's capabilities, and a kind it cannot read may be
// replaced and its data converted. For drawing, a format becomes an array of 8-byte elements that
// is hashed, looked up in a fixed cache and, when absent, translated and created on the device.
// Geometries share cache entries by pointer, so releasing the device declarations leaves the
// entries in place.
struct KindInfo {
    uint8_t type;   // declaration type, kDeclNone for none
    uint8_t bytes;  // of one element
};
// Indexed by kind, so the order matters. The byte count serves as stream stride and as the step
// through the data, so it has to fit the type. Kinds 7, 8 and 16 have no type and size 0, and take
// no room in the data.
constexpr KindInfo kKinds[kRenderComponentKinds] = {
    {kDeclFloat3, 12},    {kDeclFloat16_4, 8}, {kDeclColour, 4},   {kDeclColour, 4},    {kDeclColour, 4},
    {kDeclColour, 4},     {kDeclFloat3, 12},   {kDeclNone, 0},     {kDeclNone, 0},      {kDeclDec3N, 4},
    {kDeclUShort4N, 8},   {kDeclFloat16_4, 8}, {kDeclFloat2, 8},   {kDeclShort2, 4},    {kDeclFloat16_2, 4},
    {kDeclFloat1, 4},     {kDeclNone, 0},      {kDeclUByte4, 4},   {kDeclFloat1, 4},    {kDeclFloat2, 8},
    {kDeclFloat3, 12},    {kDeclFloat3, 12},   {kDeclDec3N, 4},    {kDeclFloat16_4, 8}, {kDeclShort4N, 8},
    {kDeclShort4N, 8},
};
constexpr int32_t kAdaptSearchKinds = 17;  // the kinds a declaration type is looked up among

// Usage of the data slots (1..9).
constexpr uint8_t kSlotUsage[kRenderDataSlots] = {kGfxUsagePosition, kGfxUsageNormal,   kGfxUsageColour,
                                                  kGfxUsageColour,   kGfxUsageTexCoord, kGfxUsageTangent,
                                                  kGfxUsageBinormal, kGfxUsageBlendIndices, kGfxUsageBlendWeight};

constexpr uint32_t kHashSeed = 0x12F3E481u;
constexpr uint32_t kHashPolynomial = 0x09823B6Eu;
constexpr int32_t kDec3NMin = -512;
constexpr float kDec3NScale = 1.0f / 511.0f;
constexpr float kShort4NScale = 32767.0f;
constexpr int16_t kShort4NOne = 32767;

// Whether a slot takes a kind (positions, normals and binormals, tangents, texture coordinates, blend
// weights); the colour and blend-index slots have fixed types.
bool SlotAccepts(int32_t slot, uint8_t kind) {
    // Slots count from 0 here: 0 position, 1 and 6 normal and binormal, 4 texture coordinate, 5
    // tangent, 8 blend weight. Each kind accepted has a type in kKinds, which SlotType relies on.
    switch (slot) {
    case 0: return kind == 0 || kind == 1;
    case 1:
    case 6: return kind == 6 || kind == 9 || kind == 10 || kind == 11 || kind == 24;
    case 5: return kind == 6 || kind == 9 || kind == 11 || (kind >= 21 && kind <= 25);
    case 4: return kind >= 12 && kind <= 14;
    case 8: return kind >= 18 && kind <= 20;
    default: return false;
    }
}

// Colour and blend-index slots ignore the kind. Elsewhere a kind the slot does not take falls back
// to kDeclFloat1, and the acceptance test also keeps the table index in range.
uint8_t SlotType(int32_t slot, uint8_t kind) {
    if (slot == 2 || slot == 3) {
        return kDeclColour;
    }
    if (slot == 7) {
        return kDeclUByte4;
    }
    return SlotAccepts(slot, kind) ? kKinds[kind].type : static_cast<uint8_t>(kDeclFloat1);
}

// Both replacements are stored as kDeclFloat3, which qvRenderDeclTypeSupported accepts without
// asking the caps, so a substitute needs no second check.
uint8_t Substitute(uint8_t kind) {
    switch (kind) {
    case kRenderKindDec3N:
    case kRenderKindShort4N: return kRenderKindFloat3;
    case kRenderKindTangentDec3N:
    case kRenderKindTangentShort4N: return kRenderKindTangentFloat3;
    default: return kDeclNone;
    }
}

// kDeclShort2N, kDeclUShort2N, kDeclUDec3, kDeclUnused and kDeclNone have no case and clear ok;
// the kGfxDeclFloat1 returned with them is only a filler, so ok has to be tested.
GfxDeclType DeviceType(uint8_t type, bool* ok) {
    *ok = true;
    switch (type) {
    case kDeclFloat1: return kGfxDeclFloat1;
    case kDeclFloat2: return kGfxDeclFloat2;
    case kDeclFloat3: return kGfxDeclFloat3;
    case kDeclFloat4: return kGfxDeclFloat4;
    case kDeclColour: return kGfxDeclColour;
    case kDeclUByte4: return kGfxDeclUByte4;
    case kDeclShort2: return kGfxDeclShort2;
    case kDeclShort4: return kGfxDeclShort4;
    case kDeclUByte4N: return kGfxDeclUByte4N;
    case kDeclShort4N: return kGfxDeclShort4N;
    case kDeclUShort4N: return kGfxDeclUShort4N;
    case kDeclDec3N: return kGfxDeclDec3N;
    case kDeclFloat16_2: return kGfxDeclFloat16_2;
    case kDeclFloat16_4: return kGfxDeclFloat16_4;
    default: *ok = false; return kGfxDeclFloat1;
    }
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteFloat(uint8_t* p, float value) { std::memcpy(p, &value, sizeof value); }

void WriteI16(uint8_t* p, int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
}

// Geometries keep pointers to these entries, so an entry is never moved or removed alone; the
// count only grows until the whole cache is cleared.
qvRenderDeclEntry g_cache[kRenderDeclarationCacheSize];
int32_t g_cacheCount = 0;

}  // namespace

int32_t qvRenderGeometryFormat::ElementCount() const {
    int32_t n = 0;
    for (const qvRenderVertexSlot& slot : slots) {
        n += slot.count;
    }
    return n;
}

uint32_t qvRenderComponentSize(uint8_t kind) { return kind < kRenderComponentKinds ? kKinds[kind].bytes : 0; }

uint8_t qvRenderKindDeclType(uint8_t kind) {
    return kind < kRenderComponentKinds ? kKinds[kind].type : static_cast<uint8_t>(kDeclNone);
}

bool qvRenderDeclTypeSupported(uint8_t type) {
    // These types count as readable on every device; the rest need their bit in the caps, which is
    // numbered by the device type and not the stored one.
    if (type <= kDeclColour || type == kDeclShort2 || type == kDeclShort4) {
        return true;
    }
    bool ok = false;
    const GfxDeclType device = DeviceType(type, &ok);
    return ok && (qvRenderGetCaps().declTypes & (1u << device)) != 0;
}

bool qvRenderFormatSound(const qvRenderGeometryFormat& format) {
    if (format.slots[0].count == 0 || format.ElementCount() > kRenderMaxElements) {
        return false;
    }
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        const qvRenderVertexSlot& slot = format.slots[s];
        if (slot.count == 0) {
            continue;
        }
        const uint8_t kind = slot.kind;
        // SlotAccepts answers false for slots 2, 3 and 7, so their kinds are tested here.
        const bool fits = s == 2 || s == 3   ? kind >= 2 && kind <= 5
                          : s == 7           ? kind == 17
                                             : kind < kRenderComponentKinds && SlotAccepts(s, kind);
        if (!fits) {
            return false;
        }
    }
    return true;
}

uint32_t qvRenderVertexDataSize(const qvRenderGeometryFormat& format, uint32_t vertexCount) {
    uint32_t size = 0;
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        size += format.slots[s].count * qvRenderComponentSize(format.slots[s].kind) * vertexCount;
    }
    return size;
}

// Each element gets a block of its own: a kind 0 position and two kind 12 texture coordinates with
// 10 vertices give 0, 120 and 200. Entries beyond the last element are left as they were.
void qvRenderComputeStreamOffsets(uint32_t* offsets, const qvRenderGeometryFormat& format, uint32_t vertexCount) {
    uint32_t at = 0;
    int32_t element = 0;
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        const uint32_t bytes = qvRenderComponentSize(format.slots[s].kind) * vertexCount;
        for (int32_t i = 0; i < format.slots[s].count && element < kRenderMaxElements; ++i) {
            offsets[element++] = at;
            at += bytes;
        }
    }
}

int32_t qvRenderAdaptVertexFormat(qvRenderGeometryFormat& format) {
    int32_t result = 1;
    for (qvRenderVertexSlot& slot : format.slots) {
        if (slot.count == 0) {
            continue;
        }
        const uint8_t type = qvRenderKindDeclType(slot.kind);
        // Tested before the kDeclNone skip below: qvRenderKindDeclType also gives kDeclNone for a
        // kind out of range, and the slot would pass.
        if (slot.kind >= kRenderComponentKinds) {
            return 0;
        }
        if (type == kDeclNone || qvRenderDeclTypeSupported(type)) {
            continue;
        }
        const uint8_t substitute = Substitute(slot.kind);
        // Slots replaced before this point stay replaced, which is why Install adapts a copy of
        // its format.
        if (substitute == kDeclNone) {
            return 0;
        }
        slot.kind = substitute;
        result = 2;
    }
    return result;
}

// Each component is a signed 10-bit field, the first in the lowest bits. 0x1FF is 511 and gives 1;
// 0x201 is 513 - 1024 = -511 and gives -1. 0x200 would be -512, just past -1, so it is raised to
// -511.
float qvRenderDec3NComponent(uint32_t packed, int32_t component) {
    int32_t field = static_cast<int32_t>((packed >> (10 * component)) & 0x3FF);
    if (field & 0x200) {
        field -= 0x400;
    }
    if (field == kDec3NMin) {
        field = kDec3NMin + 1;
    }
    return static_cast<float>(field) * kDec3NScale;
}

bool qvRenderConvertVertexData(uint8_t* destination, const uint8_t* source, uint8_t count, uint8_t fromKind,
                               uint8_t toKind, uint32_t vertexCount) {
    const uint32_t elements = static_cast<uint32_t>(count) * vertexCount;
    if (fromKind == toKind) {
        std::memcpy(destination, source, elements * qvRenderComponentSize(fromKind));
        return true;
    }
    const bool fromDec3N = fromKind == kRenderKindDec3N || fromKind == kRenderKindTangentDec3N;
    const bool toFloat3 = (fromKind == kRenderKindDec3N && toKind == kRenderKindFloat3) ||
                          (fromKind == kRenderKindTangentDec3N && toKind == kRenderKindTangentFloat3);
    const bool toShort4N = (fromKind == kRenderKindDec3N && toKind == kRenderKindShort4N) ||
                           (fromKind == kRenderKindTangentDec3N && toKind == kRenderKindTangentShort4N);
    if (!fromDec3N || (!toFloat3 && !toShort4N)) {
        return false;
    }
    for (uint32_t e = 0; e < elements; ++e) {
        // Source elements are 4 bytes apart, float results 12 and short results 8: component 1 of
        // element 2 comes from the word at byte 8 and goes out as a float at byte 28.
        const uint32_t packed = ReadU32(source + 4 * e);
        for (int32_t c = 0; c < 3; ++c) {
            const float value = qvRenderDec3NComponent(packed, c);
            if (toFloat3) {
                WriteFloat(destination + 12 * e + 4 * c, value);
            } else {
                WriteI16(destination + 8 * e + 2 * c, static_cast<int16_t>(value * kShort4NScale + 0.5f));
            }
        }
        // Only three components are unpacked, so the fourth short is filled with 32767, which
        // reads as 1 when normalised.
        if (toShort4N) {
            WriteI16(destination + 8 * e + 6, kShort4NOne);
        }
    }
    return true;
}

int32_t qvRenderAdaptDeclaration(qvRenderDeclElement* elements) {
    int32_t result = 1;
    for (qvRenderDeclElement* e = elements; e->stream != kRenderDeclEndStream; ++e) {
        if (qvRenderDeclTypeSupported(e->type)) {
            continue;
        }
        uint8_t substitute = kDeclNone;
        // The first kind with this type stands for it. Among kinds 0 to 16 only kind 9 has a
        // substitute, so kDeclDec3N becomes kDeclFloat3 and any other unsupported type returns 0.
        for (uint8_t kind = 0; kind < kAdaptSearchKinds; ++kind) {
            if (kKinds[kind].type == e->type) {
                substitute = Substitute(kind);
                break;
            }
        }
        if (substitute == kDeclNone) {
            return 0;
        }
        e->type = kKinds[substitute].type;
        result = 2;
    }
    return result;
}

uint32_t qvRenderDeclarationHash(const uint8_t* bytes, uint32_t length) {
    uint32_t value = kHashSeed;
    for (uint32_t i = 0; i < length; ++i) {
        value ^= bytes[i];
        for (int32_t bit = 0; bit < 8; ++bit) {
            if (value & 1u) {
                value ^= kHashPolynomial;
            }
            value >>= 1;
        }
    }
    return value;
}

// The array needs room for 17 entries, up to 16 elements and the end. Streams are numbered in the
// slot order qvRenderComputeStreamOffsets uses, and offset stays 0 because the place in the buffer
// is given when the stream is bound.
int32_t qvRenderBuildElements(const qvRenderGeometryFormat& format, qvRenderDeclElement* elements) {
    int32_t n = 0;
    uint8_t colourIndex = 0;
    for (int32_t s = 0; s < kRenderDataSlots; ++s) {
        const qvRenderVertexSlot& slot = format.slots[s];
        for (uint8_t i = 0; i < slot.count && n < kRenderMaxElements; ++i) {
            qvRenderDeclElement& e = elements[n];
            e = qvRenderDeclElement{};
            e.stream = static_cast<uint16_t>(n);
            e.type = SlotType(s, slot.kind);
            e.usage = kSlotUsage[s];
            // Slots 2 and 3 have the same usage, so one counter runs through both: one colour in
            // each gives indices 0 and 1. Other usages have a single slot and count from 0 within
            // it.
            e.usageIndex = (s == 2 || s == 3) ? colourIndex++ : i;
            ++n;
        }
    }
    qvRenderDeclElement& end = elements[n];
    end = qvRenderDeclElement{};
    end.stream = kRenderDeclEndStream;
    end.type = kDeclUnused;
    return n;
}

bool qvRenderToDeviceElements(const qvRenderDeclElement* elements, int32_t count, GfxVertexElement* out) {
    for (int32_t i = 0; i < count; ++i) {
        bool ok = false;
        out[i].stream = static_cast<uint8_t>(elements[i].stream);
        out[i].offset = elements[i].offset;
        out[i].type = DeviceType(elements[i].type, &ok);
        out[i].usage = static_cast<GfxDeclUsage>(elements[i].usage);
        out[i].usageIndex = elements[i].usageIndex;
        if (!ok) {
            return false;
        }
    }
    return true;
}

void qvRenderBuildVertexDeclaration(qvRenderGeometry& geometry) {
    if (geometry.declaration || geometry.format.ElementCount() > kRenderMaxElements) {
        return;
    }
    qvRenderDeclElement elements[kRenderMaxElements + 1];
    const int32_t count = qvRenderBuildElements(geometry.format, elements);
    // The end element is hashed too. Elements have no padding and start from cleared fields, so
    // equal layouts give equal bytes.
    const uint32_t hash =
        qvRenderDeclarationHash(reinterpret_cast<const uint8_t*>(elements), sizeof(qvRenderDeclElement) * (count + 1));
    qvRenderDeclEntry* found = nullptr;
    for (int32_t i = 0; i < g_cacheCount && !found; ++i) {
        found = g_cache[i].hash == hash ? &g_cache[i] : nullptr;
    }
    // An entry whose declaration went with a lost device is made again.
    if (found && found->declaration.id != 0) {
        geometry.declaration = found;
        return;
    }
    if (!found && g_cacheCount >= kRenderDeclarationCacheSize) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderBuildVertexDeclaration: kRenderDeclarationCacheSize %d reached",
                   kRenderDeclarationCacheSize);
        return;
    }
    // Rebuilding in the old entry keeps its address, so geometries that already point to it get
    // the new declaration as well.
    qvRenderDeclEntry& entry = found ? *found : g_cache[g_cacheCount++];
    entry = qvRenderDeclEntry{};
    entry.hash = hash;
    const qvRenderGeometryFormat& f = geometry.format;
    entry.normals = f.slots[1].count;
    entry.colours = static_cast<uint8_t>(f.slots[2].count + f.slots[3].count);
    entry.texCoords = f.slots[4].count;
    entry.tangents = f.slots[5].count;
    entry.binormals = f.slots[6].count;
    GfxVertexElement device[kRenderMaxElements];
    GfxDevice* gfx = qvRenderGetRenderer().device;
    if (!gfx || count == 0 || !qvRenderToDeviceElements(elements, count, device) ||
        gfx->CreateVertexDeclaration(device, count, &entry.declaration) != kGfxOk) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderBuildVertexDeclaration: the device refuses a declaration of %d elements",
                    count);
        // The entry stays with its hash and a null declaration, so the next geometry of this
        // layout finds it and asks the device again.
        entry.declaration = GfxVertexDecl{};
    }
    geometry.declaration = &entry;
}

// Forgets the entries without releasing anything on the device, so qvRenderReleaseDeclarations has
// to come first while declarations are alive. Pointers that geometries still hold then lead to
// blank entries.
void qvRenderClearDeclarationCache() {
    for (qvRenderDeclEntry& entry : g_cache) {
        entry = qvRenderDeclEntry{};
    }
    g_cacheCount = 0;
    qvRenderResetInstalledGeometryCount();
}

void qvRenderReleaseDeclarations() {
    GfxDevice* device = qvRenderGetRenderer().device;
    for (int32_t i = 0; i < g_cacheCount; ++i) {
        if (g_cache[i].declaration.id != 0) {
            // A declaration that is currently set is unbound before its release. Without a device
            // the handle is only forgotten.
            if (qvRenderStateCache::VertexDeclaration().id == g_cache[i].declaration.id) {
                qvRenderStateCache::UnbindStreams();
            }
            if (device) {
                device->ReleaseVertexDeclaration(g_cache[i].declaration);
            }
            g_cache[i].declaration = GfxVertexDecl{};
        }
    }
}

int32_t qvRenderDeclarationCount() { return g_cacheCount; }
