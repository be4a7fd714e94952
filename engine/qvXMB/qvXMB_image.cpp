// The image walker: every offset, count and type index of an image is checked before Open hands out
// a handle, so that lookups afterwards read inside the image; the same walk converts the byte order.

#include <cstdio>
#include <cstring>

#include "qvXMB/qvXMBLocal.h"

namespace {

uint32_t Reverse32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool IsNumericLeaf(uint32_t code) { return code >= XMB_BOOL && code <= XMB_DOUBLE; }

// Bytes reversed when a leaf value changes byte order: numbers only, never texts or references.
uint32_t LeafSwapWidth(uint32_t code) { return IsNumericLeaf(code) ? qvXMBValueWidth(code) : 0; }

}  // namespace

void qvXMBReverseBytes(uint8_t* p, uint32_t width) {
    for (uint32_t i = 0; i < width / 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}

qvXMBImageWalker::qvXMBImageWalker(uint8_t* image_, size_t size_, bool foreign_, bool convert_)
    : image(image_), size(size_), foreign(foreign_), convert(convert_ && foreign_), tableForeign(foreign_) {}

bool qvXMBImageWalker::Fail(const char* reason) {
    if (!error) {
        error = reason;
    }
    return false;
}

bool qvXMBImageWalker::FailDepth() {
    snprintf(depthMessage, sizeof depthMessage, "nesting deeper than kXMBMaxDepth (%d)", kXMBMaxDepth);
    return Fail(depthMessage);
}

uint32_t qvXMBImageWalker::HeaderWord(uint32_t offset) {
    if (convert) {
        qvXMBReverseBytes(image + offset, 4);
        return qvSysReadLE32(image + offset);
    }
    const uint32_t v = qvSysReadLE32(image + offset);
    return foreign ? Reverse32(v) : v;
}

uint32_t qvXMBImageWalker::TableWord(uint32_t word) const {
    const uint32_t v = qvSysReadLE32(image + typeTable + 4u * word);
    return tableForeign ? Reverse32(v) : v;
}

uint32_t qvXMBImageWalker::TakeDataWord(uint64_t poolOffset) {
    uint8_t* p = image + dataPool + poolOffset;
    if (convert) {
        qvXMBReverseBytes(p, 4);
        return qvSysReadLE32(p);
    }
    const uint32_t v = qvSysReadLE32(p);
    return foreign ? Reverse32(v) : v;
}

bool qvXMBImageWalker::Run() {
    if (size < kXMBHeaderSize) {
        return Fail("image shorter than its header");
    }
    lastNul = 0;
    for (size_t i = size; i > 0; --i) {
        if (image[i - 1] == 0) {
            lastNul = i;
            break;
        }
    }
    stringPool = HeaderWord(kXMBOffStringPool);
    typeTable = HeaderWord(kXMBOffTypeTable);
    dataPool = HeaderWord(kXMBOffDataPool);
    rootName = HeaderWord(kXMBOffRootName);
    rootType = HeaderWord(kXMBOffRootType);
    if (stringPool < kXMBHeaderSize || stringPool >= size) {
        return Fail("string pool offset outside the image");
    }
    if (typeTable < kXMBHeaderSize || typeTable > dataPool || dataPool > size) {
        return Fail("type table or data pool offset outside the image");
    }
    tableWords = (dataPool - typeTable) / 4;
    poolSize = size - dataPool;
    // Only a conversion walks the table from its start; an image in this byte order is read type by type.
    if (foreign && !WalkTypeTable()) {
        return false;
    }
    tableForeign = foreign && !convert;
    if (!CheckName(rootName) || !CheckType(rootType)) {
        return Fail("root name or type outside the image");
    }
    const uint32_t rootSize = qvXMBTypeSize(TableWord(rootType));
    if (rootSize > poolSize) {
        return Fail("root data larger than the data pool");
    }
    return Claim(rootSize) && WalkValue(rootType, 0, 0);
}

// Steps descriptor by descriptor while more than one descriptor header's words remain. A spare word
// at the end stays as it is; a last descriptor of exactly a header is converted only when it has no
// members. A descriptor whose members run past the table would be converted outside it: refused.
bool qvXMBImageWalker::WalkTypeTable() {
    uint32_t w = 0;
    while (tableWords - w >= kXMBDescriptorHeaderWords) {
        uint8_t* descriptor = image + typeTable + 4u * w;
        const uint32_t members = qvXMBTypeMembers(Reverse32(qvSysReadLE32(descriptor)));
        const uint64_t words = kXMBDescriptorHeaderWords + 2ull * members;
        if (words > tableWords - w) {
            if (tableWords - w == kXMBDescriptorHeaderWords) {
                break;
            }
            return Fail("type descriptor runs past the type table");
        }
        if (convert) {
            qvXMBReverseBytes(descriptor, 4);
            qvXMBReverseBytes(descriptor + 4, 4);
            for (uint32_t m = 0; m < members; ++m) {
                qvXMBReverseBytes(descriptor + 8 + 8u * m, 8);
            }
        }
        w += static_cast<uint32_t>(words);
    }
    return true;
}

bool qvXMBImageWalker::CheckTypeIndex(uint32_t index) {
    if (index >= tableWords || tableWords - index < kXMBDescriptorHeaderWords) {
        return Fail("type index outside the type table");
    }
    const uint64_t words = kXMBDescriptorHeaderWords + 2ull * qvXMBTypeMembers(TableWord(index));
    if (words > tableWords - index) {
        return Fail("type descriptor runs past the type table");
    }
    return true;
}

// A type is usable when its value code is known, a leaf's size is its value width and an object's
// members, every one naming a valid type, fit inside its declared size (which may leave room after them).
bool qvXMBImageWalker::CheckType(uint32_t index) {
    if (!CheckTypeIndex(index)) {
        return false;
    }
    const uint32_t word = TableWord(index);
    const uint32_t code = qvXMBTypeCode(word);
    const uint32_t members = qvXMBTypeMembers(word);
    const uint32_t typeSize = qvXMBTypeSize(word);
    if (code >= kXMBValueCodeCount) {
        return Fail("unknown value code");
    }
    if (code != XMB_OBJECT) {
        if (members != 0) {
            return Fail("a value type has members");
        }
        if ((IsNumericLeaf(code) || code == XMB_VIRTUAL) && typeSize != qvXMBValueWidth(code)) {
            return Fail("type size does not match its value code");
        }
        return true;
    }
    uint64_t sum = 0;
    for (uint32_t m = 0; m < members; ++m) {
        const uint32_t entry = index + kXMBDescriptorHeaderWords + 2 * m;
        const uint32_t low = tableForeign ? TableWord(entry + 1) : TableWord(entry);
        const uint32_t high = tableForeign ? TableWord(entry) : TableWord(entry + 1);
        const uint32_t memberType = high & kXMBTypeIndexMask;
        if (!CheckName(low) || !CheckTypeIndex(memberType)) {
            return Fail("member name or type outside the image");
        }
        sum += qvXMBMemberFootprint((high & kXMBArrayFlag) != 0, TableWord(memberType));
    }
    if (sum > typeSize) {
        return Fail("object size smaller than the sum of its members");
    }
    return true;
}

bool qvXMBImageWalker::CheckName(uint32_t nameOffset) {
    const uint64_t start = static_cast<uint64_t>(stringPool) + nameOffset;
    return start < lastNul || Fail("name not terminated inside the image");
}

bool qvXMBImageWalker::CheckString(uint32_t poolOffset) {
    if (poolOffset == kXMBNoString) {
        return true;
    }
    if (poolOffset >= poolSize || static_cast<uint64_t>(dataPool) + poolOffset >= lastNul) {
        return Fail("text outside the data pool or not terminated");
    }
    return true;
}

// Out-of-line data (root, array elements, virtual objects) counts every time it is referenced. An
// image to convert must reference each byte once: shared or looping data would be reversed twice. An
// image in this byte order may share data; only the total bounds the walk's time.
bool qvXMBImageWalker::Claim(uint64_t bytes) {
    claimed += bytes;
    if (foreign) {
        return claimed <= poolSize || Fail("more data referenced than the data pool holds (shared data cannot be converted)");
    }
    const uint64_t limit = poolSize * kXMBMaxDataReuse + kXMBReuseAllowance;
    if (claimed > limit) {
        snprintf(limitMessage, sizeof limitMessage,
                 "shared data referenced more than kXMBMaxDataReuse (%u) times the data pool", kXMBMaxDataReuse);
        return Fail(limitMessage);
    }
    return true;
}

bool qvXMBImageWalker::WalkValue(uint32_t typeIndex, uint64_t poolOffset, int depth) {
    if (depth > kXMBMaxDepth) {
        return FailDepth();
    }
    if (!CheckType(typeIndex)) {
        return false;
    }
    const uint32_t word = TableWord(typeIndex);
    if (qvXMBTypeMembers(word) == 0) {
        const uint32_t width = LeafSwapWidth(qvXMBTypeCode(word));
        if (poolOffset + width > poolSize) {
            return Fail("value outside the data pool");
        }
        if (convert && width > 1) {
            qvXMBReverseBytes(image + dataPool + poolOffset, width);
        }
        return true;
    }
    return WalkMembers(typeIndex, poolOffset, depth);
}

bool qvXMBImageWalker::WalkMembers(uint32_t typeIndex, uint64_t poolOffset, int depth) {
    const uint32_t members = qvXMBTypeMembers(TableWord(typeIndex));
    uint64_t offset = poolOffset;
    for (uint32_t m = 0; m < members; ++m) {
        const uint32_t entry = typeIndex + kXMBDescriptorHeaderWords + 2 * m;
        const uint32_t high = tableForeign ? TableWord(entry) : TableWord(entry + 1);
        const uint32_t memberType = high & kXMBTypeIndexMask;
        const bool isArray = (high & kXMBArrayFlag) != 0;
        const uint32_t memberWord = TableWord(memberType);
        const uint32_t footprint = qvXMBMemberFootprint(isArray, memberWord);
        if (offset + footprint > poolSize) {
            return Fail("member outside the data pool");
        }
        bool ok = true;
        if (isArray) {
            ok = WalkArray(memberType, offset, depth + 1);
        } else if (qvXMBTypeCode(memberWord) == XMB_STRING) {
            ok = CheckString(TakeDataWord(offset));
        } else if (qvXMBTypeCode(memberWord) == XMB_VIRTUAL) {
            ok = WalkVirtual(offset, depth + 1);
        } else if (footprint > 0) {
            ok = WalkValue(memberType, offset, depth + 1);
        } else {
            ok = CheckType(memberType);  // a member of no data still hands out its type's value code
        }
        if (!ok) {
            return false;
        }
        offset += footprint;
    }
    return true;
}

bool qvXMBImageWalker::WalkArray(uint32_t elementType, uint64_t poolOffset, int depth) {
    if (depth > kXMBMaxDepth) {
        return FailDepth();
    }
    const uint64_t count = TakeDataWord(poolOffset);
    const uint64_t elements = TakeDataWord(poolOffset + 4);
    if (!CheckType(elementType)) {
        return false;
    }
    const uint32_t word = TableWord(elementType);
    const uint32_t code = qvXMBTypeCode(word);
    const uint64_t stride = code == XMB_STRING ? kXMBStringFootprint : qvXMBTypeSize(word);
    // An empty array's element offset is never read: writers may leave anything there.
    if (count > 0 && (elements > poolSize || count * stride > poolSize - elements)) {
        return Fail("array outside the data pool");
    }
    // Elements without data take no room; a count beyond the image's size can only be hostile.
    if (count > size) {
        return Fail("array count larger than the image");
    }
    if (!Claim(count * stride)) {
        return false;
    }
    for (uint64_t i = 0; stride > 0 && i < count; ++i) {
        const uint64_t at = elements + i * stride;
        bool ok = true;
        if (code == XMB_STRING) {
            ok = CheckString(TakeDataWord(at));
        } else if (code == XMB_VIRTUAL) {
            ok = WalkVirtual(at, depth + 1);
        } else if (qvXMBTypeMembers(word) == 0) {
            if (convert && LeafSwapWidth(code) > 1) {
                qvXMBReverseBytes(image + dataPool + at, LeafSwapWidth(code));
            }
        } else {
            ok = WalkMembers(elementType, at, depth + 1);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool qvXMBImageWalker::WalkVirtual(uint64_t poolOffset, int depth) {
    if (depth > kXMBMaxDepth) {
        return FailDepth();
    }
    const uint32_t concrete = TakeDataWord(poolOffset);
    const uint32_t object = TakeDataWord(poolOffset + 4);
    if (!CheckType(concrete)) {
        return false;
    }
    const uint32_t word = TableWord(concrete);
    if (qvXMBTypeCode(word) == XMB_STRING) {
        return (object != kXMBNoString && CheckString(object)) || Fail("virtual text outside the data pool");
    }
    const uint32_t objectSize = qvXMBTypeSize(word);
    if (object > poolSize || objectSize > poolSize - object) {
        return Fail("virtual object outside the data pool");
    }
    return Claim(objectSize) && (objectSize == 0 || WalkValue(concrete, object, depth));
}
