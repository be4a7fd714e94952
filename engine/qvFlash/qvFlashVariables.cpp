// Movie variables: a fixed table of records used as a hash table with coalesced chains, the target
// paths that name clips and variables, and the conversions between numbers and texts.

#include <cmath>
#include <cstdio>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

// Clears bit 5 of each byte, so 'a' (0x61) and 'A' (0x41) both hash as 0x41, in step with the
// case-blind name comparison. It also merges some characters that are not letters, which costs an
// extra collision and no wrong match, since Matches still compares the names.
constexpr uint32_t kHashCaseMask = 0xDFDFDFDFu;
constexpr int kNumberDecimals = 10000;   // four decimals
// Fractions from here up become the next whole number: 2.9995 is written as 3. This also keeps the
// rounded decimals below 10000, which would need a fifth digit.
constexpr float kRoundUpFraction = 0.999f;

// A null link counts as free, so a chain walk ends at a null next as well as at a record not yet
// filled.
bool IsFree(const qvFlashVariable* r) { return !r || r->type == kVarFree; }

bool Matches(const qvFlashVariable& r, const char* name, int32_t scope) {
    return r.type != kVarFree && r.scope == scope && qvFlashEqualNoCase(r.name, name);
}

// The caller must lower t.used and unhook any record that links here; this clears the one record
// alone.
void Free(qvFlashVariable& r) {
    r.type = kVarFree;
    r.scope = 0;
    r.next = nullptr;
    r.name[0] = '\0';
}

// Scans from the start and does not claim the record: it stays free, and would be found again,
// until the caller gives it a type. A full table is logged and answers null, and the setters then
// drop the value.
qvFlashVariable* FirstFree(qvFlashVariableTable& t) {
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.records[i].type == kVarFree) {
            return &t.records[i];
        }
    }
    qvLogInfo(qvFlashGetLibrary(), "Not enough elements in the variables array, set 'numActionVar' to a higher value.\n");
    return nullptr;
}

uint32_t OwnSlot(qvFlashVariableTable& t, const qvFlashVariable& r) { return qvFlashVarHash(r.name, r.scope, t.count); }

// The record whose next link is r, walking the chain of r's own slot; null when r heads it.
qvFlashVariable* Predecessor(qvFlashVariableTable& t, qvFlashVariable* r) {
    // The walk starts from the slot hashed from r's name and scope, so it must run before either
    // is cleared or overwritten.
    for (qvFlashVariable* x = &t.records[OwnSlot(t, *r)]; x && x != r; x = x->next) {
        if (x->next == r) {
            return x;
        }
    }
    return nullptr;
}

// The next link is left alone, so contents can shift along a chain while its links stay in place.
void MoveValue(qvFlashVariable& to, const qvFlashVariable& from) {
    to.type = from.type;
    to.scope = from.scope;
    memcpy(to.name, from.name, sizeof to.name);
    memcpy(to.text, from.text, sizeof to.text);
}

// Names longer than a record holds are looked up by the part a record keeps.
struct Name {
    explicit Name(const char* text) { qvFlashCopyName(buffer, text ? text : ""); }
    char buffer[kFlashTextSize];
};

// The name is cut to the stored length first, so that hashing and comparing see the same text the
// record keeps. The caller writes the value itself after this returns.
qvFlashVariable* SetCommon(qvFlashVariableTable& t, const char* name, int32_t scope, int32_t type) {
    const Name key(name);
    qvFlashVariable* r = qvFlashVarFindOrAdd(t, key.buffer, scope);
    if (!r) {
        return nullptr;
    }
    // A record that comes back still free is a new one: it gets its name and scope here and is
    // counted once. An existing record just changes type, so this test must come before the type
    // is set.
    if (r->type == kVarFree) {
        memcpy(r->name, key.buffer, sizeof r->name);
        r->scope = scope;
        ++t.used;
    }
    r->type = type;
    return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Copies at most kFlashTextSize - 1 characters and terminates the field; null text gives an empty
// one.
void qvFlashCopyName(char (&field)[kFlashTextSize], const char* text) {
    size_t n = 0;
    while (text && n < kFlashTextSize - 1 && text[n]) {
        field[n] = text[n];
        ++n;
    }
    field[n] = '\0';
}

bool qvFlashEqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (qvFlashLowerAscii(*a) != qvFlashLowerAscii(*b)) {
            return false;
        }
        // Both characters are equal here, so one terminator means that both texts have ended.
        if (!*a) {
            return true;
        }
    }
}

