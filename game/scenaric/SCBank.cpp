/*
 * Takes a bank of game objects from a file or a memory image to live instances, and takes it all
 * down again. A load only records the request. Step then moves the bank one state at a time: read
 * the image, parse its archive entries into tables, then resolve references and instantiate with
 * the owner. Finish runs the remaining steps at once. Object names, object headers and the header
 * string point straight into the image, so Unload releases the image only after everything built
 * on it. The object, path and sound tables each run parallel to a list of 64-bit keys, and lookups
 * by key pair the two by index.
 */
#include "scenaric/SCBank.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <strings.h>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioSource.h"
#include "qvFile/qvBank.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "physics/GServicePhysics.h"
#include "world/CSpot.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ZoneManager.h"

namespace {
constexpr uint32_t kHeaderKeyFrom = 20;  // a header entry longer than this carries the bank's key
constexpr uint32_t kHeaderStringsFrom = 32;  // a header entry longer than this carries a string table
constexpr size_t kKeyAlignment = 8;
constexpr size_t kNameAlignment = 4;
constexpr const char* kSCSpotOpenCinematic = "C_OPEN";
constexpr const char* kSCSpotClosedCinematic = "C_CLOSE";

}  // namespace

void SCBank::Load(const char* bankName, uint64_t key_, qvMemHeap* allocator_, uint64_t userKey_, MngActor* owner_,
                  bool inPlace) {
    // The longest name accepted is kSCBankNameSize - 1 characters, which leaves room for the
    // terminator, so the snprintf below never truncates.
    if (!bankName || strnlen(bankName, kSCBankNameSize) >= kSCBankNameSize) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: a bank name of %zu characters or more is refused", kSCBankNameSize);
        name[0] = 0;
        return;
    }
    // Must come before the fields are filled in, because Unload resets the name, keys, allocator,
    // owner and placement. A placement set beforehand therefore survives only when the bank was
    // empty.
    if (state != kSCBankEmpty) {
        Unload();
    }
    snprintf(name, sizeof name, "%s", bankName);
    key = key_;
    userKey = userKey_;
    // The id is the low 32 bits of the key: a key of 0x500000007 gives id 7. ParseHeader may
    // replace the key later but leaves the id as it is.
    id = static_cast<int32_t>(static_cast<uint32_t>(key_));
    allocator = allocator_;
    owner = owner_;
    objectsInPlace = inPlace;
    // Nothing has been read yet; Step or Finish does the work from here.
    state = kSCBankRequested;
}

// Loads from an image the caller owns and runs all stages before returning. The image must stay in
// place until Unload, since the objects keep pointers into it. The result is false when parsing
// failed, and the bank is then empty again.
bool SCBank::LoadFromMemory(const uint8_t* image_, uint32_t size, uint64_t key_, qvMemHeap* allocator_,
                            uint64_t userKey_, MngActor* owner_, bool inPlace) {
    if (state != kSCBankEmpty) {
        Unload();  // an empty bank keeps the placement given for this load
    }
    owner = owner_;
    objectsInPlace = inPlace;
    image = image_;
    imageSize = size;
    // Keeps Unload from freeing memory that belongs to the caller.
    imageBorrowed = true;
    key = key_;
    userKey = userKey_;
    id = static_cast<int32_t>(static_cast<uint32_t>(key_));
    allocator = allocator_;
    state = kSCBankRead;
    Finish();
    return state == kSCBankLoaded;
}

// Does one stage per call, so a requested bank needs three calls to become loaded and an image
// from memory two. In any other state the call does nothing.
void SCBank::Step() {
    switch (state) {
    case kSCBankRequested:
        ReadFile();
        break;
    case kSCBankRead:
        if (!Parse()) {
            // Unload drops the tables filled before the failure and leaves the bank empty, which
            // also ends the loop in Finish.
            Unload();
            return;
        }
        state = kSCBankParsed;
        break;
    case kSCBankParsed:
        // The order matters: key values are resolved against the installed models, and model
        // instances are created in the set those models provide. Instantiate comes last because it
        // makes its copies from the templates that Resolve has just completed.
        models.Install(archive, version, lastInstance);
        keyValues.Resolve(models, archive);
        Resolve();
        CreateModelInstances();
        for (const std::unique_ptr<SCSoundDesc>& desc : soundDescs) {
            if (desc) {
                desc->Resolve();
            }
        }
        Instantiate();
        state = kSCBankLoaded;
        break;
    default:
        break;
    }
}

