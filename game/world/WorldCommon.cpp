/*
 * Installs the resources a bank shares across the world and indexes its table of bounds by 64-bit
 * key. Install walks the bank once per entry type, loads each entry into a fixed array and
 * registers most kinds with the resource or instance lists; Uninstall undoes this from the arrays
 * and their counts. The bounds table is checked, converted to records and grouped into hash
 * buckets, so that a lookup scans one bucket only. Uninstall must come before another Install,
 * because Install begins by zeroing the counts without unloading anything.
 */
#include "world/WorldCommon.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/GSBankFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"

namespace {

// The entry types Install asks the bank for, always together with the object's own kind.
constexpr int32_t kTextureType = 3;
constexpr int32_t kAnimationType = 15;
constexpr int32_t kModelType = 2;
constexpr int32_t kGeometryType = 1;
constexpr int32_t kObjectBankType = 0;
// An object bank holding the first key has every object of the second key take its first material flag.
constexpr uint64_t kFixupMarkerKey = 0x83078865CACA336Dull;
constexpr uint64_t kFixupTargetKey = 0x183157B81C6CFF57ull;

// Assembles a little-endian word byte by byte, so the data needs no alignment and the host's byte
// order does not matter: 01 02 00 00 gives 513.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float ReadFloat(const uint8_t* p) {
    const uint32_t bits = Read32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// Folds the key's halves, then 16-bit halves, then bytes, down to 0 to 63, so kBoundsBuckets must
// not be below 64. Key 0x0000000100010203 gives s = 0x10204, t = 0x205, then 0x207, which is
// bucket 7.
uint32_t BoundsBucket(uint64_t key) {
    const uint32_t s = static_cast<uint32_t>(key) + static_cast<uint32_t>(key >> 32);
    const uint32_t t = (s & 0xFFFFu) + (s >> 16);
    return (t + (t >> 8)) & 63u;
}

void BoundsIndex::Clear() {
    records.clear();
    records.shrink_to_fit();
    std::memset(start, 0, sizeof start);
    std::memset(count, 0, sizeof count);
    // The cache points into records, so it may not outlive them.
    cache = nullptr;
}

// Replaces the index with the table in data; the records are copied out, so data is not needed
// afterwards. The header is the tag, the record count at byte 4 and the version at byte 8. On any
// failure records stays empty, so FindBounds answers null for every key, even if some buckets were
// already counted.
bool BoundsIndex::Index(const uint8_t* data, uint32_t size) {
    Clear();
    // The four bytes compared are the three letters and the terminating zero.
    if (data == nullptr || size < kBoundsHeaderSize || std::memcmp(data, "PST", 4) != 0) {
        QV_LOG_ERR(g_gameLibrary, "WorldCommon::IndexBounds: not a \"PST\" table (%u bytes)", size);
        return false;
    }
    const uint32_t n = Read32(data + 4);
    const uint32_t version = Read32(data + 8);
    if (version != kBoundsVersion) {
        QV_LOG_ERR(g_gameLibrary, "WorldCommon::IndexBounds: version %u, kBoundsVersion=%u wanted", version,
                   kBoundsVersion);
        return false;
    }
    // Dividing the space that is left, and not multiplying n, keeps a huge count from wrapping
    // round and passing the check. Bytes after the last record are accepted.
    if (n > (size - kBoundsHeaderSize) / kBoundsRecordSize) {
        QV_LOG_ERR(g_gameLibrary, "WorldCommon::IndexBounds: %u records do not fit %u bytes", n, size);
        return false;
    }
    std::vector<BoundsRecord> table(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = data + kBoundsHeaderSize + i * kBoundsRecordSize;
        BoundsRecord& b = table[i];
        // A record holds the key with its low word first, the value at byte 8 and four floats from
        // byte 16; bytes 12 to 15 are not read.
        b.key = static_cast<uint64_t>(Read32(r)) | static_cast<uint64_t>(Read32(r + 4)) << 32;
        b.value = Read32(r + 8);
        for (int k = 0; k < 4; ++k) {
            b.bounds[k] = ReadFloat(r + 16 + 4 * k);
        }
        char field[32];
        std::snprintf(field, sizeof field, "record %u bounds", i);
        if (!qvSysStoredFloatsOk(g_gameLibrary, "WorldCommon::IndexBounds", field, b.bounds, 4)) {
            return false;  // the visibility tests would answer nothing sensible for it
        }
        // The length over the first and third values only: 3 and 4 give 5.
        b.extent = std::sqrt(b.bounds[0] * b.bounds[0] + b.bounds[2] * b.bounds[2]);
        ++count[BoundsBucket(b.key)];
    }
    // A counting sort: the running sum turns bucket counts into first positions, so counts 2, 0, 3
    // give starts 0, 2, 2.
    int32_t running = 0;
    for (int32_t k = 0; k < kBoundsBuckets; ++k) {
        start[k] = running;
        running += count[k];
    }
    records.resize(n);
    // The write positions advance in a copy, because the lookups need start unchanged. Records of
    // one bucket keep their table order, so a key stored twice is answered with its first record.
    int32_t fill[kBoundsBuckets];
    std::memcpy(fill, start, sizeof fill);
    for (const BoundsRecord& b : table) {
        records[static_cast<size_t>(fill[BoundsBucket(b.key)]++)] = b;
    }
    cache = records.empty() ? nullptr : &records[0];
    return true;
}

// Tries the last hit before scanning the key's bucket. A miss leaves the cache as it was, and the
// returned pointer holds only until the next Clear or Index.
const BoundsRecord* BoundsIndex::FindBounds(uint64_t key) {
    if (records.empty()) {
        return nullptr;
    }
    if (cache != nullptr && cache->key == key) {
        return cache;
    }
    const uint32_t bucket = BoundsBucket(key);
    for (int32_t i = start[bucket]; i < start[bucket] + count[bucket]; ++i) {
        if (records[static_cast<size_t>(i)].key == key) {
            cache = &records[static_cast<size_t>(i)];
            return cache;
        }
    }
    return nullptr;
}

// Forgets the entries without unloading them; releasing is left to Uninstall.
void WorldCommon::Clear() {
    textureCount = 0;
    animationCount = 0;
    modelCount = 0;
    objectBankCount = 0;
    geometryCount = 0;
    bounds.Clear();
}

void WorldCommon::Install(GSBankFile* bank) {
    Clear();
    if (bank == nullptr) {
        return;
    }
    uint32_t size = 0;
    for (const uint8_t* d = bank->FindFirst(kind, kTextureType, &size); d != nullptr && textureCount < kWorldCommonTextures;
         d = bank->FindNext(kind, kTextureType, &size)) {
        // The index is taken before the load is tried, so a failed entry keeps its place and is
        // merely not registered. The other kinds work the same way, and entries beyond an array's
        // limit are ignored.
        qvRenderTexture& t = textures[textureCount++];
        if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) {
            resources.AddTexture(&t);
        }
    }
    for (const uint8_t* d = bank->FindFirst(kind, kAnimationType, &size);
         d != nullptr && animationCount < kWorldCommonAnimations; d = bank->FindNext(kind, kAnimationType, &size)) {
        qvRenderTexAnim& a = animations[animationCount++];
        if (a.Load(const_cast<uint8_t*>(d), size)) {
            resources.AddAnimation(&a);
        }
    }
    for (const uint8_t* d = bank->FindFirst(kind, kModelType, &size); d != nullptr && modelCount < kWorldCommonModels;
         d = bank->FindNext(kind, kModelType, &size)) {
        qvRenderMaterialBank& m = models[modelCount++];
        if (qvRenderResource::Load2DM(m, const_cast<uint8_t*>(d), size)) {
            resources.AddModel(&m);
        }
    }
    for (const uint8_t* d = bank->FindFirst(kind, kGeometryType, &size);
         d != nullptr && geometryCount < kWorldCommonGeometry; d = bank->FindNext(kind, kGeometryType, &size)) {
        // Geometry is registered in neither list, so Uninstall only unloads it.
        qvRenderResource::LoadGeometry(geometry[geometryCount++], const_cast<uint8_t*>(d), size);
    }
    for (const uint8_t* d = bank->FindFirst(kind, kObjectBankType, &size);
         d != nullptr && objectBankCount < kWorldCommonObjectBanks; d = bank->FindNext(kind, kObjectBankType, &size)) {
        qvRenderObjectBank& o = objectBanks[objectBankCount++];
        if (qvRenderResource::LoadObjects(o, const_cast<uint8_t*>(d), size)) {
            instances.AddModel(&o);
            // The material fix-up needs the render library's material flags: the marker is only
            // detected until they exist.
            if (o.objects != nullptr && o.FindEntry(o.objects, kFixupMarkerKey) != nullptr &&
                o.FindEntry(o.objects, kFixupTargetKey) != nullptr) {
                qvDebugLog(g_gameLibrary, "WorldCommon::Install: object bank %d asks for the material fix-up",
                           objectBankCount - 1);
            }
        }
    }
    // Only the first bounds table counts. If it is absent or rejected, the index stays empty and
    // the other resources remain installed.
    const uint8_t* table = bank->FindFirst(kind, kWorldCommonBoundsType, &size);
    if (table != nullptr) {
        bounds.Index(table, size);
    }
}

void WorldCommon::Uninstall() {
    bounds.Clear();
    // The counts set by Install drive these loops, and each group goes from its last entry to its
    // first. Entries are taken off their list before they are unloaded, so the list does not keep
    // an unloaded one.
    for (int32_t i = objectBankCount - 1; i >= 0; --i) {
        instances.RemoveModel(&objectBanks[i]);
        qvRenderResource::UnloadObjects(objectBanks[i]);
    }
    for (int32_t i = geometryCount - 1; i >= 0; --i) {
        qvRenderResource::UnloadAndMark(geometry[i]);
    }
    for (int32_t i = modelCount - 1; i >= 0; --i) {
        resources.RemoveModel(&models[i]);
        models[i].Unload();
    }
    for (int32_t i = textureCount - 1; i >= 0; --i) {
        resources.RemoveTexture(&textures[i]);
        textures[i].Unload();
    }
    for (int32_t i = animationCount - 1; i >= 0; --i) {
        resources.RemoveAnimation(&animations[i]);
        animations[i] = qvRenderTexAnim{};
    }
    textureCount = animationCount = modelCount = objectBankCount = geometryCount = 0;
}
