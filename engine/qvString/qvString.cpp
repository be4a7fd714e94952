#include "qvString/qvString.h"

#include <type_traits>

#include "qvSys/qvSysLog.h"

qvString g_qvString;

qvString::qvString() : qvLibrary("qvString", 1, 1, 0, "Dec 14 2006", "12:43:11") {}

bool qvString::Init() {
    initialised = true;
    return true;
}

void qvString::Term() { initialised = false; }

namespace {

bool IsSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// A byte writer bounded by room. A character is taken only when it fits whole together with the
// terminator that may still follow it; so a cut text always keeps room for its terminator.
class Utf8Writer {
public:
    Utf8Writer(const char* name, int room, char* destination, int count)
        : name(name), room(room), out(reinterpret_cast<uint8_t*>(destination)), count(count) {}

    bool WantsMore(int read) const { return count == kStringWholeText || read < count; }

    // False when the character had to be left out: the text is cut there.
    bool Put(const uint8_t* bytes, int size, int readAfter) {
        const int terminator = WantsMore(readAfter) ? 1 : 0;
        if (written + size + terminator > room) {
            QV_LOG_WARN(g_qvString, "%s: room %d too small, text cut after %d bytes", name, room, written);
            cut = true;
            return false;
        }
        for (int i = 0; i < size; ++i) {
            out[written++] = bytes[i];
        }
        return true;
    }

    // The terminator goes in when the whole text was asked for, the source ended early, or the text was cut.
    int Finish(int read, bool sourceEnded) {
        if (cut || count == kStringWholeText || (sourceEnded && read < count)) {
            out[written++] = 0;
        }
        return written;
    }

private:
    const char* name;
    int room;
    uint8_t* out;
    int count;
    int written = 0;
    bool cut = false;
};

}  // namespace

int qvStringCopyN(const char* source, char* destination, int n) {
    int copied = 0;
    while (copied < n && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    return copied;
}

int qvStringCompareN(const char* text, const char* prefix, int n) {
    int i = 0;
    while (i < n && text[i] != '\0' && prefix[i] != '\0' && text[i] == prefix[i]) {
        ++i;
    }
    if (i == n) {
        return 0;
    }
    return text[i] != '\0' ? 1 : -1;
}

namespace {

// Latin-1 bytes are the first 256 code points, so both sources share the UTF-16 encoding rule.
template <typename Unit>
int ConvertToUtf8(const char* name, int room, const Unit* source, char* destination, int count) {
    if (room <= 0) {
        return 0;
    }
    QV_GUARD_RET(g_qvString, source && destination, 0, "%s without a source or destination", name);
    Utf8Writer writer(name, room, destination, count);
    int read = 0;
    bool ended = false;
    while (writer.WantsMore(read)) {
        const uint16_t unit = static_cast<std::make_unsigned_t<Unit>>(source[read]);
        if (unit == 0) {
            ended = true;
            break;
        }
        ++read;
        uint8_t bytes[3];
        int size = 0;
        if (unit < 0x80) {
            bytes[size++] = static_cast<uint8_t>(unit);
        } else if (unit < 0x800) {
            bytes[size++] = static_cast<uint8_t>(0xC0 | (unit >> 6));
            bytes[size++] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        } else if (!IsSurrogate(unit)) {  // a surrogate produces nothing
            bytes[size++] = static_cast<uint8_t>(0xE0 | (unit >> 12));
            bytes[size++] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
            bytes[size++] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        }
        if (!writer.Put(bytes, size, read)) {
            break;
        }
    }
    return writer.Finish(read, ended);
}

}  // namespace

int qvStringUtf16ToUtf8(int room, const uint16_t* source, char* destination, int count) {
    return ConvertToUtf8("qvStringUtf16ToUtf8", room, source, destination, count);
}

int qvStringLatin1ToUtf8(int room, const char* source, char* destination, int count) {
    return ConvertToUtf8("qvStringLatin1ToUtf8", room, source, destination, count);
}

namespace {

// Decodes one character of one to three bytes. False at the terminator, at a lead byte that is not
// decoded (a continuation byte or a four-byte lead), and at a sequence cut by the terminator.
// Continuation bytes are otherwise taken as they come.
bool DecodeUtf8(const uint8_t*& p, uint16_t& unit) {
    const uint8_t lead = p[0];
    if (lead == 0) {
        return false;
    }
    if (lead < 0x80) {
        unit = lead;
        p += 1;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (p[1] == 0) {
            return false;
        }
        unit = static_cast<uint16_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return true;
    }
    if ((lead & 0xF0) == 0xE0) {
        if (p[1] == 0 || p[2] == 0) {
            return false;
        }
        unit = static_cast<uint16_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
        return true;
    }
    return false;
}

}  // namespace

int qvStringUtf8ToUtf16(int room, const char* source, uint16_t* destination, int count) {
    if (room <= 0) {
        return 0;
    }
    QV_GUARD_RET(g_qvString, source && destination, 0, "qvStringUtf8ToUtf16 without a source or destination");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
    int units = 0;
    uint16_t unit = 0;
    while ((count == kStringWholeText || units < count) && DecodeUtf8(p, unit)) {
        destination[units++] = unit;
        if (units >= room) {
            return room + 1;
        }
    }
    if (count == kStringWholeText || units < count) {
        destination[units++] = 0;
    }
    return units;
}

int qvStringUtf8Length(const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int characters = 0;
    while (*p != 0) {
        const int size = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : 1;
        ++p;
        for (int i = 1; i < size && *p != 0; ++i) {  // a sequence cut by the terminator ends there
            ++p;
        }
        ++characters;
    }
    return characters;
}

int qvStringUtf8Size(uint16_t unit) {
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800) {
        return 2;
    }
    return IsSurrogate(unit) ? 1 : 3;
}