void SCBank::Finish() {
    // Ends because each Step either advances the state or, on a failure, unloads to the empty
    // state.
    while (state == kSCBankRequested || state == kSCBankRead || state == kSCBankParsed) {
        Step();
    }
}

// The whole file into the bank's own image; a file that cannot be read leaves the bank empty.
void SCBank::ReadFile() {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (GetFileService().LoadFile(name, &buffer, &size, allocator, "Scenaric") && buffer != nullptr) {
        image = buffer;
        imageSize = size;
        imageBorrowed = false;
        state = kSCBankRead;
        return;
    }
    // Logged before Unload, which clears the name.
    QV_LOG_ERR(g_gameLibrary, "SCBank: the bank \"%s\" cannot be read", name);
    state = kSCBankNotRead;
    Unload();
}

// Walks the archive entries in their stored order. The header has to precede the object, model
// instance and key tables, because their layout depends on the version it sets. Entries of an
// unknown kind or type are passed over, while a truncated one fails the whole bank.
bool SCBank::Parse() {
    const int opened = archive.Open(image, imageSize, true);
    QV_GUARD_RET(g_gameLibrary, opened == QV_BANK_OK, false, "SCBank: not a bank (%d)", opened);
    const uint32_t entryCount = archive.GetEntryCount();
    for (uint32_t i = 0; i < entryCount; ++i) {
        qvBankEntry entry;
        entry.namesWanted = 0;
        if (archive.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK) {
            continue;
        }
        if (entry.kind == kSCBankEntryDataKind && entry.type == kSCBankEntryPhysicsData) {
            physicsData = entry.data;
            physicsDataSize = entry.size;
            // One record per bank: once an installation has succeeded, further entries of this
            // type install nothing.
            if (physicsRecord == nullptr) {
                physicsRecord = GetPhysicsService().InstallPhysicsData(entry.data, entry.size);
            }
            continue;
        }
        if (entry.kind == kSCBankEntryDataKind && entry.type == kSCBankEntryStaticPhysics) {
            // The data pointer is kept beside the record because the release call takes both. Only
            // a placement set before this stage reaches the static object.
            if (staticPhysics == nullptr) {
                staticPhysicsData = entry.data;
                staticPhysics = GetPhysicsService().InstallStaticObject(entry.data, entry.size,
                                                                         placed ? &placement : nullptr, placed);
            }
            continue;
        }
        if (entry.kind != kSCBankEntryKind) {
            continue;
        }
        // The reader is bounded by this entry, so a bad count or offset in one table cannot run on
        // into the next entry.
        SCBankReader reader(image, entry.data, entry.data + entry.size);
        bool parsed = true;
        if (entry.type == kSCBankEntryHeader) {
            parsed = ParseHeader(reader, entry.size);
        } else if (entry.type == kSCBankEntryObjects) {
            parsed = ParseObjectTable(reader);
        } else if (entry.type == kSCBankEntryExtraObjects) {
            parsed = ParseExtraObjectTables(reader);
        } else if (entry.type == kSCBankEntryModelInstances) {
            parsed = ParseModelInstanceTable(reader);
        } else if (entry.type == kSCBankEntryPaths) {
            parsed = ParsePathTable(reader);
        } else if (entry.type == kSCBankEntrySoundDescs) {
            parsed = ParseSoundDescTable(reader);
        } else if (entry.type == kSCBankEntryKeyTables) {
            parsed = models.ParseKeyTables(reader, version);
        }
        if (!parsed) {
            QV_LOG_ERR(g_gameLibrary, "SCBank: entry %u (type %d) is truncated", i, entry.type);
            return false;
        }
    }
    return true;
}

// A header block of another magic is skipped whole.
bool SCBank::ParseHeader(SCBankReader& reader, uint32_t entrySize) {
    uint32_t magic = 0;
    if (!reader.OpenBlock(&magic)) {
        return false;
    }
    if (magic != kSCBankHeaderMagic) {
        return true;
    }
    const uint8_t* versionBytes = reader.Take(4);
    if (!versionBytes || !reader.ReadU32(headerInteger) || !reader.ReadFloat(headerFloat)) {
        return false;
    }
    // The version is stored with its highest byte first, unlike the little-endian integers
    // elsewhere: bytes 0, 0, 0, 30 give version 30.
    version = static_cast<uint32_t>(versionBytes[0]) << 24 | static_cast<uint32_t>(versionBytes[1]) << 16 |
              static_cast<uint32_t>(versionBytes[2]) << 8 | versionBytes[3];
    // An object's Load is handed only the reader, so the version is also published here, before
    // the object tables are parsed.
    SCSetCurrentBankVersion(version);
    if (entrySize > kHeaderKeyFrom) {
        uint64_t headerKey = 0;
        if (!reader.AlignTo(kKeyAlignment) || !reader.ReadU64(headerKey)) {
            return false;
        }
        // The key stored in the bank takes precedence over the one given to the load call.
        key = headerKey;
    }
    // The entry's size tells which optional parts it has: 20 bytes hold neither, 24 hold a key but
    // no strings, and 40 hold both.
    return entrySize <= kHeaderStringsFrom || ParseStringTable(reader);
}