// Adds the name's four-byte words, case folded, to the scope and takes the remainder by the table
// size. A tail of one to three bytes replaces the low bytes of the previous word: for "abcde" the
// second word added is that of "abcd" with its low byte changed to 'e'. Empty names go to slot 0
// in any scope.
uint32_t qvFlashVarHash(const char* name, int32_t scope, int32_t count) {
    if (count <= 0 || !name || !name[0]) {
        return 0;
    }
    uint32_t sum = static_cast<uint32_t>(scope);
    const size_t length = strlen(name);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    uint32_t previous = 0;
    size_t i = 0;
    for (; length - i >= 4; i += 4) {
        previous = qvFlashLoad32(p + i) & kHashCaseMask;
        sum += previous;
    }
    const size_t rest = length - i;
    if (rest) {
        uint32_t low = 0;
        for (size_t k = 0; k < rest; ++k) {
            low |= uint32_t{p[i + k]} << (8 * k);
        }
        // rest is 1 to 3 here, so the shift stays below 32 bits.
        const uint32_t lowMask = (1u << (8 * rest)) - 1u;
        sum += ((previous & ~lowMask) | low) & kHashCaseMask;
    }
    return sum % static_cast<uint32_t>(count);
}

// Walks from the hashed slot. If that slot holds a record of another chain, the name and scope
// tests reject what follows and the answer is null. A returned pointer is good until the next add
// or delete, as both can move records.
qvFlashVariable* qvFlashVarFind(qvFlashVariableTable& t, const char* name, int32_t scope) {
    if (t.count <= 0 || !name) {
        return nullptr;
    }
    const Name key(name);
    for (qvFlashVariable* r = &t.records[qvFlashVarHash(key.buffer, scope, t.count)]; !IsFree(r); r = r->next) {
        if (Matches(*r, key.buffer, scope)) {
            return r;
        }
    }
    return nullptr;
}

// Keeps the rule that a chain starts at the slot its names hash to. A new record is returned still
// free, and the caller must fill it before using the table again. The name is hashed uncut here,
// so pass one already cut to the stored length, as SetCommon does.
qvFlashVariable* qvFlashVarFindOrAdd(qvFlashVariableTable& t, const char* name, int32_t scope) {
    if (t.count <= 0 || !name) {
        return nullptr;
    }
    const uint32_t slot = qvFlashVarHash(name, scope, t.count);
    qvFlashVariable* head = &t.records[slot];
    if (head->type == kVarFree) {
        head->next = nullptr;
        return head;
    }
    // The head is in its own slot, so this chain is the right one: a match is returned, otherwise
    // a free record is linked after the last.
    if (OwnSlot(t, *head) == slot) {
        qvFlashVariable* last = head;
        for (qvFlashVariable* r = head; !IsFree(r); r = r->next) {
            if (Matches(*r, name, scope)) {
                return r;
            }
            last = r;
        }
        qvFlashVariable* added = FirstFree(t);
        if (added) {
            last->next = added;
            added->next = nullptr;
        }
        return added;
    }
    // The slot holds a record of another chain: it moves to a free record and the slot heads this chain.
    qvFlashVariable* moved = FirstFree(t);
    // Nothing has been changed yet, so a full table leaves the other chain whole.
    if (!moved) {
        return nullptr;
    }
    // Must come before Free, which clears the name and scope the search hashes. Example: a record
    // of slot 3 overflowed into slot 0, and now a name hashing to 0 arrives. The record moves to a
    // free slot, the link that led to slot 0 is turned to it, and slot 0 is handed out.
    qvFlashVariable* before = Predecessor(t, head);
    MoveValue(*moved, *head);
    moved->next = head->next;
    if (before) {
        before->next = moved;
    }
    Free(*head);
    return head;
}

void qvFlashVarSetNumber(qvFlashVariableTable& t, const char* name, float value, int32_t scope) {
    if (qvFlashVariable* r = SetCommon(t, name, scope, kVarNumber)) {
        r->number = value;
    }
}

