#include "challenge/IGEFile.h"

#include <cstring>
#include <vector>

#include "flash/FlashControls.h"
#include "flash/GM_GME.h"
#include "frame/GGameLibrary.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CheckPT.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kIdKind = 0x676D7468;     // "gmth"
constexpr int32_t kIdType = 0x676D706D;     // "gmpm"
constexpr int32_t kKindUnset = -1;
constexpr int32_t kKindTimeAttack = 0;
constexpr int32_t kTypeSolo = 0xC0C0;
constexpr uint32_t kControlDataMax = 256;   // the largest control value (a text is 64 bytes)
constexpr uint32_t kPropertyDataMax = 256;  // the largest object property (a matrix is 64 bytes)

IGECheckpointPreview g_preview = nullptr;
void* g_previewContext = nullptr;
int32_t g_previewCount = 0;  // checkpoints handed over by the image being read
SCBank* g_bank = nullptr;       // the published challenge bank objects are made from
MngActor* g_target = nullptr;   // where they are listed
bool g_previewOnly = false;     // objects are read past even with a bank
std::vector<IGEObject> g_created;  // the objects the last read made

// ---- writing: every put is checked against the end of the buffer ----

class ImageWriter {
public:
    ImageWriter(uint8_t* buffer, uint32_t capacity) : data(buffer), capacity(capacity) {}
    bool Room(uint32_t n) {
        if (failed || capacity - position < n) {
            failed = true;
            return false;
        }
        return true;
    }
    void Bytes(const void* bytes, uint32_t n) {
        if (Room(n)) {
            memcpy(data + position, bytes, n);
            position += n;
        }
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 4);
    }
    void U16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 2);
    }
    void PatchLittle(uint32_t at, uint32_t v) {
        if (!failed) {
            const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            memcpy(data + at, b, 4);
        }
    }
    void PatchBig(uint32_t at, uint32_t v) {
        if (!failed) {
            const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            memcpy(data + at, b, 4);
        }
    }

    uint8_t* data;
    uint32_t capacity;
    uint32_t position = 0;
    bool failed = false;
};

// A control's value as the control serialises it; false when it does not fit the record.
bool ControlData(FlashControl& control, uint8_t (&out)[kControlDataMax], uint32_t& size) {
    qvStore store;
    store.begin_write(0);
    control.WriteData(store);
    if (store.has_error() || store.size < 2 || static_cast<uint32_t>(store.size - 2) > kControlDataMax) {
        return false;
    }
    size = static_cast<uint32_t>(store.size - 2);
    memcpy(out, store.data + 2, size);
    return true;
}

void WriteDescription(ImageWriter& out, FlashForm& description) {
    out.U32(static_cast<uint32_t>(description.count));
    for (FlashControl* control = description.first; control && !out.failed; control = control->next) {
        uint8_t bytes[kControlDataMax];
        uint32_t size = 0;
        if (!ControlData(*control, bytes, size)) {
            QV_LOG_ERR(g_gameLibrary, "IGEFile: the value of control %08X does not fit a record", control->id);
            out.failed = true;
            return;
        }
        out.U32(static_cast<uint32_t>(control->id));
        out.U16(static_cast<uint16_t>(control->word1));
        out.U16(static_cast<uint16_t>(size));
        out.U32(0);  // the control's flag byte, widened
        out.Bytes(bytes, size);
    }
}

void WriteProperties(ImageWriter& out, Entity& entity) {
    const int32_t count = entity.QueryProperty(0, kSCPropertyCount, nullptr);
    out.U32(static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count && !out.failed; ++i) {
        const int32_t tag = entity.QueryProperty(i, kSCPropertyValueType, nullptr);
        const int32_t size = entity.QueryProperty(i, kSCPropertySize, nullptr);
        if (size < 0 || static_cast<uint32_t>(size) > kPropertyDataMax) {
            QV_LOG_ERR(g_gameLibrary, "IGEFile: property %d of an object claims %d bytes", i, size);
            out.failed = true;
            return;
        }
        out.U32(static_cast<uint32_t>(entity.QueryProperty(i, 12, nullptr)));
        if (tag != 0) {
            out.U16(static_cast<uint16_t>(tag));
            out.U16(static_cast<uint16_t>(size));
        }
        uint8_t bytes[kPropertyDataMax] = {};
        entity.QueryProperty(i, kSCPropertyGet, bytes);
        out.Bytes(bytes, static_cast<uint32_t>(size));
    }
}

