/*
 * Decodes a physics package image into tables and a rigid-body system, ties them together through
 * the entry table, and takes them apart again. Loading checks the sizes, walks the records twice,
 * loads the system, then binds bodies, constraints and phantoms by their entry-index tag, data
 * records next, and mechanisms last because they look the others up by name. Entries and
 * mechanisms hold raw pointers into the tables, so these must not be resized while the package is
 * loaded. Walks over bodies and mechanisms share one cursor in the package. Unloading takes
 * objects out of their worlds before the tables and system are cleared.
 */
#include "qvPhys/qvPhysPackage.h"

#include <cctype>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// Header fields.
constexpr uint32_t kHeaderEntryCount = 2;
constexpr uint32_t kHeaderMechanismSize = 4;
constexpr uint32_t kHeaderDataSize = 8;
constexpr uint32_t kHeaderSystemSize = 24;
// Entry fields.
constexpr uint32_t kEntryIndex = 8;
constexpr uint32_t kEntryKind = 12;
// Bytes 16 to 23 of a stored entry are not read; the object pointer starts as null and is set by
// Bind.
constexpr uint32_t kEntryHook = 24;
// Record fields.
constexpr uint32_t kRecordFlags = 4;
constexpr uint32_t kMechanismDataKey = 32;
constexpr uint32_t kListAliasCount = 4;
// Bytes 8 to 11 of a stored item are not read either; BindMechanismItems finds the item's object
// by name.
constexpr uint32_t kItemMarks = 12;
constexpr uint32_t kAliasItemIndex = 8;

// Put together byte by byte, lowest first, so the image needs no alignment and the host's byte
// order does not matter: bytes 34 12 read as 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // shifted by 24 would not fit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p + 4)) << 32 | U32(p); }

// A block of the image with a bounded cursor.
struct Block {
    const uint8_t* start;
    uint64_t size;
    uint64_t at = 0;

    // Compares with what is left instead of adding to the cursor, so a huge length cannot wrap
    // around. This needs at to stay within size, and Take does not check that itself: call Has
    // first for at least the bytes to be taken.
    bool Has(uint64_t bytes) const { return bytes <= size - at; }
    const uint8_t* Take(uint64_t bytes) {
        const uint8_t* p = start + at;
        at += bytes;
        return p;
    }
};

// The records of the data and mechanism blocks, walked twice: once to check the blocks and count
// the records (fill null), then to decode them into the package's tables at these cursors.
struct RecordWalk {
    qvPhysPackage* fill = nullptr;
    size_t data = 0;
    size_t mechanisms = 0;
    size_t lists = 0;
    size_t items = 0;
    size_t aliases = 0;
};

