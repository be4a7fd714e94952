/*
 * Validates a packed list of variable-sized reference entries once, then reads them by index or
 * pointer. Attach checks every size and counts the entries that lie whole within the payload; Get,
 * ForEach and Read rely on that count and do no bounds checks of their own. Strings are returned
 * as pointers into the payload, which must therefore stay alive.
 */
#include "qvCinematic/CinResCollection.h"

#include <cstring>

#include "qvCinematic/qvCinematicLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

uint32_t EntryHeaderSize(uint8_t flags) {
    return kCinResHeaderSize + ((flags & kCinResFlagHashcode) ? 8u : 0u);
}

}  // namespace

void CinResCollection::Attach(CinSpan refs) {
    Clear();
    if (!refs.Has(0, 4)) {
        QV_CIN_REPORT("reference collection too short");
        return;
    }
    payload = refs;
    const uint32_t stated = CinReadU32(refs.data);
    uint32_t offset = 4;
    int32_t whole = 0;
    for (uint32_t index = 0; index < stated; ++index) {
        if (!refs.Has(offset, kCinResHeaderSize)) {
            QV_CIN_REPORT("reference entry past the end of the collection");
            break;
        }
        const uint8_t flags = refs.data[offset + 1];
        const uint16_t size = CinReadU16(refs.data + offset + 2);
        // The minimum keeps the string length in Read, size less header, from wrapping below zero.
        // With a hashcode the header is 4 + 8 = 12 bytes, so a stated size of 10 ends the
        // collection here.
        if (size < EntryHeaderSize(flags) || !refs.Has(offset, size)) {
            QV_CIN_REPORT("reference entry size outside the collection");
            break;
        }
        offset += size;
        ++whole;
    }
    count = whole;
}

CinRes CinResCollection::Read(const uint8_t* entry) {
    CinRes res;
    res.entry = entry;
    res.type = entry[0];
    res.flags = entry[1];
    const uint16_t size = CinReadU16(entry + 2);
    const uint32_t header = EntryHeaderSize(res.flags);
    if (res.HasHashcode()) {
        res.hashcode = uint64_t{CinReadU32(entry + 4)} | uint64_t{CinReadU32(entry + 8)} << 32;
    }
    if ((res.flags & kCinResFlagString) != 0) {
        const char* text = reinterpret_cast<const char*>(entry + header);
        // The search stops at the end of the entry, so an unterminated string leaves the field
        // null instead of running into the next entry.
        const void* end = memchr(text, 0, size - header);
        if (end) {
            res.string = text;
            res.length = static_cast<uint32_t>(static_cast<const char*>(end) - text);
        } else {
            QV_CIN_REPORT("reference string without its terminator");
        }
    }
    return res;
}

bool CinResCollection::Get(int32_t index, CinRes& out) const {
    if (!(index >= 0 && index < NbRes())) {
        QV_CIN_REPORT("index>=0&&index<NbRes()");
        return false;
    }
    uint32_t offset = 4;
    // Sizes vary, so an entry is reached by adding up those before it: with sizes 12 and 20, index
    // 2 starts at 4 + 12 + 20 = 36.
    for (int32_t i = 0; i < index; ++i) {
        offset += CinReadU16(payload.data + offset + 2);
    }
    out = Read(payload.data + offset);
    return true;
}
