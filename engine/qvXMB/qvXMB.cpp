/*
 * Opens a binary tree image and reads it through small handles whose pointers lead straight into
 * that image. Open has the walker check every reachable offset, converting the byte order first
 * where needed, and returns the root handle. From there a lookup finds a member by name or index,
 * sums the footprints of the members before it to get its address, and builds a child handle or
 * reads the value directly. Lookups rely on the checks made in Open. Each handle also remembers
 * its last member read, and const lookups write that cache, so threads sharing one handle need a
 * lock while separate copies do not.
 */
#include "qvXMB/qvXMB.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvXMB/qvXMBLocal.h"

namespace {

class qvXMBLibraryDescriptor : public qvLibrary {
public:
    // Open hands this descriptor to the log macro with each of its error messages.
    qvXMBLibraryDescriptor() : qvLibrary("qvXMB", 1, 1, 0, "Mar 28 2006", "12:19:40") {}
    bool Init() override { return true; }
    void Term() override {}
};

const char kEmptyName[] = "Empty";

// Float to integer as the processor's truncating conversion does: out of range gives the lowest value.
int32_t TruncateToInt32(double v) {
    // Both bounds are exclusive because truncation drops the fraction: -2147483648.5 still
    // converts to INT32_MIN, while 2147483648.0 is out of range. NaN fails both comparisons and
    // gives INT32_MIN as well.
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

int64_t TruncateToInt64(double v) {
    // The lower bound can be inclusive here, since doubles of this size have no fractions and the
    // next one below -2^63 is already out of range. NaN ends up here too.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

float ToFloat(double v) {
    // Casting a double outside float's range is undefined, so such values become infinities first.
    // NaN fails both tests and passes through the cast.
    if (v > FLT_MAX) {
        return INFINITY;
    }
    if (v < -FLT_MAX) {
        return -INFINITY;
    }
    return static_cast<float>(v);
}

float LoadFloat(const uint8_t* p) {
    const uint32_t bits = qvSysReadLE32(p);
    float f;
    // Copying the bits keeps the reinterpretation within the aliasing rules, which a pointer cast
    // would break.
    memcpy(&f, &bits, sizeof f);
    return f;
}

double LoadDouble(const uint8_t* p) {
    const uint64_t bits = qvSysReadLE64(p);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

qvLibrary& qvXMBGetLibrary() {
    static qvXMBLibraryDescriptor library;
    return library;
}

uint32_t qvXMBValueWidth(uint32_t code) {
    // Indexed by qvXMBValueCode, so the order must follow the enum. The 4 for STRING and 8 for
    // VIRTUAL are the sizes of the references stored in place, not of what they refer to. The
    // walker refuses numeric and VIRTUAL types whose declared size differs from this table.
    static const uint8_t kWidths[kXMBValueCodeCount] = {0, 1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 4, 8};
    return code < kXMBValueCodeCount ? kWidths[code] : 0;
}

const char* qvXMBValueCodeName(uint32_t code) {
    static const char* const kNames[kXMBValueCodeCount] = {"OBJECT", "BOOL",   "SINT8",  "SINT16", "SINT32",
                                                           "SINT64", "UINT8",  "UINT16", "UINT32", "UINT64",
                                                           "FLOAT",  "DOUBLE", "STRING", "VIRTUAL"};
    return code < kXMBValueCodeCount ? kNames[code] : "UNKNOWN";
}

// The name is never left null, so GetName can be printed even for a failed lookup.
qvXMBNode::qvXMBNode() : name(kEmptyName) {}

// The lookup cache is deliberately left out and starts at member 0, offset 0, a pair that holds
// for every type.
qvXMBNode::qvXMBNode(const qvXMBNode& other)
    : stringPool(other.stringPool),
      typeTable(other.typeTable),
      dataPool(other.dataPool),
      name(other.name),
      typeIndex(other.typeIndex),
      valueCode(other.valueCode),
      isArray(other.isArray),
      count(other.count),
      data(other.data) {}

qvXMBNode& qvXMBNode::operator=(const qvXMBNode& other) {
    stringPool = other.stringPool;
    typeTable = other.typeTable;
    dataPool = other.dataPool;
    name = other.name;
    typeIndex = other.typeIndex;
    valueCode = other.valueCode;
    isArray = other.isArray;
    count = other.count;
    data = other.data;
    // The cached offset belongs to the layout of the previous type; kept, it would make
    // MemberOffset continue from a wrong address.
    ClearCache();
    return *this;
}

const qvXMBNode& qvXMBNode::Empty() {
    // One shared object is enough: with null data, lookups on it return before they write the
    // cache.
    static const qvXMBNode empty;
    return empty;
}

qvXMBNode qvXMBNode::Open(void* image, size_t size) {
    qvLibrary& lib = qvXMBGetLibrary();
    uint8_t* bytes = static_cast<uint8_t*>(image);
    if (!bytes) {
        QV_LOG_ERR(lib, "qvXMBNode::Open: no image");
        return Empty();
    }
    // The size is tested first, so the magic and the header words below are read inside the image.
    if (size < kXMBHeaderSize || qvSysReadLE32(bytes) != kXMBMagic) {
        QV_LOG_ERR(lib, "qvXMBNode::Open: not an XMB image (%zu bytes)", size);
        return Empty();
    }
    // A string pool offset of 2^24 or more can only be a word of the other byte order.
    uint8_t* original = nullptr;
    // For example, an offset of 0x40 stored in the other order reads as 0x40000000, whose top byte
    // is not zero.
    if ((qvSysReadLE32(bytes + kXMBOffStringPool) >> 24) != 0) {
        // This first pass only reads, reversing words as it goes, so an image refused here has not
        // been touched.
        qvXMBImageWalker check(bytes, size, true, false);
        if (!check.Run()) {
            QV_LOG_ERR(lib, "qvXMBNode::Open: refused image: %s", check.Error());
            return Empty();
        }
        // Texts may overlap converted words, so the converted image is checked again; a refused one is
        // put back as it came rather than left half converted.
        original = static_cast<uint8_t*>(qvMemAlloc(size));
        if (!original) {
            QV_LOG_ERR(lib, "qvXMBNode::Open: no memory to keep the image of %zu bytes while converting", size);
            return Empty();
        }
        memcpy(original, bytes, size);
        qvXMBImageWalker convert(bytes, size, true, true);
        if (!convert.Run()) {
            QV_LOG_ERR(lib, "qvXMBNode::Open: image damaged while converting: %s", convert.Error());
            memcpy(bytes, original, size);
            qvMemFree(original);
            return Empty();
        }
    }
    // An image already in this byte order gets its only check here. The pool offsets used for the
    // root below also come from this walk.
    qvXMBImageWalker walker(bytes, size, false, false);
    const bool sound = walker.Run();
    if (original) {
        if (!sound) {
            memcpy(bytes, original, size);
        }
        qvMemFree(original);
    }
    if (!sound) {
        // The error text may lie in the walker's own buffer, so the walker has to outlive this
        // message.
        QV_LOG_ERR(lib, "qvXMBNode::Open: refused image: %s", walker.Error());
        return Empty();
    }
    qvXMBNode root;
    root.stringPool = reinterpret_cast<const char*>(bytes + walker.StringPool());
    root.typeTable = bytes + walker.TypeTable();
    root.dataPool = bytes + walker.DataPool();
    root.name = root.stringPool + walker.RootName();
    root.typeIndex = walker.RootType();
    root.valueCode = XMB_OBJECT;
    // The root's value begins at the first byte of the data pool, the same place from which the
    // walker started.
    root.data = root.dataPool;
    return root;
}

// A type index counts 32-bit words from the start of the table, not descriptors: index 6 is byte
// 24.
uint32_t qvXMBNode::TypeWord(uint32_t index) const { return qvSysReadLE32(typeTable + 4u * index); }

// The empty handle has no type table and so reports no members.
uint32_t qvXMBNode::MemberCount() const { return typeTable ? qvXMBTypeMembers(TypeWord(typeIndex)) : 0; }

int qvXMBNode::GetChildCount() const { return static_cast<int>(MemberCount()); }

qvXMBNode::Member qvXMBNode::ReadMember(int index) const {
    // Member entries follow the two header words, two words each: name offset, then array flag and
    // type index. Member 3 of type 10 is at word 10 + 2 + 6 = 18, byte 72. The index is not
    // checked here; callers keep it below MemberCount.
    const uint8_t* entry = typeTable + 4u * (typeIndex + kXMBDescriptorHeaderWords + 2u * index);
    const uint32_t high = qvSysReadLE32(entry + 4);
    Member m;
    m.nameOffset = qvSysReadLE32(entry);
    m.typeIndex = high & kXMBTypeIndexMask;
    m.typeWord = TypeWord(m.typeIndex);
    m.isArray = (high & kXMBArrayFlag) != 0;
    return m;
}

// Continues from the cached member when it lies before the wanted one.
uint32_t qvXMBNode::MemberOffset(int index) const {
    if (index == lastMemberIndex) {
        return lastMemberOffset;
    }
    // Footprints can only be added going forward, so a member before the cached one is summed
    // again from the start.
    int from = 0;
    uint32_t offset = 0;
    if (index > lastMemberIndex) {
        from = lastMemberIndex;
        offset = lastMemberOffset;
    }
    // With member 2 cached at offset 12 and member 4 wanted, only members 2 and 3 are added: an
    // array (8) and a 4-byte number give 12 + 8 + 4 = 24.
    for (int m = from; m < index; ++m) {
        const Member member = ReadMember(m);
        offset += qvXMBMemberFootprint(member.isArray, member.typeWord);
    }
    return offset;
}

// Turns the bytes at the member's place in its parent into a handle, following the reference
// stored there for arrays, texts and virtual objects. Plain values and nested objects lie in
// place.
qvXMBNode qvXMBNode::BuildMember(const Member& member, const uint8_t* address) const {
    qvXMBNode node;
    node.stringPool = stringPool;
    node.typeTable = typeTable;
    node.dataPool = dataPool;
    node.name = stringPool + member.nameOffset;
    node.typeIndex = member.typeIndex;
    node.valueCode = qvXMBTypeCode(member.typeWord);
    node.isArray = member.isArray;
    // The type index stays that of one element. With a count of 0 the walker leaves the elements
    // offset unchecked, so data must not be read before count is tested.
    if (member.isArray) {
        node.count = qvSysReadLE32(address);
        node.data = dataPool + qvSysReadLE32(address + 4);
        return node;
    }
    node.data = address;
    switch (node.valueCode) {
    case XMB_STRING: {
        const uint32_t offset = qvSysReadLE32(address);
        // A null text keeps its name and type but has no data, which makes typed reads fall back
        // to their default.
        node.data = offset == kXMBNoString ? nullptr : dataPool + offset;
        break;
    }
    case XMB_VIRTUAL:
        // The stored concrete type replaces the declared one, and the value code is then taken
        // from it, so the child reads like a direct member of that type. If it is a STRING, the
        // offset leads to the characters themselves.
        node.typeIndex = qvSysReadLE32(address);
        node.data = dataPool + qvSysReadLE32(address + 4);
        node.valueCode = qvXMBTypeCode(TypeWord(node.typeIndex));
        break;
    default:
        // A member without size shares its address with the next member; null data keeps that
        // neighbour's bytes from being read as its value.
        if (qvXMBTypeSize(member.typeWord) == 0) {
            node.data = nullptr;
        }
        break;
    }
    return node;
}

qvXMBNode qvXMBNode::GetChild(int index) const {
    // On an array handle, data points at the first element, so the child returned is that
    // element's member; an empty array has no element to read.
    if (!data || (isArray && count == 0) || index < 0 || index >= static_cast<int>(MemberCount())) {
        return Empty();
    }
    const Member member = ReadMember(index);
    const uint32_t offset = MemberOffset(index);
    // Index and offset must change together, since MemberOffset continues from them as a pair.
    lastMemberIndex = index;
    lastMemberOffset = offset;
    return BuildMember(member, data + offset);
}

// Searches after the cached member first, so members read in file order match at the first try.
int qvXMBNode::FindChildIndex(const char* wanted) const {
    if (!wanted || !typeTable) {
        return -1;
    }
    const int members = static_cast<int>(MemberCount());
    // Index 0 means either nothing read yet or member 0 read last, so the search then starts at 0.
    // With five members and member 2 cached, the order is 3, 4, 0, 1, 2. If a name occurs twice,
    // the one found therefore depends on the previous read.
    const int start = lastMemberIndex != 0 ? lastMemberIndex + 1 : 0;
    for (int m = start; m < members; ++m) {
        if (strcmp(stringPool + ReadMember(m).nameOffset, wanted) == 0) {
            return m;
        }
    }
    for (int m = 0; m < start && m < members; ++m) {
        if (strcmp(stringPool + ReadMember(m).nameOffset, wanted) == 0) {
            return m;
        }
    }
    return -1;
}

qvXMBNode qvXMBNode::GetChild(const char* wanted) const {
    if (!data) {
        return Empty();
    }
    const int index = FindChildIndex(wanted);
    return index < 0 ? Empty() : GetChild(index);
}

qvXMBNode qvXMBNode::GetElement(int index) const {
    // The negative test comes first because the cast to unsigned would turn -1 into a huge index.
    if (!data || !isArray || index < 0 || static_cast<uint32_t>(index) >= count) {
        return Empty();
    }
    qvXMBNode element(*this);
    element.isArray = false;
    element.count = 0;
    // Elements that are texts are stored as 4-byte offsets, so the stride is 4 whatever size the
    // type declares.
    if (valueCode == XMB_STRING) {
        const uint32_t offset = qvSysReadLE32(data + 4u * index);
        element.data = offset == kXMBNoString ? nullptr : dataPool + offset;
    } else {
        // The stride is the declared size, which may exceed the sum of the members: with size 24,
        // element 3 starts at byte 72.
        element.data = data + static_cast<size_t>(index) * qvXMBTypeSize(TypeWord(typeIndex));
    }
    return element;
}

const void* qvXMBNode::GetData() const { return (isArray || valueCode == XMB_STRING) ? data : nullptr; }

const char* qvXMBNode::GetString(const char* wanted, const char* defaultValue) const {
    if (!data) {
        return defaultValue;
    }
    const int index = FindChildIndex(wanted);
    if (index < 0) {
        return defaultValue;
    }
    const qvXMBNode child = GetChild(index);
    // The default covers only a missing member or a handle without data. A member that exists but
    // holds a null text or a single number gives null, so callers must expect it.
    return static_cast<const char*>(child.GetData());
}

bool qvXMBNode::GetBool() const {
    if (!data || isArray) {
        return false;
    }
    switch (valueCode) {
    case XMB_BOOL:
    case XMB_SINT8:
    case XMB_UINT8:
        return data[0] != 0;
    case XMB_SINT16:
    case XMB_UINT16:
        return qvSysReadLE16(data) != 0;
    case XMB_SINT32:
    case XMB_UINT32:
        return qvSysReadLE32(data) != 0;
    case XMB_SINT64:
    case XMB_UINT64:
        return qvSysReadLE64(data) != 0;
    case XMB_FLOAT:
        // Negative zero counts as false and NaN as true, because NaN compares unequal to zero.
        return LoadFloat(data) != 0.0f;
    case XMB_DOUBLE:
        return LoadDouble(data) != 0.0;
    default:
        return false;
    }
}

int32_t qvXMBNode::GetInt() const {
    if (!data || isArray) {
        return 0;
    }
    switch (valueCode) {
    case XMB_BOOL:
    case XMB_UINT8:
        return data[0];
    case XMB_SINT8:
        return static_cast<int8_t>(data[0]);
    case XMB_SINT16:
        return static_cast<int16_t>(qvSysReadLE16(data));
    case XMB_UINT16:
        return qvSysReadLE16(data);
    case XMB_SINT32:
    case XMB_UINT32:
    case XMB_SINT64:
    case XMB_UINT64:
        // Keeps the low 32 bits, which come first in little-endian order: 0xFFFFFFFF gives -1 and
        // the 64-bit value 0x100000005 gives 5.
        return static_cast<int32_t>(qvSysReadLE32(data));
    case XMB_FLOAT:
        return TruncateToInt32(LoadFloat(data));
    case XMB_DOUBLE:
        // Doubles pass through 64 bits and keep the low half, unlike floats: 4294967301.0 gives 5.
        // Beyond the 64-bit range, or for NaN, the low half of INT64_MIN gives 0, where a float
        // gives INT32_MIN.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(LoadDouble(data)))));
    default:
        return 0;
    }
}

float qvXMBNode::GetFloat() const {
    if (!data || isArray) {
        return 0.0f;
    }
    switch (valueCode) {
    case XMB_BOOL:
    case XMB_UINT8:
        return static_cast<float>(data[0]);
    case XMB_SINT8:
        return static_cast<float>(static_cast<int8_t>(data[0]));
    case XMB_SINT16:
        return static_cast<float>(static_cast<int16_t>(qvSysReadLE16(data)));
    case XMB_UINT16:
        return static_cast<float>(qvSysReadLE16(data));
    case XMB_SINT32:
        // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
        return static_cast<float>(static_cast<int32_t>(qvSysReadLE32(data)));
    case XMB_UINT32:
        return static_cast<float>(qvSysReadLE32(data));
    case XMB_SINT64:
        return static_cast<float>(static_cast<int64_t>(qvSysReadLE64(data)));
    case XMB_UINT64:
        return static_cast<float>(qvSysReadLE64(data));
    case XMB_FLOAT:
        return LoadFloat(data);
    case XMB_DOUBLE:
        return ToFloat(LoadDouble(data));
    default:
        return 0.0f;
    }
}

// The member's index and, when its code is exactly the wanted one, its value's address.
int qvXMBNode::FindFastMember(const char* wanted, uint32_t wantedCode, const uint8_t** address) const {
    *address = nullptr;
    if (!data) {
        return -1;
    }
    const int index = FindChildIndex(wanted);
    if (index < 0) {
        return -1;
    }
    const Member member = ReadMember(index);
    // The direct address is given only for a single value of exactly the wanted code and width;
    // anything else is left to the caller's slower path through GetChild.
    if (!member.isArray && qvXMBTypeCode(member.typeWord) == wantedCode &&
        qvXMBTypeSize(member.typeWord) == qvXMBValueWidth(wantedCode) && !(isArray && count == 0)) {
        const uint32_t offset = MemberOffset(index);
        // Moving the cache here lets the next search begin at the following member, as after
        // GetChild.
        lastMemberIndex = index;
        lastMemberOffset = offset;
        *address = data + offset;
    }
    // The index is returned even without an address, so the caller need not search for the name
    // again.
    return index;
}

bool qvXMBNode::GetBool(const char* wanted, bool defaultValue) const {
    const uint8_t* at;
    const int index = FindFastMember(wanted, XMB_BOOL, &at);
    if (at) {
        return at[0] != 0;
    }
    // Reached when the member is missing or needs converting; a SINT8 of 3, for example, gives
    // true.
    const qvXMBNode child = index < 0 ? Empty() : GetChild(index);
    return (!child.data || child.isArray) ? defaultValue : child.GetBool();
}

int32_t qvXMBNode::GetInt(const char* wanted, int32_t defaultValue) const {
    const uint8_t* at;
    const int index = FindFastMember(wanted, XMB_SINT32, &at);
    if (at) {
        return static_cast<int32_t>(qvSysReadLE32(at));
    }
    const qvXMBNode child = index < 0 ? Empty() : GetChild(index);
    // A virtual member arrives here already resolved to its concrete type. A text with characters
    // has data, so it gives 0 rather than the default.
    return (!child.data || child.isArray) ? defaultValue : child.GetInt();
}

float qvXMBNode::GetFloat(const char* wanted, float defaultValue) const {
    const uint8_t* at;
    const int index = FindFastMember(wanted, XMB_FLOAT, &at);
    if (at) {
        return LoadFloat(at);
    }
    const qvXMBNode child = index < 0 ? Empty() : GetChild(index);
    // A SINT32 member holding 7 is converted on this path and gives 7.0.
    return (!child.data || child.isArray) ? defaultValue : child.GetFloat();
}