// Reads one list: header, items, then aliases. The counting walk only checks them and adds to the
// counters. On the filling walk the same counters say where this list's items and aliases begin in
// the shared tables, and out receives the list's address.
bool ReadList(Block& block, RecordWalk& walk, qvPhysNamedList** out, const char* what) {
    if (!block.Has(kPhysListHeaderSize)) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: %s list header past its block", what);
        return false;
    }
    const uint8_t* header = block.Take(kPhysListHeaderSize);
    const uint32_t count = U32(header);
    const uint32_t aliasCount = U32(header + kListAliasCount);
    // Widened before multiplying: in 32 bits, 0x10000000 items of 16 bytes would come out as 0 and
    // pass the check. Three items and two aliases need 48 + 32 = 80 bytes.
    const uint64_t bytes = static_cast<uint64_t>(count) * kPhysNamedItemSize + static_cast<uint64_t>(aliasCount) * kPhysAliasSize;
    if (!block.Has(bytes)) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: %s list of %u items and %u aliases past its block", what, count,
                   aliasCount);
        return false;
    }
    qvPhysPackage* package = walk.fill;
    qvPhysNamedItem* items = package ? package->items.data() + walk.items : nullptr;
    qvPhysAlias* aliases = package ? package->aliases.data() + walk.aliases : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* item = block.Take(kPhysNamedItemSize);
        if (items) {
            items[i] = qvPhysNamedItem{U64(item), nullptr, U32(item + kItemMarks)};
        }
    }
    for (uint32_t i = 0; i < aliasCount; ++i) {
        const uint8_t* alias = block.Take(kPhysAliasSize);
        const uint32_t itemIndex = U32(alias + kAliasItemIndex);
        // An alias may only point at an item of its own list, so its itemIndex can be used on
        // items directly. With a count of 0 any alias is refused.
        if (itemIndex >= count) {
            QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: %s alias %u names item %u of %u", what, i, itemIndex, count);
            return false;
        }
        if (aliases) {
            aliases[i] = qvPhysAlias{U64(alias), itemIndex};
        }
    }
    if (package) {
        // The mechanism keeps this address, so lists must have its final size by now; ReadRecords
        // sees to that.
        qvPhysNamedList& list = package->lists[walk.lists];
        list = qvPhysNamedList{count, aliasCount, items, aliases};
        *out = &list;
    }
    ++walk.lists;
    // Advanced on both walks, in the same order, so the filling walk ends exactly at the sizes the
    // counting walk found.
    walk.items += count;
    walk.aliases += aliasCount;
    return true;
}

// Takes the block by value: the caller's cursor stays at 0 and the second walk starts from the
// beginning again.
bool ReadDataBlock(Block block, RecordWalk& walk) {
    while (block.at < block.size) {
        // The body list is not optional, so its header is required together with the record. With
        // two bodies, the constraint flag and one constraint, a record takes 16 + 16 + 256 + 16 +
        // 16 = 320 bytes.
        if (!block.Has(kPhysDataRecordSize + kPhysListHeaderSize)) {
            QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: data record past its block");
            return false;
        }
        qvPhysMechanismData data;
        const uint8_t* record = block.Take(kPhysDataRecordSize);
        data.entryIndex = U32(record);
        data.flags = record[kRecordFlags];
        for (int list = 0; list < 2; ++list) {
            const bool constraints = list == 1;
            if (constraints && !(data.flags & kPhysDataHasConstraintInit)) {
                break;
            }
            // Decides only for the constraint list; the body list's header was covered by the test
            // above.
            if (!block.Has(kPhysListHeaderSize)) {
                QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: data list header past its block");
                return false;
            }
            const uint32_t count = U32(block.Take(kPhysListHeaderSize));
            const uint32_t itemSize = constraints ? kPhysConstraintInitSize : kPhysBodyInitSize;
            if (!block.Has(static_cast<uint64_t>(count) * itemSize)) {
                QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: data list of %u items past its block", count);
                return false;
            }
            qvPhysDataList& out = constraints ? data.constraintInit : data.bodyInit;
            out.count = count;
            // A view into the image, not a copy, so the image must stay in memory for as long as
            // the package is loaded.
            out.items = block.Take(static_cast<uint64_t>(count) * itemSize);
        }
        if (walk.fill) {
            walk.fill->dataRecords[walk.data] = data;
        }
        ++walk.data;
    }
    return true;
}

bool ReadMechanismBlock(Block block, RecordWalk& walk) {
    // Each turn either fails or takes at least a record and a list header, 64 bytes, so the loop
    // ends whatever the block holds.
    while (block.at < block.size) {
        if (!block.Has(kPhysMechanismRecordSize)) {
            QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: mechanism record past its block");
            return false;
        }
        qvPhysMechanism mechanism;
        const uint8_t* record = block.Take(kPhysMechanismRecordSize);
        mechanism.entryIndex = U32(record);
        mechanism.flags = record[kRecordFlags];
        mechanism.dataKey = U64(record + kMechanismDataKey);
        if (!ReadList(block, walk, &mechanism.bodies, "body")) {
            return false;
        }
        // Without the flag no constraint list is stored: constraints stays null and the next
        // record follows the body list directly.
        if ((mechanism.flags & kPhysMechanismHasConstraints) &&
            !ReadList(block, walk, &mechanism.constraints, "constraint")) {
            return false;
        }
        if (walk.fill) {
            walk.fill->mechanisms[walk.mechanisms] = mechanism;
        }
        ++walk.mechanisms;
    }
    return true;
}