// A count, count offsets counted from the first offset, one more value, then the zero-terminated
// strings each padded to 4 bytes. Only string 0 is kept; a table of another magic is skipped whole.
bool SCBank::ParseStringTable(SCBankReader& reader) {
    uint32_t magic = 0;
    if (!reader.OpenBlock(&magic)) {
        return false;
    }
    if (magic != kSCBankStringTableMagic) {
        return reader.CloseBlock();
    }
    uint32_t count = 0;
    // Checks the count against the bytes left before an offset is read. Dividing the remainder,
    // not multiplying the count, avoids overflow: 10 bytes left allow at most 2 offsets.
    if (!reader.ReadU32(count) || count > reader.Remaining() / 4) {
        return false;
    }
    if (count == 0) {
        return reader.CloseBlock();
    }
    const uint8_t* offsets = reader.position;
    // The offset counts from the start of the offset list itself. With 3 strings the offsets take
    // 12 bytes and the extra value 4, so string 0 starts at 16 if nothing else lies between.
    const size_t first = qvSysReadLE32(offsets);
    if (first > static_cast<size_t>(reader.end - offsets) || !reader.Seek(offsets + first)) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: header string 0 lies outside the header");
        return false;
    }
    const char* text = reader.TakeText();
    if (!text) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: header string 0 does not end inside the header");
        return false;
    }
    // Both pointers refer to the image and hold only until Unload, which clears them.
    headerString = text;
    headerStringEnd = reader.position;
    return reader.CloseBlock();
}

bool SCBank::ParseObjectTable(SCBankReader& reader) {
    return SCReadTypedTable(reader, objectKeys, [this](uint32_t, SCBankReader& element) {
        // A null from ReadObject is stored too, so that objects and objectKeys keep the same
        // indexes for FindItem. A record that is cut short is reported through the reader's failed
        // flag, not through the value returned here.
        objects.push_back(ReadObject(element));
        return true;
    });
}

// Two object tables back to back: A, then B.
bool SCBank::ParseExtraObjectTables(SCBankReader& reader) {
    // Counting from one table to the next relies on kExtraA and kExtraB being consecutive values.
    // A failure in A leaves B unread.
    for (int32_t t = kExtraA; t <= kExtraB; ++t) {
        const bool read = SCReadTypedTable(reader, extraObjectKeys[t], [this, t](uint32_t, SCBankReader& element) {
            extraObjects[t].push_back(ReadObject(element));
            return true;
        });
        if (!read) {
            return false;
        }
    }
    return true;
}

bool SCBank::ParseModelInstanceTable(SCBankReader& reader) {
    return SCReadTypedTable(reader, modelInstanceKeys, [this](uint32_t, SCBankReader& element) {
        auto instance = std::make_unique<SCModelInstance>();
        instance->bank = this;
        if (!instance->Read(element, version)) {
            return false;
        }
        // Ends up as the last instance read, which Step passes to the model installation. The
        // pointer stays valid while the vector grows, because the vector holds owning pointers and
        // the instances themselves do not move.
        lastInstance = instance.get();
        modelInstances.push_back(std::move(instance));
        return true;
    });
}

bool SCBank::ParsePathTable(SCBankReader& reader) {
    return SCReadTypedTable(reader, pathKeys, [this](uint32_t, SCBankReader& element) {
        auto path = std::make_unique<SCBankPath>();
        // A path that cannot be read refuses the table, and with it the whole bank.
        if (!path->Read(element)) {
            return false;
        }
        paths.push_back(std::move(path));
        return true;
    });
}

// An element without its tag leaves a null slot; one that ends before its record refuses the table.
bool SCBank::ParseSoundDescTable(SCBankReader& reader) {
    return SCReadTypedTable(reader, soundDescKeys, [this](uint32_t, SCBankReader& element) {
        auto desc = std::make_unique<SCSoundDesc>();
        if (!desc->Read(element)) {
            // Read returns false in two cases. A failed reader means the data ended early;
            // otherwise the tag was absent, and the empty slot keeps soundDescs in step with
            // soundDescKeys.
            if (element.Failed()) {
                return false;
            }
            desc.reset();
        }
        soundDescs.push_back(std::move(desc));
        return true;
    });
}

