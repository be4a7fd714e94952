// The record classes: what each kind of record does when the timeline reaches it, when the image is
// converted and when the movie is unloaded. Drawing belongs to the drawing code.

#include "qvFlash/qvFlashLocal.h"

namespace {

// The clip whose timeline is being run; p.target must be set before an Exec function is called.
qvFlashClip& Target(qvFlashPlayer& p) { return *p.target; }

// The usual way forward: the cursor decides which record runs next, so an Exec function that
// neither moves it nor hands over to qvFlashEndFrame would leave the timeline on the same record.
bool Next(qvFlashPlayer& p, int32_t record) {
    Target(p).cursor = p.records[record].next;
    return true;
}

bool ExecNext(qvFlashPlayer& p, int32_t record) { return Next(p, record); }

bool ExecRegister(qvFlashPlayer& p, int32_t record) {
    qvFlashRegister(p, record);
    return Next(p, record);
}

// Wraps the timeline to its start: the display list is rewound, the count of placed objects
// returns to 0, and the cursor goes to the first record of frame 1.
bool ExecEnd(qvFlashPlayer& p, int32_t) {
    qvFlashClip& c = Target(p);
    c.gotoTarget = 1;
    qvFlashRewind(c.list);
    c.placedCount = 0;
    c.currentFrame = 1;
    c.cursor = qvFlashFrameRecord(p, c.definition, 1);
    return true;
}

// The one Exec function whose answer is not fixed at true; qvFlashEndFrame decides it and the
// cursor is not moved here.
bool ExecShowFrame(qvFlashPlayer& p, int32_t) { return qvFlashEndFrame(Target(p)); }

bool ExecBackground(qvFlashPlayer& p, int32_t record) {
    p.backgroundColour = qvFlashLoad32(qvFlashRecordData(p, record) + 8);
    return Next(p, record);
}

bool ExecDoAction(qvFlashPlayer& p, int32_t record) {
    // Frames run through while a goto is pending queue no actions; the cursor still moves on.
    if (!Target(p).gotoPending) {
        qvFlashQueueActions(Target(p), record);
    }
    return Next(p, record);
}

bool ExecPlace(qvFlashPlayer& p, int32_t record) {
    qvFlashClip& c = Target(p);
    // The count rises only when qvFlashPlace answers true, so a refused placement does not count.
    if (qvFlashPlace(c.list, record)) {
        ++c.placedCount;
    }
    return Next(p, record);
}

bool ExecRemove(qvFlashPlayer& p, int32_t record) {
    qvFlashClip& c = Target(p);
    qvFlashRemoveDepth(c.list, qvFlashLoad16(qvFlashRecordData(p, record) + 8));
    --c.placedCount;
    return Next(p, record);
}

// The sprite's own records run only in its instances: the enclosing timeline goes on after its End.
bool ExecSprite(qvFlashPlayer& p, int32_t record) {
    qvFlashRegister(p, record);
    // The jump lands on the record after the sprite's End. A sprite with no End on record sets the
    // cursor to -1, which is no record index.
    const int32_t end = p.records[record].spriteEnd;
    Target(p).cursor = end >= 0 ? p.records[end].next : -1;
    return true;
}

void LoadNothing(qvFlashPlayer&, int32_t) {}

void DrawNothing(qvFlashPlayer&, int32_t, const qvFlashRenderState&, bool, qvFlashClip*) {}

void LoadRegister(qvFlashPlayer& p, int32_t record) { qvFlashRegister(p, record); }

// The 8-byte handle slot lies in the image itself, so whatever was stored there is cleared first.
// Registering already at load lets the sound be found by id before the timeline reaches its
// definition.
void LoadSound(qvFlashPlayer& p, int32_t record) {
    uint8_t* r = p.image + p.records[record].offset;
    qvFlashStore32(r + kOffSoundHandle, 0);
    qvFlashStore32(r + kOffSoundHandle + 4, 0);
    qvFlashRegister(p, record);
}

// Clears the slot again, so that no stale handle stays behind in the image.
void ReleaseSound(qvFlashPlayer& p, int32_t record) {
    uint8_t* r = p.image + p.records[record].offset;
    qvFlashStore32(r + kOffSoundHandle, 0);
    qvFlashStore32(r + kOffSoundHandle + 4, 0);
}

// Resets the fields kept inside the image. The record is not registered here; ExecRegister does
// that when the timeline reaches it.
void LoadEditText(qvFlashPlayer& p, int32_t record) {
    uint8_t* r = p.image + p.records[record].offset;
    r[kOffEditTextByte] = 0;
    qvFlashStore32(r + kOffEditTextWords, 0);
    qvFlashStore32(r + kOffEditTextWords + 4, 0);
}

// Gives each number a function of its own, so that a class can hold it as a plain function pointer
// like its other slots.
template <int K>
int KindOf() {
    return K;
}

// The slots are, in order: run by the timeline, draw, load, release, kind number. The initialisers
// are positional and load and release share a signature, so swapping those two would still
// compile.
const qvFlashRecordClass kEnd{ExecEnd, DrawNothing, LoadNothing, LoadNothing, KindOf<0>};
const qvFlashRecordClass kShowFrame{ExecShowFrame, DrawNothing, LoadNothing, LoadNothing, KindOf<1>};
const qvFlashRecordClass kShape{ExecRegister, qvFlashDrawShape, LoadNothing, LoadNothing, KindOf<2>};
const qvFlashRecordClass kButton{ExecRegister, DrawNothing, LoadNothing, LoadNothing, KindOf<7>};
const qvFlashRecordClass kBackground{ExecBackground, DrawNothing, LoadNothing, LoadNothing, KindOf<9>};
const qvFlashRecordClass kFont{ExecRegister, DrawNothing, LoadNothing, LoadNothing, KindOf<10>};
const qvFlashRecordClass kText{ExecRegister, qvFlashDrawText, LoadNothing, LoadNothing, KindOf<11>};
const qvFlashRecordClass kDoAction{ExecDoAction, DrawNothing, LoadNothing, LoadNothing, KindOf<12>};
const qvFlashRecordClass kSound{ExecRegister, DrawNothing, LoadSound, ReleaseSound, KindOf<14>};
const qvFlashRecordClass kStartSound{ExecNext, DrawNothing, LoadNothing, LoadNothing, KindOf<15>};
// Bitmaps register at load as well as on the timeline, so a shape's fill can find them through the
// dictionary before their own record has run.
const qvFlashRecordClass kBitsLossless{ExecRegister, DrawNothing, LoadRegister, LoadNothing, KindOf<20>};
const qvFlashRecordClass kPlace{ExecPlace, DrawNothing, LoadNothing, LoadNothing, KindOf<26>};
const qvFlashRecordClass kRemove{ExecRemove, DrawNothing, LoadNothing, LoadNothing, KindOf<kKindRemoveAnswer>};
const qvFlashRecordClass kEditText{ExecRegister, qvFlashDrawEditTextRecord, LoadEditText, LoadNothing, KindOf<37>};
const qvFlashRecordClass kSprite{ExecSprite, DrawNothing, LoadNothing, LoadNothing, KindOf<39>};
const qvFlashRecordClass kLabel{ExecNext, DrawNothing, LoadNothing, LoadNothing, KindOf<43>};
// The draw slot has no parameter for a morph ratio, so it draws nothing; qvFlashDrawMorphShape
// takes the ratio and stands outside these classes.
const qvFlashRecordClass kMorph{ExecRegister, DrawNothing, LoadNothing, LoadNothing, KindOf<46>};
const qvFlashRecordClass kBitsKeyed{ExecRegister, DrawNothing, LoadRegister, LoadNothing, KindOf<64>};
const qvFlashRecordClass kUnknown{ExecNext, DrawNothing, LoadNothing, LoadNothing, KindOf<999>};

}  // namespace