// ---- reading: every take is checked against the bytes left ----

class ImageReader {
public:
    ImageReader(const uint8_t* image, uint32_t length) : data(image), length(length) {}
    bool Take(uint32_t n, const uint8_t** at = nullptr) {
        if (failed || length - position < n) {
            failed = true;
            return false;
        }
        if (at) {
            *at = data + position;
        }
        position += n;
        return true;
    }
    uint32_t U32() {
        const uint8_t* b = nullptr;
        return Take(4, &b) ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3] : 0;
    }
    uint16_t U16() {
        const uint8_t* b = nullptr;
        return Take(2, &b) ? static_cast<uint16_t>(b[0] << 8 | b[1]) : 0;
    }

    const uint8_t* data;
    uint32_t length;
    uint32_t position = 0;
    bool failed = false;
};

int32_t BigInt(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

void ReadControlValue(FlashControl& control, const uint8_t* bytes, uint32_t size) {
    qvStore store;
    store.set_external_buffer(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    store.set_position(0);
    control.ReadData(store);
}

// The description block: false when the image ends inside it. A known control whose stored size differs
// from its own ends the block (the controls after it keep their defaults).
bool ReadDescription(ImageReader& in, FlashForm& description, int32_t& version) {
    const uint32_t count = in.U32();
    for (uint32_t n = 0; n < count && !in.failed; ++n) {
        const int32_t id = static_cast<int32_t>(in.U32());
        FlashControl* control = FindControl(description, id);
        if (!control) {
            if (version >= kIGEVersionUnframed) {
                in.Take(4);
                continue;
            }
            in.U16();
            const uint16_t size = in.U16();
            if (version >= kIGEVersionFlagWord) {
                in.U32();
            }
            in.Take(size);
            continue;
        }
        const uint32_t own = static_cast<uint32_t>(control->GetDataSize());
        const bool tagged = control->word1 != 0 && version != 0;
        uint32_t size = own;
        if (version >= kIGEVersionFlagWord || tagged) {
            in.U16();
            size = in.U16();
            if (version >= kIGEVersionFlagWord) {
                in.U32();
            }
            if (size != own) {
                return !in.failed;
            }
        }
        const uint8_t* bytes = nullptr;
        if (own > kControlDataMax || !in.Take(size, &bytes)) {
            in.failed = true;
            return false;
        }
        if (control->word1 != 0) {
            ReadControlValue(*control, bytes, size);
        } else if (version < kIGEVersionFlagWord && size == 4) {
            version = BigInt(bytes);  // the version control: it only tells how the rest is framed
        }
    }
    return !in.failed;
}

// The properties the objects of an image are read into when none is created for them: the world matrix
// (id 0) and, for a checkpoint, its index (id 1).
int32_t FindScratchProperty(const IGEEntityInfo& object, uint32_t id) {
    return id == 0 ? 0 : (id == 1 && object.type == kIGETypeCheckpoint ? 1 : -1);
}

uint32_t ScratchPropertySize(int32_t index) { return index == 0 ? kSCMatrixPropertySize : 4; }

void SetScratchProperty(IGEEntityInfo& object, int32_t index, const uint8_t* bytes) {
    if (index != 0) {
        object.checkpointIndex = BigInt(bytes);
        return;
    }
    for (int32_t r = 0; r < 4; ++r) {
        float* row = &object.matrix.row[r].x;
        for (int32_t c = 0; c < 4; ++c) {
            const uint32_t bits = static_cast<uint32_t>(BigInt(bytes + 16 * r + 4 * c));
            memcpy(&row[c], &bits, 4);
        }
    }
    object.hasMatrix = true;
}

// A property block: each property found (`find` gives its index, -1 for none) whose stored size is its
// own (`own`) is handed to `set`; the others are read past.
template <class Find, class Own, class Set>
bool ReadPropertyBlock(ImageReader& in, int32_t version, Find find, Own own, Set set) {
    const uint32_t count = in.U32();
    for (uint32_t n = 0; n < count && !in.failed; ++n) {
        const uint32_t id = in.U32();
        const int32_t index = find(id);
        if (index < 0) {
            if (version >= kIGEVersionUnframed) {
                in.Take(4);
            } else {
                in.U16();
                in.Take(in.U16());
            }
            continue;
        }
        const uint32_t ownSize = own(index);
        uint32_t size = ownSize;
        if (version >= 1 && version < kIGEVersionUnframed) {
            in.U16();
            size = in.U16();
        }
        const uint8_t* bytes = nullptr;
        if (!in.Take(size, &bytes)) {
            return false;
        }
        if (size == ownSize) {  // a property of another size is passed over
            set(index, bytes);
        }
    }
    return !in.failed;
}

bool ReadProperties(ImageReader& in, IGEEntityInfo& object, int32_t version) {
    const uint32_t start = in.position;
    ImageReader first = in;
    object.firstIsMatrix = first.U32() > 0 && first.U32() == 0 && !first.failed;
    const bool read = ReadPropertyBlock(
        in, version, [&](uint32_t id) { return FindScratchProperty(object, id); }, ScratchPropertySize,
        [&](int32_t index, const uint8_t* bytes) { SetScratchProperty(object, index, bytes); });
    object.properties = in.data + start;
    object.propertiesSize = in.position - start;
    object.version = version;
    return read;
}

// The property block of an object read into the object created for it: each stored property goes to the
// object's property of that id when their sizes agree.
void ApplyProperties(Entity& entity, const IGEEntityInfo& object) {
    ImageReader in(object.properties, object.propertiesSize);
    const int32_t count = entity.QueryProperty(0, kSCPropertyCount, nullptr);
    auto own = [&](int32_t index) {
        return static_cast<uint32_t>(entity.QueryProperty(index, kSCPropertySize, nullptr));
    };
    ReadPropertyBlock(
        in, object.version,
        [&](uint32_t id) {
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t size = own(i);
                if (static_cast<uint32_t>(entity.QueryProperty(i, kSCPropertyKind, nullptr)) == id && size > 0 &&
                    size <= kPropertyDataMax) {
                    return i;
                }
            }
            return -1;
        },
        own,
        [&](int32_t index, const uint8_t* bytes) {
            uint8_t value[kPropertyDataMax];
            memcpy(value, bytes, own(index));
            entity.QueryProperty(index, kSCPropertySet, value);
        });
}

// The object of an image made from the challenge bank's template: a checkpoint's template by its kind and
// the width class of the road under it, any other's by its type. It joins the target manager marked as
// belonging to the challenge, takes its properties and its matrix; a start or a finish stands on the
// road. Without a template nothing is made.
void CreateFromBank(void*, const IGEEntityInfo& object) {
    Entity* templ = nullptr;
    GMERoadRecord road;
    bool onRoad = false;
    if (object.type == kIGETypeCheckpoint) {
        bool wide = false;
        const CRoadProfile* profile = nullptr;
        if (object.firstIsMatrix && GM_GME::FindRoadPosition(object.matrix.row[3], &road, &profile, nullptr, false)) {
            onRoad = true;
            wide = profile && profile->GetLanesTowardsStart() + profile->GetLanesTowardsEnd() > 2;
        }
        templ = g_bank->FindCheckpoint(static_cast<int32_t>(object.checkpointKind), wide);
    } else {
        templ = g_bank->FindFirstOfType(object.type);
    }
    if (!templ) {
        return;
    }
    Entity* created = MngActor::CreateObject(templ, g_target, nullptr);
    if (!created) {
        return;
    }
    g_created.push_back(IGEObject{created, object.checkpointKind, true});
    // The matrix property sets the object's own matrix only: the object goes back to its template's
    // place, so that the move below carries its parts (a checkpoint's gate) with it.
    const qvMathMatrix made = created->matrix;
    const uint8_t madeLocal = created->matrixIsLocal;
    ApplyProperties(*created, object);
    if (!object.hasMatrix) {
        return;
    }
    created->matrix = made;
    created->matrixIsLocal = madeLocal;
    qvMathMatrix matrix = object.matrix;
    const bool startOrFinish =
        object.checkpointKind == kIGECheckpointStart || object.checkpointKind == kIGECheckpointFinish;
    if (object.type == kIGETypeCheckpoint && startOrFinish && onRoad) {
        matrix.row[3] = road.frame.row[3];
    }
    created->SetMatrixAndPhysics(matrix, true);
}

void DestroyCreated() {
    for (IGEObject& object : g_created) {
        MngActor::DestroyObject(object.entity, g_target);
    }
    g_created.clear();
}

// Hands a checkpoint read past to the registered preview, with its place on the nearest road.
void PreviewCheckpoint(void*, const IGEEntityInfo& object) {
    if (!g_preview || object.type != kIGETypeCheckpoint) {
        return;
    }
    qvMathVec position = object.matrix.row[3];
    float width = 0.0f;
    GMERoadRecord record;
    const CRoadProfile* profile = nullptr;
    if (object.hasMatrix && GM_GME::FindRoadPosition(position, &record, &profile, nullptr, false)) {
        position = record.frame.row[3];
        width = profile ? profile->GetWidth() : 0.0f;
    }
    g_preview(g_previewContext, g_previewCount++, position, width);
}

// The entity chunk from its header on.
bool ReadEntities(ImageReader& in, int32_t version, IGEEntityVisitor visitor, void* context) {
    if (!in.Take(kIGEChunkHeaderSize)) {
        return false;
    }
    const uint32_t count = in.U32();
    for (uint32_t n = 0; n < count && !in.failed; ++n) {
        IGEEntityInfo object;
        object.rank = n;
        object.type = in.U32();
        if (object.type == kIGETypeCheckpoint) {
            object.checkpointKind = in.U32();
        }
        if (!ReadProperties(in, object, version)) {
            return false;
        }
        if (visitor) {
            visitor(context, object);
        }
    }
    return !in.failed;
}

// Reads the description chunk (when the image has one) and leaves the reader at the entity chunk, which
// the first chunk's size locates. False when the image is damaged.
bool ReadHeader(ImageReader& in, FlashForm* description, int32_t& version) {
    const uint32_t tag = in.U32();
    const uint8_t* sizeBytes = nullptr;
    in.Take(4, &sizeBytes);
    if (in.failed) {
        return false;
    }
    version = 0;
    if (tag != kIGETagCurrent && tag != kIGETagOld) {
        return true;  // no description: the entities follow the first 8 bytes
    }
    const uint32_t chunkSize = uint32_t(sizeBytes[0]) | uint32_t(sizeBytes[1]) << 8 | uint32_t(sizeBytes[2]) << 16 |
                               uint32_t(sizeBytes[3]) << 24;
    if (tag == kIGETagCurrent) {
        version = static_cast<int32_t>(in.U32());
    }
    if (chunkSize < in.position || chunkSize > in.length) {
        in.failed = true;
        return false;
    }
    if (description) {
        FlashForm block = *description;
        if (!ReadDescription(in, block, version)) {
            return false;
        }
    }
    in.position = chunkSize;
    return true;
}

uint32_t LittleU32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

uint32_t IGESizeBound(uint32_t objectCount, bool stored) {
    return kIGESizeBase + kIGESizePerObject * objectCount + (stored ? kIGEStoredHeaderSize : 0);
}

bool IGEFile::WriteMission(uint8_t* buffer, uint32_t& size, FlashForm& description, const IGEObject* objects,
                           uint32_t objectCount) {
    ImageWriter out(buffer, buffer ? size : 0);
    size = 0;
    out.U32(kIGETagCurrent);
    out.U32(0);  // the chunk's size, once known
    out.U32(kIGEVersion);
    WriteDescription(out, description);
    out.PatchLittle(4, out.position);

    const uint32_t entities = out.position;
    out.U32(kIGETagEntities);
    out.U32(0);
    out.U32(0);  // the count, once known
    uint32_t written = 0;
    for (uint32_t i = 0; i < objectCount && !out.failed; ++i) {
        const IGEObject& object = objects[i];
        if (!object.inChallenge || !object.entity) {
            continue;
        }
        ++written;
        const uint32_t type = object.entity->GetTypeCode();
        out.U32(type);
        if (type == kIGETypeCheckpoint) {
            out.U32(object.checkpointKind);
        }
        WriteProperties(out, *object.entity);
    }
    out.PatchBig(entities + 8, written);
    out.PatchLittle(entities + 4, out.position - entities);
    if (out.failed) {
        QV_LOG_ERR(g_gameLibrary, "IGEFile: the mission does not fit its %u-byte buffer", out.capacity);
        return false;
    }
    size = out.position;
    return true;
}

bool IGEFile::ParseMission(FlashForm& description, void (*resetDescription)(void*), void* resetContext,
                           const uint8_t* image, uint32_t length, bool headerOnly, bool allSolo) {
    if (!image) {
        return false;
    }
    if (resetDescription) {
        resetDescription(resetContext);
    }
    ImageReader in(image, length);
    int32_t version = 0;
    bool read = ReadHeader(in, &description, version);
    if (read) {
        FlashControl* kind = FindControl(description, kIdKind);
        FlashControl* type = FindControl(description, kIdType);
        if (kind && kind->GetValue() == kKindUnset) {
            kind->SetValue(kKindTimeAttack, false);
            if (type) {
                type->SetValue(kTypeSolo, false);
            }
        } else if (allSolo && type) {
            type->SetValue(kTypeSolo, false);
        }
        g_previewCount = 0;
        g_created.clear();
        const bool create = g_bank && g_target && !g_previewOnly;
        read = headerOnly || ReadEntities(in, version, create ? CreateFromBank : PreviewCheckpoint, nullptr);
    }
    if (!read) {
        QV_LOG_ERR(g_gameLibrary, "IGEFile: the mission image of %u bytes is damaged at byte %u", length, in.position);
        DestroyCreated();
        if (resetDescription) {
            resetDescription(resetContext);
        }
        return false;
    }
    return true;
}

bool IGEFile::VisitEntities(const uint8_t* image, uint32_t length, IGEEntityVisitor visitor, void* context) {
    if (!image) {
        return false;
    }
    ImageReader in(image, length);
    int32_t version = 0;
    return ReadHeader(in, nullptr, version) && ReadEntities(in, version, visitor, context);
}

void IGEFile::SetChallengeBank(SCBank* bank, MngActor* target) {
    g_bank = bank;
    g_target = target;
}

void IGEFile::SetPreviewOnly(bool preview) { g_previewOnly = preview; }

const std::vector<IGEObject>& IGEFile::GetCreatedObjects() { return g_created; }

void IGEFile::ForgetCreatedObjects() { g_created.clear(); }

void IGEFile::SetCheckpointPreview(IGECheckpointPreview preview, void* context) {
    g_preview = preview;
    g_previewContext = context;
}

void IGEFile::SealStoredFile(uint8_t* file, uint32_t imageLength) {
    const uint32_t b = qvStoreCRC32(file + 8, static_cast<int>(imageLength));
    const uint8_t bBytes[4] = {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
    memcpy(file + 4, bBytes, 4);
    const uint32_t a = qvStoreCRC32(file + 4, static_cast<int>(imageLength + 4));
    const uint8_t aBytes[4] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24)};
    memcpy(file, aBytes, 4);
}

bool IGEFile::VerifyStoredFile(const uint8_t* file, uint32_t length) {
    if (!file || length < kIGEStoredHeaderSize || length > 0x7FFFFFFFu) {
        return false;
    }
    const int image = static_cast<int>(length - kIGEStoredHeaderSize);
    return qvStoreCRC32(file + 8, image) == LittleU32(file + 4) && qvStoreCRC32(file + 4, image + 4) == LittleU32(file);
}