void qvFlashVarSetString(qvFlashVariableTable& t, const char* name, const char* text, int32_t scope) {
    char copy[kFlashTextSize];
    qvFlashCopyName(copy, text);  // the text may be this very record's
    if (qvFlashVariable* r = SetCommon(t, name, scope, kVarTextCopy)) {
        memcpy(r->text, copy, sizeof copy);
    }
}

// Keeps the pointer and not the characters, so the text must outlive the record or its next
// assignment. Later reads see changes made to that text.
void qvFlashVarSetStringRef(qvFlashVariableTable& t, const char* name, const char* text, int32_t scope) {
    if (qvFlashVariable* r = SetCommon(t, name, scope, kVarTextRef)) {
        r->ref = text ? text : "";
    }
}

void qvFlashVarSetWritableRef(qvFlashVariableTable& t, const char* name, char* text, int32_t scope) {
    if (qvFlashVariable* r = SetCommon(t, name, scope, kVarWritableRef)) {
        r->ref = text ? text : "";
    }
}

// Scope 0 deletes every variable of every clip but the root.
void qvFlashVarDeleteScope(qvFlashVariableTable& t, int32_t scope) {
    for (int32_t i = 0; i < t.count;) {
        qvFlashVariable& r = t.records[i];
        const bool match = r.type != kVarFree && (scope == 0 ? r.scope != 0 : r.scope == scope);
        if (!match) {
            ++i;
            continue;
        }
        // A record with successors is removed by shifting contents back one place, so the chain
        // still starts at its own slot. For A, B, C with A deleted, A's place takes B, B's place
        // takes C, and C's old place is freed.
        if (!IsFree(r.next)) {
            qvFlashVariable* q = &r;
            while (!IsFree(q->next->next)) {
                MoveValue(*q, *q->next);
                q = q->next;
            }
            MoveValue(*q, *q->next);
            Free(*q->next);
            q->next = nullptr;
            --t.used;
            continue;  // the same position holds the next record of the chain now
        }
        // The last record of a chain has nothing to shift, so the link to it is cut, before Free
        // erases the name that Predecessor needs.
        if (qvFlashVariable* before = Predecessor(t, &r)) {
            before->next = nullptr;
        }
        Free(r);
        --t.used;
        ++i;
    }
}

// Walks a slash path up to a colon or the end. From a clip, "../menu:score" goes to the parent,
// then to its child "menu", and stops. A leading slash climbs to the root first, a trailing slash
// is accepted, and a missing child or a step above the root gives null.
qvFlashClip* qvFlashFindTarget(qvFlashClip* start, const char* path) {
    if (!start) {
        return nullptr;
    }
    if (!path || !*path || *path == ':') {
        return start;
    }
    qvFlashClip* c = start;
    const char* p = path;
    if (*p == '/') {
        while (c->parent) {
            c = c->parent;
        }
        ++p;
    }
    while (*p && *p != ':') {
        size_t length = 0;
        while (p[length] && p[length] != '/' && p[length] != ':') {
            ++length;
        }
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            c = c->parent;
        } else {
            c = qvFlashFindChild(*c, p, length);
        }
        if (!c) {
            return nullptr;
        }
        p += length;
        if (*p == '/') {
            ++p;
        }
    }
    return c;
}

// Splits at the first colon: "/a/b:x" gives clip /a/b and name "x", while a bare "x" gives the
// start clip. "/a/b" names a clip alone and leaves the name null. The name can be set while the
// clip is null, so callers test both.
qvFlashClip* qvFlashSplitVariablePath(qvFlashClip* start, const char* path, const char** name) {
    *name = nullptr;
    if (!path) {
        return nullptr;
    }
    if (const char* colon = strchr(path, ':')) {
        *name = colon + 1;
        return qvFlashFindTarget(start, path);
    }
    if (strchr(path, '/')) {
        return qvFlashFindTarget(start, path);
    }
    *name = path;
    return start;
}