// The answer points to a shared constant and is never null: a kind not listed gets kUnknown, which
// draws nothing and is stepped over by the timeline.
const qvFlashRecordClass* qvFlashClassOfKind(uint32_t kind) {
    switch (kind) {
    case kKindEnd: return &kEnd;
    case kKindShowFrame: return &kShowFrame;
    case kKindDefineShape: return &kShape;
    case kKindDefineButton: return &kButton;
    case kKindBackground: return &kBackground;
    case kKindDefineFont: return &kFont;
    case kKindDefineText: return &kText;
    case kKindDoAction: return &kDoAction;
    case kKindDefineSound: return &kSound;
    case kKindStartSound: return &kStartSound;
    case kKindBitsLossless: return &kBitsLossless;
    case kKindPlaceObject2: return &kPlace;
    case kKindRemoveObject2: return &kRemove;
    case kKindEditText: return &kEditText;
    case kKindDefineSprite: return &kSprite;
    case kKindFrameLabel: return &kLabel;
    case kKindMorphShape: return &kMorph;
    case kKindBitsKeyed: return &kBitsKeyed;
    default: return &kUnknown;
    }
}

// The same object qvFlashClassOfKind gives for a sprite, so the two pointers compare equal.
const qvFlashRecordClass* qvFlashSpriteClass() { return &kSprite; }

// Character ids are read as 32 bits for every definition; ids beyond the dictionary are not kept.
void qvFlashRegister(qvFlashPlayer& p, int32_t record) {
    // Fonts keep their glyph count in the upper half of the word.
    const uint8_t* data = qvFlashRecordData(p, record);
    // A font word of 0x00400005 means id 5 with 64 glyphs; read as 32 bits it would be id 4194309
    // and fall outside the dictionary.
    const uint32_t id = qvFlashLoad32(data) == kKindDefineFont ? qvFlashLoad16(data + kOffCharacterId)
                                                               : qvFlashLoad32(data + kOffCharacterId);
    // When two definitions share an id, the one registered last wins.
    if (id < static_cast<uint32_t>(p.dictionaryLength)) {
        p.dictionary[id] = record;
    }
}

// Binary search for an exact offset, so the records must be sorted by ascending offset. With
// offsets 0, 12, 40 and 64, looking for 40 tries index 1, moves lo to 2 and finds it there. An
// offset between records, or an empty list, gives -1.
int32_t qvFlashRecordAt(const qvFlashPlayer& p, uint32_t offset) {
    int32_t lo = 0, hi = p.recordCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t at = p.records[mid].offset;
        if (at == offset) {
            return mid;
        }
        if (at < offset) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}