// A name, padding to 4, the object header, then the object's own Load.
Entity* SCBank::ReadObject(SCBankReader& reader) {
    const uint8_t* nameStart = reader.position;
    // The scan stops at the reader's end, so a name without a terminator makes the Skip below fail
    // instead of reading past the entry. Padding example, from an aligned start: "abc" with its
    // zero fills 4 bytes, while "abcd" takes 5 and is padded to 8.
    while (reader.position < reader.end && *reader.position != 0) {
        ++reader.position;
    }
    if (!reader.Skip(1) || !reader.AlignTo(kNameAlignment)) {
        return nullptr;
    }
    const uint32_t headerSize = version < kSCBankVersionLongHeader ? kSCObjectHeaderSizeOld : kSCObjectHeaderSize;
    const uint8_t* header = reader.Take(headerSize);
    if (!header) {
        return nullptr;
    }
    // The first four bytes of the header select the class to create. A type the factory does not
    // make gives a null slot without failing the table.
    Entity* object = SCObjectCreate(qvSysReadLE32(header), allocator);
    if (!object) {
        return nullptr;
    }
    // Set before Load, so that the object has its name and header while it reads. Neither is
    // copied: both lie in the image, which has to outlive the object.
    object->name = reinterpret_cast<const char*>(nameStart);
    object->header = header;
    if (!object->Load(reader)) {
        QV_LOG_ERR(g_gameLibrary, "SCBank %s: the object %s ends before its record does", name, object->name);
        // Tells the table reader that the data was cut short; a null result alone would pass for
        // an unknown type.
        reader.failed = true;
        SCObjectDestroy(object);
        return nullptr;
    }
    return object;
}

// The extra objects A, then B, then the objects.
void SCBank::Resolve() {
    for (const std::vector<Entity*>* table : {&extraObjects[kExtraA], &extraObjects[kExtraB], &objects}) {
        for (Entity* object : *table) {
            if (object) {
                // Each object resolves its references before it loads its physics. The tables are
                // handled one after the other, so while an object of A resolves, those of B and
                // the main table have not been resolved yet.
                object->ResolveReferences(this);
                object->LoadPhysics();
            }
        }
    }
}

void SCBank::CreateModelInstances() {
    const qvMathVec origin = CActorDisplay::GetOrigin();
    for (const std::unique_ptr<SCModelInstance>& instance : modelInstances) {
        if (instance) {
            instance->Create(*models.GetInstanceSet(), origin);
            // Here the placement replaces the matrix outright, whereas Instantiate combines it
            // with each object's own matrix. Place has to follow for the created instance to take
            // the new matrix.
            if (placed) {
                instance->matrix = placement;  // the bank's own placement replaces the model's
                instance->Place(origin);
            }
        }
    }
}

// Has to run while the image is still in memory and physicsData is still set, since each record is
// released together with the data it was installed from. Clearing the records lets a later Parse
// install new ones.
void SCBank::ReleasePhysicsRecords() {
    GServicePhysics& physics = GetPhysicsService();
    physics.ReleaseStaticRecord(physicsRecord, physicsData);
    physics.ReleaseStaticRecord(staticPhysics, staticPhysicsData);
    physicsRecord = nullptr;
    staticPhysics = nullptr;
    staticPhysicsData = nullptr;
}

// Takes effect at the stages that follow: set before parsing it reaches the static physics, the
// model instances and the objects, but set after parsing it misses the static physics. Releasing
// the objects drops it.
void SCBank::SetPlacement(const qvMathMatrix& at) {
    placement = at;
    placed = true;
}

bool SCBank::HoldsObject(const Entity* object) const {
    // The tables can contain null slots, so without this test a null pointer, such as the template
    // of an instance that has none, could count as one of the bank's objects.
    if (object == nullptr) {
        return false;
    }
    for (const std::vector<Entity*>* table : {&objects, &extraObjects[kExtraA], &extraObjects[kExtraB]}) {
        if (std::find(table->begin(), table->end(), object) != table->end()) {
            return true;
        }
    }
    return false;
}