void qvFlashSetByPath(qvFlashClip* start, const char* path, qvFlashSetKind kind, float number, const char* text) {
    const char* name = nullptr;
    qvFlashClip* clip = qvFlashSplitVariablePath(start, path, &name);
    if (!clip || !name) {
        return;
    }
    // Raised before the write, so it is set even when the table has no room for the variable.
    clip->flags |= kClipHasVariables;
    qvFlashVariableTable& t = clip->player->variables;
    switch (kind) {
    case qvFlashSetKind::Number: qvFlashVarSetNumber(t, name, number, clip->instanceId); break;
    case qvFlashSetKind::Copy: qvFlashVarSetString(t, name, text, clip->instanceId); break;
    case qvFlashSetKind::Ref: qvFlashVarSetStringRef(t, name, text, clip->instanceId); break;
    case qvFlashSetKind::WritableRef:
        qvFlashVarSetWritableRef(t, name, const_cast<char*>(text), clip->instanceId);
        break;
    }
}

// resolved separates a path whose clip was not found from a clip that was found but lacks the
// variable.
static qvFlashVariable* FindByPath(qvFlashClip* start, const char* path, bool* resolved) {
    const char* name = nullptr;
    qvFlashClip* clip = qvFlashSplitVariablePath(start, path, &name);
    if (resolved) {
        *resolved = clip != nullptr;
    }
    if (!clip || !name) {
        return nullptr;
    }
    return qvFlashVarFind(clip->player->variables, name, clip->instanceId);
}

// An unresolved path returns false and leaves text untouched; a missing variable on a found clip
// also returns false but empties it.
bool qvFlashGetTextByPath(qvFlashClip* start, const char* path, char (&text)[kFlashTextSize], bool* resolved) {
    bool found = false;
    const qvFlashVariable* r = FindByPath(start, path, &found);
    if (resolved) {
        *resolved = found;
    }
    if (!found) {
        return false;
    }
    if (!r) {
        text[0] = '\0';
        return false;
    }
    if (r->type == kVarNumber) {
        qvFlashNumberToText(r->number, text);
    } else {
        qvFlashCopyName(text, r->type == kVarTextCopy ? r->text : r->ref);
    }
    return true;
}

const qvFlashVariable* qvFlashFindVariableByPath(qvFlashClip* start, const char* path) {
    return FindByPath(start, path, nullptr);
}

// Text values are converted on each read; the record keeps its type.
bool qvFlashGetNumberByPath(qvFlashClip* start, const char* path, float* value) {
    const qvFlashVariable* r = FindByPath(start, path, nullptr);
    if (!r) {
        *value = 0.0f;
        return false;
    }
    *value = r->type == kVarNumber ? r->number : qvFlashTextToNumber(r->type == kVarTextCopy ? r->text : r->ref);
    return true;
}

// Reads the leading number and stops at the first other character, so "12px" is 12. After the
// first dot further dots are skipped: "1.2.5" gives 1.25. A lowercase 'e' anywhere makes the
// result 0, so "1e3" is 0.
float qvFlashTextToNumber(const char* text) {
    if (!text || strchr(text, 'e')) {
        return 0.0f;
    }
    const char* p = text;
    double sign = 1.0;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1.0 : 1.0;
        ++p;
    }
    double value = 0.0;
    for (; IsDigit(*p); ++p) {
        value = value * 10.0 + (*p - '0');
    }
    if (*p == '.') {
        double scale = 0.1;
        for (++p; IsDigit(*p) || *p == '.'; ++p) {
            if (IsDigit(*p)) {
                value += (*p - '0') * scale;
                scale *= 0.1;
            }
        }
    }
    return static_cast<float>(sign * value);
}

void qvFlashNumberToText(float value, char (&text)[kFlashTextSize]) {
    const bool negative = value < 0.0f;
    double magnitude = std::fabs(static_cast<double>(value));
    double whole = std::trunc(magnitude);
    double fraction = magnitude - whole;
    if (fraction >= kRoundUpFraction) {
        whole += 1.0;
        fraction = 0.0;
    }
    int decimals = static_cast<int>(std::lround(fraction * kNumberDecimals));
    char digits[8] = {};
    if (decimals != 0) {
        // The padding keeps zeros after the point: 0.05 gives 500, then "0500", trimmed to "05"
        // and written as 0.05. decimals is not zero here, so the trim leaves a significant digit.
        snprintf(digits, sizeof digits, "%04d", decimals);
        for (int i = 3; i > 0 && digits[i] == '0'; --i) {
            digits[i] = '\0';
        }
    }
    snprintf(text, kFlashTextSize, "%s%.0f%s%s", negative ? "-" : "", whole, decimals ? "." : "", digits);
}