// Checks both blocks and counts their records, sizes the package's tables, then decodes into them.
bool ReadRecords(Block data, Block mechanisms, qvPhysPackage& package) {
    // The counting walk comes first so that the tables get their full size before any address in
    // them is kept. Growing them while decoding could move the items and leave earlier lists
    // pointing at freed memory. It also finds a bad record before the tables are touched.
    RecordWalk count;
    if (!ReadDataBlock(data, count) || !ReadMechanismBlock(mechanisms, count)) {
        return false;
    }
    package.dataRecords.resize(count.data);
    package.mechanisms.resize(count.mechanisms);
    package.lists.resize(count.lists);
    package.items.resize(count.items);
    package.aliases.resize(count.aliases);
    RecordWalk fill;
    fill.fill = &package;
    return ReadDataBlock(data, fill) && ReadMechanismBlock(mechanisms, fill);
}

// An entry takes the object only when its kind agrees and its stored index equals its position in
// the table; otherwise the object is left unbound without a message. An entry with a nonzero hook
// is reported to OnEntryBound once its object is set.
void Bind(qvPhysPackage& package, uint32_t index, uint32_t kind, void* object) {
    if (index >= package.entries.size()) {
        return;
    }
    qvPhysEntry& entry = package.entries[index];
    if (entry.kind != kind || entry.index != index) {
        return;
    }
    entry.object = object;
    if (entry.hook != 0) {
        package.OnEntryBound(entry);
    }
}

// Objects tagged with an entry index; an untagged object binds nothing.
void BindTagged(qvPhysPackage& package, RbObject* object, uint32_t kind) {
    if (object->HasProperty(kPhysPropertyEntryIndex)) {
        const uint64_t index = object->GetProperty(kPhysPropertyEntryIndex);
        // Compared in 64 bits before the cast, so a tag of 0x100000001 is refused and not cut down
        // to entry 1.
        if (index < package.entries.size()) {
            // The entry stores the RbObject address untyped, and later code casts it straight to
            // the type its kind names. RbObject therefore has to lie at the start of RbBody,
            // RbConstraint and RbPhantom.
            Bind(package, static_cast<uint32_t>(index), kind, object);
        }
    }
}

// The first entry of that name decides: if it is of another kind the answer is null, and no later
// entry is tried.
void* EntryObject(qvPhysPackage& package, uint64_t name, uint32_t kind) {
    qvPhysEntry* entry = qvPhysPackageFindEntry(package, name);
    return entry && entry->kind == kind ? entry->object : nullptr;
}

void BindMechanismItems(qvPhysPackage& package, qvPhysMechanism& mechanism) {
    // A freshly decoded mechanism has no package yet, so a set pointer means its items are bound
    // already.
    if (mechanism.package) {
        return;
    }
    mechanism.package = &package;
    for (uint32_t i = 0; i < mechanism.bodies->count; ++i) {
        qvPhysNamedItem& item = mechanism.bodies->items[i];
        auto* body = static_cast<RbBody*>(EntryObject(package, item.name, kPhysEntryBody));
        item.object = body;
        // Only bodies that came with the mechanism tag get the address; the others are left
        // untagged. The address holds because the mechanisms table is not resized after decoding.
        if (body && body->HasProperty(kPhysPropertyMechanism)) {
            body->SetProperty(kPhysPropertyMechanism, reinterpret_cast<uintptr_t>(&mechanism));
        }
    }
    if (mechanism.constraints) {
        for (uint32_t i = 0; i < mechanism.constraints->count; ++i) {
            qvPhysNamedItem& item = mechanism.constraints->items[i];
            item.object = static_cast<RbConstraint*>(EntryObject(package, item.name, kPhysEntryConstraint));
        }
    }
    // A key of 0 means no data record, and data stays null. Otherwise the record must have been
    // bound to its entry before this runs.
    if (mechanism.dataKey != 0) {
        mechanism.data = static_cast<const qvPhysMechanismData*>(EntryObject(package, mechanism.dataKey, kPhysEntryData));
    }
}