namespace {

// A zone or a volume is listed by the zone manager (there may be none, or its list may be full); other
// objects count as listed.
bool IsZoneListed(const Entity* object) {
    const uint32_t code = object->GetTypeCode();
    if (code != kSCTypeZone && code != kSCTypeVolume) {
        return true;
    }
    const ZoneManager* zones = GetZoneManager();
    // Without a manager the count is 0, so a zone or volume is reported as not listed.
    const int32_t count = zones == nullptr ? 0 : code == kSCTypeZone ? zones->GetZoneCount() : zones->GetVolumeCount();
    for (int32_t i = 0; i < count; ++i) {
        const Entity* listed = code == kSCTypeZone ? static_cast<const Entity*>(zones->GetZone(i))
                                                   : static_cast<const Entity*>(zones->GetVolume(i));
        if (listed == object) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A copy of the template registered with the owner (null when the owner could not take it: the template
// then has no instance), or, in place, the template itself.
Entity* SCBank::InstantiateObject(Entity* templ, qvMemHeap* heap) {
    // In place, the template itself goes into the owner's table and the heap is not used, so
    // changes made to the instance are changes to the template.
    if (objectsInPlace) {
        templ->Register(owner, nullptr);
        return templ;
    }
    Entity* instance = MngActor::CreateObject(templ, owner, heap);
    if (instance != nullptr && !IsZoneListed(instance)) {
        // Nobody would update or destroy it, nor could the bank find it again to destroy it.
        QV_LOG_ERR(g_gameLibrary, "SCBank: no zone manager lists the copy of \"%s\", which is not made",
                   templ->name != nullptr ? templ->name : "");
        // The copy was already registered by CreateObject, so it is destroyed through its owner.
        MngActor::DestroyObject(instance, owner);
        return nullptr;
    }
    return instance;
}

// The extra objects B, then A (copies from the global heap), then the objects (copies from the bank's
// allocator); the objects' instances take the placement when the bank has one.
void SCBank::Instantiate() {
    // Without an owner the bank still counts as loaded, and its templates can be looked up, but it
    // has no instances.
    if (owner == nullptr) {
        return;
    }
    for (const ExtraTable table : {kExtraB, kExtraA}) {
        for (Entity* object : extraObjects[table]) {
            if (object != nullptr) {
                InstantiateObject(object, nullptr);
            }
        }
    }
    for (Entity* object : objects) {
        if (object == nullptr) {
            continue;
        }
        // Copies are made with the allocator passed along, whereas an object used in place has to
        // be given it here.
        if (objectsInPlace) {
            object->allocator = allocator;
        }
        Entity* instance = InstantiateObject(object, allocator);
        if (instance != nullptr && placed) {
            qvMathMatrix world;
            // The object keeps its own position within the bank and is then carried along by the
            // placement. A copy leaves the template's matrix unchanged; in place, the template
            // itself moves.
            qvMathMatrixMultiply(world, instance->matrix, placement);
            instance->SetMatrixAndPhysics(world, true);
        }
    }
}

// The owner's instances of the bank's objects are destroyed (copies) or taken out of its table (in place).
// Zones and volumes are listed by the zone manager, not by an owner: the bank's own leave its lists and
// the copies made of them are destroyed, so nothing listed outlives the bank.
void SCBank::ReleaseObjects() {
    // Clears the placement. The rest must run before the object tables are emptied, because
    // HoldsObject searches them to tell which instances are the bank's.
    placed = false;
    if (owner != nullptr && !objectsInPlace) {
        for (int32_t i = 0; i < owner->GetCount(); ++i) {
            Entity* instance = owner->GetInstance(i);
            if (HoldsObject(instance->templ)) {
                MngActor::DestroyObject(instance, owner);
                --i;  // the last instance took its place
            }
        }
    }
    if (ZoneManager* zones = GetZoneManager()) {
        // Walks from the end, so removing an entry does not disturb the indexes still to be
        // visited. A listed zone that is itself in the bank only leaves the list, since Unload
        // destroys it later; a copy is recognised by its template and destroyed now.
        for (int32_t i = zones->GetZoneCount() - 1; i >= 0; --i) {
            SCZone* zone = zones->GetZone(i);
            if (HoldsObject(zone)) {
                zones->RemoveZone(zone);
            } else if (HoldsObject(zone->templ)) {
                MngActor::DestroyObject(zone, owner);
            }
        }
        // The same two cases for volumes.
        for (int32_t i = zones->GetVolumeCount() - 1; i >= 0; --i) {
            SCVolume* volume = zones->GetVolume(i);
            if (HoldsObject(volume)) {
                zones->RemoveVolume(volume);
            } else if (HoldsObject(volume->templ)) {
                MngActor::DestroyObject(volume, owner);
            }
        }
    }
    // In place there are no copies to destroy. The extra objects unregister themselves, then
    // whatever the bank still has in the owner's table is taken out, comparing the instance itself
    // because it is its own template.
    if (owner != nullptr && objectsInPlace) {
        for (const ExtraTable table : {kExtraB, kExtraA}) {
            for (Entity* object : extraObjects[table]) {
                if (object != nullptr) {
                    object->Unregister(owner);
                }
            }
        }
        for (int32_t i = 0; i < owner->GetCount(); ++i) {
            if (HoldsObject(owner->GetInstance(i))) {
                owner->RemoveObject(owner->GetInstance(i));
                // Another instance may have moved into this index, so the index is examined again.
                --i;
            }
        }
    }
}

// Returns the bank to its empty state so that it can be loaded again. It also runs to the end on a
// bank that is already empty, or on one whose parsing stopped halfway. The order below goes from
// users to what they use: instances, templates, physics records, models, archive and finally the
// image.
void SCBank::Unload() {
    if (state != kSCBankEmpty) {
        state = kSCBankReleasing;
    }
    // First, because the instances are found through their templates, which are destroyed further
    // down.
    ReleaseObjects();
    // Needs the models' instance set, so it precedes models.Release.
    for (auto it = modelInstances.rbegin(); it != modelInstances.rend(); ++it) {
        if (*it) {
            (*it)->Free(*models.GetInstanceSet());
        }
    }
    // Physics released from the objects, then B, then A, each last to first; destroyed in that order.
    std::vector<Entity*>* const tables[] = {&objects, &extraObjects[kExtraB], &extraObjects[kExtraA]};
    // A separate pass over all tables, so that every template has let go of its physics before the
    // first one is destroyed.
    for (std::vector<Entity*>* table : tables) {
        for (auto it = table->rbegin(); it != table->rend(); ++it) {
            if (*it) {
                (*it)->ReleasePhysics();
            }
        }
    }
    // The sources are stopped while their descriptions still exist.
    for (auto it = soundDescs.rbegin(); it != soundDescs.rend(); ++it) {
        if (*it && (*it)->source != nullptr) {
            (*it)->source->Stop(0.0f);
        }
    }
    for (std::vector<Entity*>* table : tables) {
        for (auto it = table->rbegin(); it != table->rend(); ++it) {
            SCObjectDestroy(*it);
        }
        table->clear();
    }
    // Popping from the back destroys the elements last to first, an order that clear() does not
    // promise.
    while (!paths.empty()) {
        paths.pop_back();
    }
    pathKeys.clear();
    while (!soundDescs.empty()) {
        soundDescs.pop_back();
    }
    soundDescKeys.clear();
    objectKeys.clear();
    extraObjectKeys[kExtraA].clear();
    extraObjectKeys[kExtraB].clear();
    modelInstances.clear();
    modelInstanceKeys.clear();
    // Its target was destroyed with modelInstances just above.
    lastInstance = nullptr;
    // Must precede the clearing of physicsData, which the release call still needs.
    ReleasePhysicsRecords();
    physicsData = nullptr;
    physicsDataSize = 0;
    headerInteger = 0;
    headerFloat = 0.0f;
    headerString = nullptr;
    headerStringEnd = nullptr;
    // The registered cinematics are not owned here, so only the list is emptied.
    cinematics.clear();
    keyValues.Clear();
    models.Release();
    archive.Close();
    // Last of the data to go: names, headers, physics data and archive entries all lay in this
    // image. A borrowed one is left to its owner.
    if (image != nullptr && !imageBorrowed) {
        qvMemFree(const_cast<uint8_t*>(image));
    }
    image = nullptr;
    imageSize = 0;
    imageBorrowed = false;
    name[0] = 0;
    version = 0;
    key = 0;
    userKey = 0;
    allocator = nullptr;
    owner = nullptr;
    objectsInPlace = false;
    placed = false;
    hasPlacementKey = false;
    placementKey = 0;
    state = kSCBankEmpty;
}

// Returns the template, not its instance. With duplicate keys the first one decides, and the
// result is null for an unknown key or an empty slot.
Entity* SCBank::FindItem(uint64_t itemKey) const {
    for (size_t i = 0; i < objectKeys.size() && i < objects.size(); ++i) {
        if (objectKeys[i] == itemKey) {
            return objects[i];
        }
    }
    return nullptr;
}

Entity* SCBank::FindFirstOfType(uint32_t code) const {
    for (Entity* object : objects) {
        if (object && object->GetTypeCode() == code) {
            return object;
        }
    }
    return nullptr;
}

namespace {

constexpr const char* kSpotMarkerPrefix = "SPOT";
constexpr size_t kSpotMarkerCategoryAt = 7;  // the eighth character of the name
// As a search category this matches every marker, so markers whose own character is 'a' cannot be
// asked for separately.
constexpr char kAnySpotCategory = 'a';

// The marker's category character, 0 when the object is no marker.
char SpotMarkerCategory(const Entity* object) {
    const char* name = object ? object->name : nullptr;
    // The prefix is compared with letter case, and the name needs at least eight characters:
    // "SPOT_01b" is a marker of category 'b', while "SPOT_01" is none.
    if (!name || strncmp(name, kSpotMarkerPrefix, strlen(kSpotMarkerPrefix)) != 0 ||
        strnlen(name, kSpotMarkerCategoryAt + 1) <= kSpotMarkerCategoryAt) {
        return 0;
    }
    return name[kSpotMarkerCategoryAt];
}

}  // namespace

// Finds the marker numbered n, from 0, among those of the category, and returns its actual
// category character. With markers b, c, b in the bank, n = 1 gives the third for 'b' but the
// second for the wildcard. When there is no such marker the result is 0 and the matrix is left
// untouched.
char SCBank::FindSpotMarker(qvMathMatrix& matrix, int32_t n, char category) const {
    int32_t counted = 0;
    for (const Entity* object : objects) {
        const char found = SpotMarkerCategory(object);
        if (found == 0 || (category != kAnySpotCategory && found != category)) {
            continue;
        }
        if (counted++ == n) {
            matrix = object->matrix;
            return found;
        }
    }
    return 0;
}

// Uses the same matching as FindSpotMarker, so valid values of n there run from 0 to this count
// less one.
int32_t SCBank::CountSpotMarkers(char category) const {
    int32_t count = 0;
    for (const Entity* object : objects) {
        const char found = SpotMarkerCategory(object);
        count += found != 0 && (category == kAnySpotCategory || found == category);
    }
    return count;
}

// Searches the bank's own objects first and the registered cinematics second, so an object wins
// over a registered one of the same name. Letter case is ignored.
SCCinematic* SCBank::FindCinematic(const char* cinematicName) const {
    if (!cinematicName) {
        return nullptr;
    }
    for (Entity* object : objects) {
        if (object && object->header && object->GetTypeCode() == kSCTypeCinematic && object->name &&
            strcasecmp(object->name, cinematicName) == 0) {
            return static_cast<SCCinematic*>(object);
        }
    }
    for (SCCinematic* cinematic : cinematics) {
        if (strcasecmp(cinematic->name, cinematicName) == 0) {
            return cinematic;
        }
    }
    return nullptr;
}

// Identifies an entry by the address of its data, not by its contents, so the pointer must come
// from this bank's image.
bool SCBank::FindCinematicFile(const uint8_t* data, qvBankEntry& out) const {
    const uint32_t count = archive.IsOpen() ? archive.GetEntryCount() : 0;
    for (uint32_t i = 0; data != nullptr && i < count; ++i) {
        if (archive.GetEntry(static_cast<int32_t>(i), out) == QV_BANK_OK && out.GetData() == data) {
            return true;
        }
    }
    // The loop leaves the last entry it looked at in out, so a failed search has to clear it.
    out.Reset();
    return false;
}

namespace {

// An entry name without its folder and extension equals the file name, letter case ignored.
bool IsFileNamed(const char* entryName, const char* fileName) {
    const char* base = entryName;
    // Both slash styles count as folder separators, and the last one found decides.
    for (const char* c = entryName; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') {
            base = c + 1;
        }
    }
    const char* dot = strrchr(base, '.');
    const size_t length = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
    // The file name is given without its extension, and only the last dot is cut off:
    // "cine/Door.Big.cin" matches "door.big". Comparing lengths first keeps "Door" from matching
    // "Doors".
    return length == strlen(fileName) && strncasecmp(base, fileName, length) == 0;
}

}  // namespace

bool SCBank::FindCinematicFile(const char* fileName, qvBankEntry& out) const {
    const uint32_t count = archive.IsOpen() ? archive.GetEntryCount() : 0;
    for (uint32_t i = 0; fileName != nullptr && i < count; ++i) {
        // Unlike the search by address, this one considers only entries of the data kind.
        if (archive.GetEntry(static_cast<int32_t>(i), out) == QV_BANK_OK && out.kind == kSCBankEntryDataKind &&
            IsFileNamed(out.GetName(), fileName)) {
            return true;
        }
    }
    out.Reset();
    return false;
}

// Indexes the registered cinematics only; those among the bank's objects are reached through
// FindCinematic.
SCCinematic* SCBank::GetCinematic(int32_t index) const {
    return index >= 0 && index < GetCinematicCount() ? cinematics[static_cast<size_t>(index)] : nullptr;
}

void SCBank::RegisterCinematic(SCCinematic* cinematic) {
    QV_GUARD_NULL(g_gameLibrary, cinematic, );
    // Stored as a bare pointer, so the cinematic has to stay alive, and keep a name for
    // FindCinematic to compare, until Unload empties the list.
    cinematics.push_back(cinematic);
}

void SCBank::SetPlacementKey(uint64_t spotId) {
    placementKey = spotId;
    // A separate flag, so that no key value has to stand for "not set". Unload clears both, so the
    // key has to be set again after a reload.
    hasPlacementKey = true;
}

// Starts the opening or the closing cinematic of the spot whose key was set. The result is true
// only when this call started one.
bool SCBank::PlaySpotCinematic() {
    if (!hasPlacementKey) {
        return false;
    }
    // The key must belong to a spot in the table, otherwise nothing is played.
    const int32_t spot = CSpotTable::FindIndex(placementKey);
    if (spot < 0 || spot >= CSpotTable::GetCount() || g_mngCinematics == nullptr) {
        return false;
    }
    const SCPlayerHooks& player = SCGetHooks().player;
    // Without the hook the spot counts as not owned, which selects the closed cinematic.
    const bool owned = player.ownsItem != nullptr && player.ownsItem(placementKey);
    SCCinematic* door = FindCinematic(owned ? kSCSpotOpenCinematic : kSCSpotClosedCinematic);
    // One that is already running is left alone, not restarted.
    if (door == nullptr || door->IsPlaying()) {
        return false;
    }
    // Cleared before the start, so that it runs through once whatever its stored setting.
    door->loop = false;
    door->PlayFrom(0);
    return true;
}

// Both type and name have to match, the name without regard to letter case. objectName must not be
// null.
Entity* SCBank::FindObject(uint32_t code, const char* objectName) const {
    for (Entity* object : objects) {
        if (object && object->GetTypeCode() == code && object->name && strcasecmp(object->name, objectName) == 0) {
            return object;
        }
    }
    return nullptr;
}

// Null can mean an index out of range or a slot whose object could not be created, so callers
// looping over the count have to test each result.
Entity* SCBank::GetObject(int32_t index) const {
    return index >= 0 && index < GetObjectCount() ? objects[static_cast<size_t>(index)] : nullptr;
}

Entity* SCBank::GetExtraObject(ExtraTable table, int32_t index) const {
    const std::vector<Entity*>& list = extraObjects[table];
    return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index)] : nullptr;
}

Entity* SCBank::FindExtraItem(ExtraTable table, uint64_t itemKey) const {
    const std::vector<uint64_t>& keys = extraObjectKeys[table];
    // Bounded by both lists, so a key without a matching object is never used as an index.
    for (size_t i = 0; i < keys.size() && i < extraObjects[table].size(); ++i) {
        if (keys[i] == itemKey) {
            return extraObjects[table][i];
        }
    }
    return nullptr;
}

SCModelInstance* SCBank::GetModelInstance(int32_t index) const {
    // The bank keeps ownership; the pointer is valid until Unload.
    return index >= 0 && index < GetModelInstanceCount() ? modelInstances[static_cast<size_t>(index)].get() : nullptr;
}

namespace {

template <typename T>
T* FindByKey(const std::vector<std::unique_ptr<T>>& elements, const std::vector<uint64_t>& keys, uint64_t itemKey) {
    // Keys and elements are paired by index, which is why the parsers store an empty slot instead
    // of dropping an element.
    for (size_t i = 0; i < keys.size() && i < elements.size(); ++i) {
        if (keys[i] == itemKey) {
            return elements[i].get();
        }
    }
    return nullptr;
}

template <typename T>
T* ElementAt(const std::vector<std::unique_ptr<T>>& elements, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < elements.size() ? elements[static_cast<size_t>(index)].get()
                                                                       : nullptr;
}

}  // namespace

SCBankPath* SCBank::GetPath(int32_t index) const { return ElementAt(paths, index); }
SCBankPath* SCBank::FindPath(uint64_t itemKey) const { return FindByKey(paths, pathKeys, itemKey); }
// Can be null for a valid index too, when the element lacked its tag.
SCSoundDesc* SCBank::GetSoundDesc(int32_t index) const { return ElementAt(soundDescs, index); }
SCSoundDesc* SCBank::FindSoundDesc(uint64_t itemKey) const { return FindByKey(soundDescs, soundDescKeys, itemKey); }
