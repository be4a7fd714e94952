#pragma once
// XMB: a typed XML tree stored as a binary image (type table, string pool, data pool), read in place.
// The caller keeps the whole image in memory while handles are in use; handles point into it.
// Images written in the other byte order are converted in place by Open.

#include <cstddef>
#include <cstdint>

class qvLibrary;

qvLibrary& qvXMBGetLibrary();

enum qvXMBValueCode : uint32_t {
    XMB_OBJECT = 0,
    XMB_BOOL = 1,
    XMB_SINT8 = 2,
    XMB_SINT16 = 3,
    XMB_SINT32 = 4,
    XMB_SINT64 = 5,
    XMB_UINT8 = 6,
    XMB_UINT16 = 7,
    XMB_UINT32 = 8,
    XMB_UINT64 = 9,
    XMB_FLOAT = 10,
    XMB_DOUBLE = 11,
    XMB_STRING = 12,
    XMB_VIRTUAL = 13,
};
constexpr uint32_t kXMBValueCodeCount = 14;

// Stored layout of the image. All words 32-bit little-endian once opened.
constexpr uint32_t kXMBMagic = 0x46424D58;  // "XMBF" read as a little-endian word
constexpr uint32_t kXMBHeaderSize = 0x1C;
constexpr uint32_t kXMBOffStringPool = 0x08;
constexpr uint32_t kXMBOffTypeTable = 0x0C;
constexpr uint32_t kXMBOffDataPool = 0x10;
constexpr uint32_t kXMBOffRootName = 0x14;
constexpr uint32_t kXMBOffRootType = 0x18;
// Type word: bits 0-3 value code, bits 4-14 member count, bits 15-31 byte size of one value.
constexpr uint32_t kXMBCodeMask = 0xF;
constexpr uint32_t kXMBMemberShift = 4;
constexpr uint32_t kXMBMemberMask = 0x7FF;
constexpr uint32_t kXMBSizeShift = 15;
constexpr uint32_t kXMBMaxMembers = 2047;    // 11 bits of the type word
constexpr uint32_t kXMBMaxTypeSize = 131071; // 17 bits of the type word
// Member entry, high word: bit 31 array flag, bits 0-29 type index.
constexpr uint32_t kXMBArrayFlag = 0x80000000u;
constexpr uint32_t kXMBTypeIndexMask = 0x3FFFFFFFu;
constexpr uint32_t kXMBNoString = 0xFFFFFFFFu;  // STRING offset of a null text
constexpr uint32_t kXMBDescriptorHeaderWords = 2;  // type word, unused word
constexpr uint32_t kXMBArrayFootprint = 8;     // element count, elements offset
constexpr uint32_t kXMBStringFootprint = 4;    // offset of the characters
constexpr uint32_t kXMBVirtualFootprint = 8;   // concrete type index, object offset

// Width in bytes of one value of each code (OBJECT and VIRTUAL leaves: 0; STRING: its offset).
uint32_t qvXMBValueWidth(uint32_t code);
const char* qvXMBValueCodeName(uint32_t code);

// An element handle, copied by value. A failed lookup gives the empty handle (no data, name "Empty").
class qvXMBNode {
public:
    qvXMBNode();
    qvXMBNode(const qvXMBNode& other);
    qvXMBNode& operator=(const qvXMBNode& other);

    // The root handle of an image of `size` bytes; the empty handle when the image is missing,
    // not XMB, or malformed (logged). An image in the other byte order is converted in place once.
    static qvXMBNode Open(void* image, size_t size);
    static const qvXMBNode& Empty();

    qvXMBNode GetChild(int index) const;
    qvXMBNode GetChild(const char* name) const;
    int FindChildIndex(const char* name) const;
    int GetChildCount() const;
    qvXMBNode GetElement(int index) const;

    const void* GetData() const;  // array or STRING data, else null
    const char* GetString(const char* name, const char* defaultValue) const;
    bool GetBool() const;
    int32_t GetInt() const;
    float GetFloat() const;

    // Typed read of a member: the default when it is missing, has no data or is an array.
    bool GetBool(const char* name, bool defaultValue) const;
    int32_t GetInt(const char* name, int32_t defaultValue) const;
    float GetFloat(const char* name, float defaultValue) const;

    bool operator!=(const qvXMBNode& other) const { return data != other.data; }
    bool operator==(const qvXMBNode& other) const { return data == other.data; }

    const char* GetName() const { return name; }
    uint32_t GetValueCode() const { return valueCode; }
    uint32_t GetTypeIndex() const { return typeIndex; }
    bool IsArray() const { return isArray; }
    uint32_t GetCount() const { return count; }
    const uint8_t* GetRawData() const { return data; }

private:
    struct Member {
        uint32_t nameOffset;
        uint32_t typeWord;  // the member type's type word
        uint32_t typeIndex;
        bool isArray;
    };

    uint32_t TypeWord(uint32_t index) const;
    uint32_t MemberCount() const;
    Member ReadMember(int index) const;
    uint32_t MemberOffset(int index) const;
    qvXMBNode BuildMember(const Member& member, const uint8_t* address) const;
    int FindFastMember(const char* name, uint32_t wantedCode, const uint8_t** address) const;
    void ClearCache() const { lastMemberIndex = 0; lastMemberOffset = 0; }

    const char* stringPool = nullptr;
    const uint8_t* typeTable = nullptr;
    const uint8_t* dataPool = nullptr;
    const char* name;
    uint32_t typeIndex = 0;
    uint32_t valueCode = XMB_OBJECT;
    bool isArray = false;
    uint32_t count = 0;
    const uint8_t* data = nullptr;
    mutable int lastMemberIndex = 0;
    mutable uint32_t lastMemberOffset = 0;
};