void ForgetRecords(qvPhysPackage& package) {
    package.entries.clear();
    package.dataRecords.clear();
    package.mechanisms.clear();
    package.lists.clear();
    package.items.clear();
    package.aliases.clear();
    package.system.Clear();
}

// Continues from iterCursor to the next entry of the kind and leaves the cursor one past it. At
// the end of the table the cursor returns to 0, so the following call starts over. As the cursor
// is shared, walks for two kinds cannot be interleaved on one package. name is written only when
// an entry is found.
template <typename T>
T* Next(qvPhysPackage& package, uint32_t kind, uint64_t* name) {
    if (package.loaded) {
        while (package.iterCursor >= 0 && static_cast<size_t>(package.iterCursor) < package.entries.size()) {
            qvPhysEntry& entry = package.entries[static_cast<size_t>(package.iterCursor++)];
            if (entry.kind == kind) {
                if (name) {
                    *name = entry.name;
                }
                return static_cast<T*>(entry.object);
            }
        }
    }
    package.iterCursor = 0;
    package.iterKind = kPhysEntryNoIteration;
    return nullptr;
}

}  // namespace

qvPhysPackage::~qvPhysPackage() { qvPhysPackageUnload(*this); }

int32_t qvPhysPackageLoad(qvPhysImageReader& reader, qvPhysPackage& package, RbWorld* world, bool addToWorld,
                          const qvMathVec* offset) {
    if (package.loaded || !world) {
        return kPhysLoadSkipped;
    }
    // The cursor is compared with size before the subtraction, which is unsigned and would
    // otherwise wrap to a huge remainder.
    if (!reader.bytes || reader.cursor > reader.size || reader.size - reader.cursor < kPhysPackageHeaderSize) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: no room for the %u-byte header", kPhysPackageHeaderSize);
        return kPhysLoadTruncated;
    }
    const uint8_t* header = reader.bytes + reader.cursor;
    package.header = header;
    if (header[0] != kPhysPackageFormatMark || header[1] != kPhysPackageFormatMark) {
        return kPhysLoadBadFormat;
    }
    const uint32_t count = U16(header + kHeaderEntryCount);
    const uint64_t mechanismSize = U32(header + kHeaderMechanismSize);
    const uint64_t dataSize = U32(header + kHeaderDataSize);
    const uint64_t systemSize = U32(header + kHeaderSystemSize);
    const uint64_t total = kPhysPackageHeaderSize + static_cast<uint64_t>(count) * kPhysEntrySize + dataSize +
                           mechanismSize + systemSize;
    // One test covers the entry table and all three blocks, so the pointers formed below stay
    // inside the image. The sum is made in 64 bits, where three 32-bit sizes cannot wrap. What
    // lies inside a block is checked by the walks.
    if (total > reader.size - reader.cursor) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: %u entries and blocks of %u/%u/%u bytes need %llu bytes, %zu left",
                   count, static_cast<unsigned>(dataSize), static_cast<unsigned>(mechanismSize),
                   static_cast<unsigned>(systemSize), static_cast<unsigned long long>(total),
                   reader.size - reader.cursor);
        return kPhysLoadTruncated;
    }
    const uint8_t* entries = header + kPhysPackageHeaderSize;
    // The blocks follow the entries in the order data, mechanisms, system, although the header
    // gives the mechanism size before the data size.
    const uint8_t* data = entries + static_cast<size_t>(count) * kPhysEntrySize;
    const uint8_t* mechanisms = data + dataSize;
    const uint8_t* systemBlock = mechanisms + mechanismSize;

    package.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + static_cast<size_t>(i) * kPhysEntrySize;
        qvPhysEntry& entry = package.entries[i];
        entry.name = U64(e);
        entry.index = U32(e + kEntryIndex);
        entry.kind = U32(e + kEntryKind);
        entry.object = nullptr;
        entry.hook = U64(e + kEntryHook);
    }
    // On this failure and the next, loaded is still 0 and the reader has not moved, so the package
    // can be tried again with another image.
    if (!ReadRecords(Block{data, dataSize}, Block{mechanisms, mechanismSize}, package)) {
        ForgetRecords(package);
        return kPhysLoadBadRecord;
    }
    if (systemSize > 0 && !package.system.Load(systemBlock, static_cast<size_t>(systemSize))) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Load: the rigid-body system was refused");
        ForgetRecords(package);
        return kPhysLoadBadSystem;
    }
    // Moved past the whole package only once everything has been read, which leaves the reader at
    // whatever follows.
    reader.cursor += static_cast<size_t>(total);

    package.loaded = 1;
    package.ownsImage = 0;
    package.releaseExtraKind = 1;
    package.world = world;
    for (RbBody* body : package.system.bodies) {
        // The offset is added before the bodies join the world, and changes position only, not
        // orientation.
        if (offset) {
            const RbVec3 p = body->GetPosition();
            body->SetPosition(RbVec3{p.x + offset->x, p.y + offset->y, p.z + offset->z});
        }
        BindTagged(package, body, kPhysEntryBody);
    }
    for (RbConstraint* constraint : package.system.constraints) {
        BindTagged(package, constraint, kPhysEntryConstraint);
    }
    for (RbPhantom* phantom : package.system.phantoms) {
        BindTagged(package, phantom, kPhysEntryPhantom);
    }
    if (addToWorld) {
        for (RbBody* body : package.system.bodies) {
            world->AddBody(body, true);
        }
        for (RbPhantom* phantom : package.system.phantoms) {
            world->AddPhantom(phantom);
        }
        // Constraints go in last, when the system's bodies are already in the world.
        for (RbConstraint* constraint : package.system.constraints) {
            world->AddConstraint(constraint);
        }
    }
    // Data records are bound before the mechanisms, whose dataKey lookup returns the object of a
    // data entry.
    for (qvPhysMechanismData& record : package.dataRecords) {
        Bind(package, record.entryIndex, kPhysEntryData, &record);
    }
    for (qvPhysMechanism& mechanism : package.mechanisms) {
        // Finds bodies, constraints and data by name through qvPhysPackageFindEntry, which answers
        // null until loaded is set; that is why loaded is set before the binding starts.
        BindMechanismItems(package, mechanism);
        Bind(package, mechanism.entryIndex, kPhysEntryMechanism, &mechanism);
    }
    return kPhysLoadOk;
}

