#pragma once
// Physics packages: one image of physics content (a table of named entries, mechanism data and
// definition records, and a packed rigid-body system) loaded from memory and bound by entry.
//
// Image (little-endian):
//   0 u8 2, 1 u8 2 (format marks), 2 u16 entryCount N, 4 u32 mechanism block size, 8 u32 data block
//   size, 12/16/20 u32 (entries, mechanism and data block places; written as 0), 24 u32 system
//   block size, 28 u32 (system block place; 0); then N entries of 32 bytes, the data block, the
//   mechanism block and the system block.
//   Entry: u64 name, u32 index, u32 kind, u32 object (0), u32 reserved, u64 hook.
//   Data record: u32 entryIndex, u8 flags, 3 reserved, u32 0, u32 0; body-init list header
//   (u32 count, 12 reserved) and count x 128 bytes; with flag bit 0 a constraint-init list header
//   and count x 16 bytes.
//   Mechanism definition: 48 bytes (u32 entryIndex, u8 flags, 11 reserved, i32 selectCursor,
//   u32 package, u32 bodies, u32 constraints, u64 dataKey, u32 data, u32 reserved); body list header
//   (u32 count, u32 aliasCount, 8 reserved), count items (u64 name, u32 object, u32 marks) and
//   aliasCount aliases (u64 name, u32 itemIndex, u32 reserved); with flag bit 0 the constraint list
//   the same way.
// The image is never written: the loader checks the image and counts its records first, then
// decodes the records into tables it owns and reads the init lists through views on the image,
// which must outlive the loaded package.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysMechanism.h"
#include "rigidbody/RigidBody.h"

constexpr uint32_t kPhysPackageHeaderSize = 32;
constexpr uint32_t kPhysEntrySize = 32;
constexpr uint8_t kPhysPackageFormatMark = 2;

enum qvPhysEntryKind : uint32_t {
    kPhysEntryData = 0,
    kPhysEntryMechanism = 1,
    kPhysEntryConstraint = 2,
    kPhysEntryBody = 3,
    kPhysEntryPhantom = 4,
    kPhysEntryOther = 5,
    kPhysEntryNoIteration = 6,
};

// What Load answers; physpack's exit code on a refused image.
enum qvPhysLoadResult : int32_t {
    kPhysLoadOk = 0,
    kPhysLoadSkipped = 1,    // already loaded, or no world
    kPhysLoadBadFormat = 2,  // the format marks are not both 2
    kPhysLoadTruncated = 3,  // a header size or count reaches past the image
    kPhysLoadBadRecord = 4,  // a data or mechanism record, a list or an index does not fit its block
    kPhysLoadBadSystem = 5,  // the rigid-body system block was refused
};

struct qvPhysEntry {
    uint64_t name = 0;
    uint32_t index = 0;
    uint32_t kind = 0;
    void* object = nullptr;
    uint64_t hook = 0;
};

// A read cursor over the bytes an image is loaded from.
struct qvPhysImageReader {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t cursor = 0;
};

// The room a package keeps ready for its loads (qvPhysPackageReserve): a load whose records and
// objects fit in it takes no new memory, the first one included.
struct qvPhysPackageCapacity {
    uint32_t entries = 0;
    uint32_t dataRecords = 0;
    uint32_t mechanisms = 0;
    uint32_t lists = 0;
    uint32_t items = 0;
    uint32_t aliases = 0;
    RbSystemCapacity system;
};

class qvPhysPackage {
public:
    qvPhysPackage() = default;
    virtual ~qvPhysPackage();
    qvPhysPackage(const qvPhysPackage&) = delete;
    qvPhysPackage& operator=(const qvPhysPackage&) = delete;

    virtual bool OnEntryBound(qvPhysEntry& entry) { return true; }

    uint8_t loaded = 0;
    uint8_t ownsImage = 0;
    uint8_t releaseExtraKind = 0;
    int32_t id = -1;
    uint32_t unread[3] = {};
    const uint8_t* header = nullptr;
    RbWorld* world = nullptr;
    int32_t iterCursor = 0;
    int32_t iterKind = kPhysEntryNoIteration;
    RbSystem system;
    uint32_t ones[2] = {1, 1};

    // Records decoded from the image (entry objects of kinds 0 and 1 point into these). Each table
    // is sized once per load from the counts the image was checked for, so that pointers into it
    // stay put; the tables keep their room from one load to the next.
    std::vector<qvPhysEntry> entries;
    std::vector<qvPhysMechanismData> dataRecords;
    std::vector<qvPhysMechanism> mechanisms;
    std::vector<qvPhysNamedList> lists;
    std::vector<qvPhysNamedItem> items;  // the lists' items, list after list
    std::vector<qvPhysAlias> aliases;    // the lists' aliases, likewise
};

// Loads the image at the reader's cursor and advances it; offset (or null) moves every body.
// Nothing happens (kPhysLoadSkipped) when the package is loaded or world is null. A refused image
// leaves the package unloaded.
int32_t qvPhysPackageLoad(qvPhysImageReader& reader, qvPhysPackage& package, RbWorld* world, bool addToWorld,
                          const qvMathVec* offset);
void qvPhysPackageUnload(qvPhysPackage& package);
// Makes the package's tables and its system's arena ready for loads of up to capacity (they only
// grow); false (logged) for a loaded package, whose tables its objects point into.
bool qvPhysPackageReserve(qvPhysPackage& package, const qvPhysPackageCapacity& capacity);
qvPhysEntry* qvPhysPackageFindEntry(qvPhysPackage& package, uint64_t name);
RbBody* qvPhysPackageNextBody(qvPhysPackage& package, uint64_t* name);
qvPhysMechanism* qvPhysPackageNextMechanism(qvPhysPackage& package, uint64_t* name);
void qvPhysPackageAddAllToWorld(qvPhysPackage& package);
void qvPhysPackageRemoveAllFromWorld(qvPhysPackage& package);
void qvPhysPackageTransformAll(qvPhysPackage& package, const qvMathMatrix& matrix);
void qvPhysPackageUpdateFilterAll(qvPhysPackage& package);
// The duplicate check of the mechanism library: true when two definitions share a name in any case.
bool qvPhysPackageCheckMechanismNames(qvPhysPackage& package);