void qvPhysPackageUnload(qvPhysPackage& package) {
    if (!package.loaded) {
        return;
    }
    for (qvPhysEntry& entry : package.entries) {
        if (!entry.object) {
            continue;
        }
        switch (entry.kind) {
            case kPhysEntryConstraint: {
                auto* c = static_cast<RbConstraint*>(entry.object);
                if (c->GetWorld()) {
                    c->GetWorld()->RemoveConstraint(c);
                }
                break;
            }
            case kPhysEntryBody: {
                auto* b = static_cast<RbBody*>(entry.object);
                if (b->GetWorld()) {
                    b->GetWorld()->RemoveBody(b);
                }
                break;
            }
            case kPhysEntryPhantom: {
                auto* p = static_cast<RbPhantom*>(entry.object);
                if (p->GetWorld()) {
                    p->GetWorld()->RemovePhantom(p);
                }
                break;
            }
            case kPhysEntryOther:
                if (package.releaseExtraKind) {
                    static_cast<RbObject*>(entry.object)->RemoveReference();
                }
                break;
            // Data and mechanism entries point into the package's own tables, which ForgetRecords
            // clears, so nothing is released here.
            default:
                break;
        }
        entry.object = nullptr;
    }
    // Objects of the system that no entry named leave the world too before the system lets go.
    for (RbConstraint* c : package.system.constraints) {
        // Objects already taken out through their entry have no world any more and are passed
        // over.
        if (c->GetWorld()) {
            c->GetWorld()->RemoveConstraint(c);
        }
    }
    for (RbPhantom* p : package.system.phantoms) {
        if (p->GetWorld()) {
            p->GetWorld()->RemovePhantom(p);
        }
    }
    for (RbBody* b : package.system.bodies) {
        if (b->GetWorld()) {
            b->GetWorld()->RemoveBody(b);
        }
    }
    ForgetRecords(package);
    package.loaded = 0;
    package.ownsImage = 0;
}

bool qvPhysPackageReserve(qvPhysPackage& package, const qvPhysPackageCapacity& capacity) {
    // Reserving may move the tables, and a loaded package has entries, lists and mechanisms that
    // point into them.
    if (package.loaded) {
        QV_LOG_ERR(g_qvPhys, "qvPhysPackage::Reserve: the package is loaded");
        return false;
    }
    package.entries.reserve(capacity.entries);
    package.dataRecords.reserve(capacity.dataRecords);
    package.mechanisms.reserve(capacity.mechanisms);
    package.lists.reserve(capacity.lists);
    package.items.reserve(capacity.items);
    package.aliases.reserve(capacity.aliases);
    package.system.Reserve(capacity.system);
    return true;
}

// Searches the table from the front, so of two entries with one name the first is returned. The
// pointer is good until the package is unloaded.
qvPhysEntry* qvPhysPackageFindEntry(qvPhysPackage& package, uint64_t name) {
    if (!package.loaded) {
        return nullptr;
    }
    for (qvPhysEntry& entry : package.entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

RbBody* qvPhysPackageNextBody(qvPhysPackage& package, uint64_t* name) {
    return Next<RbBody>(package, kPhysEntryBody, name);
}

qvPhysMechanism* qvPhysPackageNextMechanism(qvPhysPackage& package, uint64_t* name) {
    return Next<qvPhysMechanism>(package, kPhysEntryMechanism, name);
}

// Bodies and phantoms go in on a first pass and constraints on a second, so the table's order does
// not matter: a constraint listed ahead of its bodies still joins after them. Objects already in a
// world are left there, and bodies without a shape stay out.
void qvPhysPackageAddAllToWorld(qvPhysPackage& package) {
    if (!package.loaded || !package.world) {
        return;
    }
    for (qvPhysEntry& entry : package.entries) {
        if (!entry.object) {
            continue;
        }
        if (entry.kind == kPhysEntryBody) {
            auto* b = static_cast<RbBody*>(entry.object);
            if (b->GetShape() && !b->GetWorld()) {
                package.world->AddBody(b, true);
            }
        } else if (entry.kind == kPhysEntryPhantom) {
            auto* p = static_cast<RbPhantom*>(entry.object);
            if (!p->GetWorld()) {
                package.world->AddPhantom(p);
            }
        }
    }
    for (qvPhysEntry& entry : package.entries) {
        // The cast is harmless for other kinds, since c is used only after the kind has been
        // tested.
        auto* c = static_cast<RbConstraint*>(entry.object);
        if (entry.kind == kPhysEntryConstraint && c && !c->GetWorld()) {
            package.world->AddConstraint(c);
        }
    }
}

// Each object leaves the world it is in, which need not be the package's. The objects stay bound
// to their entries, so qvPhysPackageAddAllToWorld can put them back.
void qvPhysPackageRemoveAllFromWorld(qvPhysPackage& package) {
    if (!package.loaded) {
        return;
    }
    for (qvPhysEntry& entry : package.entries) {
        if (!entry.object) {
            continue;
        }
        if (entry.kind == kPhysEntryBody) {
            auto* b = static_cast<RbBody*>(entry.object);
            if (b->GetShape() && b->GetWorld()) {
                b->GetWorld()->RemoveBody(b);
            }
        } else if (entry.kind == kPhysEntryPhantom) {
            auto* p = static_cast<RbPhantom*>(entry.object);
            if (p->GetWorld()) {
                p->GetWorld()->RemovePhantom(p);
            }
        }
    }
    for (qvPhysEntry& entry : package.entries) {
        auto* c = static_cast<RbConstraint*>(entry.object);
        // Tested only now, after the bodies have left, so a constraint that is no longer in a
        // world by then is skipped.
        if (entry.kind == kPhysEntryConstraint && c && c->GetWorld()) {
            c->GetWorld()->RemoveConstraint(c);
        }
    }
}

void qvPhysPackageTransformAll(qvPhysPackage& package, const qvMathMatrix& matrix) {
    if (!package.loaded) {
        return;
    }
    for (qvPhysEntry& entry : package.entries) {
        if (entry.kind == kPhysEntryBody && entry.object) {
            auto* b = static_cast<RbBody*>(entry.object);
            qvMathMatrix current = qvPhysFromRbMatrix(b->GetTransform());
            qvMathMatrix placed;
            // matrix is applied after the body's present transform, so calls add up: a body at x =
            // 2 moved by +3 twice ends at 8.
            qvMathMatrixMultiply(placed, current, matrix);
            b->SetTransform(qvPhysToRbMatrix(placed));
        }
    }
}

// Starts from entry 0 on purpose: a walk that a caller left halfway would otherwise be continued
// here. It uses up the shared cursor, so it must not be called from inside another walk.
void qvPhysPackageUpdateFilterAll(qvPhysPackage& package) {
    package.iterCursor = 0;
    package.iterKind = kPhysEntryBody;
    while (RbBody* body = qvPhysPackageNextBody(package, nullptr)) {
        if (body->GetWorld()) {
            body->GetWorld()->UpdateFilter(body);
        }
    }
}

// Returns true when two mechanism names clash, so true is the bad answer. Like the filter update,
// it restarts the shared cursor.
bool qvPhysPackageCheckMechanismNames(qvPhysPackage& package) {
    std::vector<uint64_t> names;
    uint64_t name = 0;
    package.iterCursor = 0;
    package.iterKind = kPhysEntryMechanism;
    while (qvPhysPackageNextMechanism(package, &name)) {
        names.push_back(name);
    }
    // Compares the eight name bytes without regard to case, so a stored "door" equals "DOOR".
    // Masking with 0xFF keeps each value in the range toupper accepts.
    auto sameName = [](uint64_t a, uint64_t b) {
        for (int i = 0; i < 8; ++i) {
            const int ca = toupper(static_cast<int>((a >> (8 * i)) & 0xFF));
            const int cb = toupper(static_cast<int>((b >> (8 * i)) & 0xFF));
            if (ca != cb) {
                return false;
            }
        }
        return true;
    };
    bool duplicate = false;
    // Each name is held against all the others and warned about at most once. DOOR, LAMP, door
    // gives two warnings, one for the first name and one for the third.
    for (size_t j = 0; j < names.size(); ++j) {
        for (size_t k = 0; k < names.size(); ++k) {
            if (k != j && sameName(names[j], names[k])) {
                char text[9];
                qvPhysNameText(names[j], text);
                QV_LOG_WARN(g_qvPhys,
                            "############### Hashcode doublon %s in Library.dhk, Check the HavokMechanisme names in "
                            "the Common\n",
                            text);
                duplicate = true;
                break;
            }
        }
    }
    return duplicate;
}
