// The player object: the library descriptor and its host table, the arena and its size, creation,
// loading, the per-frame update, unloading, destruction and the binding of textures to bitmaps.

#include <new>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

// Runs a movie player's life inside one caller-supplied block: a handle word, the player object,
// then an arena from which loading cuts its pools. Creation builds the object and loads the image;
// loading checks it, cuts the pools, builds a side table of records and resets the root clip.
// Updates step that clip, and destruction unloads the movie and clears the handle word. The image
// is used in place, so binding a texture or sound writes into its records, usually dropping the id
// from the dictionary. The host table supplies the clock, the lock and the default command
// callback.
qvFlashPlayer* g_qvFlashCurrentPlayer = nullptr;
qvFlashPlayer* g_qvFlashCurrentPlayerMirror = nullptr;
// Head of a doubly linked list, newest player first. A player joins at the start of a load and
// leaves on unload or when that load fails.
qvFlashPlayer* g_qvFlashLoadedPlayers = nullptr;

namespace {

constexpr size_t kArenaAlign = 8;       // our records hold pointers
constexpr int32_t kMaxUpdateFrames = 4;  // frames one update may run with catch-up

qvFlashHost g_host;

// Rounds up to a multiple of 8: 13 becomes (13 + 7) & ~7 = 16, while 16 stays 16. The mask works
// only while kArenaAlign is a power of two.
size_t RoundUp(size_t n) { return (n + kArenaAlign - 1) & ~(kArenaAlign - 1); }
// Settings counts are signed, so a negative one becomes 0 here instead of a huge size_t.
size_t Count(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0u; }

// The pieces loading cuts from the arena, in order; the memory size is their rounded sum.
struct ArenaPlan {
    enum Piece {
        kClips, kClipQueues, kClipInUse, kButtons, kButtonInUse, kDictionary, kEntries, kVariables, kStack,
        kRootQueue, kDrawWords, kClipPairs, kMaskWords, kMaskPairs, kRecords, kPieceCount
    };
    size_t bytes[kPieceCount];
};

// Sizing and loading both go through this function, which keeps the reported memory size in step
// with what is cut. A new piece needs an enum value, a size here and an Alloc call during the
// load. The sizes are unrounded; the rounding happens in the sum and in ArenaAlloc.
ArenaPlan PlanArena(const qvFlashSettings& s, const qvFlashImageInfo& info) {
    const size_t clips = info.clipCount;
    const size_t queue = Count(s.numClipActions);
    const size_t buttons = Count(s.numButtonStates);
    const size_t masks = Count(s.numMaskPoints);
    ArenaPlan plan;
    plan.bytes[ArenaPlan::kClips] = clips * sizeof(qvFlashClip);
    plan.bytes[ArenaPlan::kClipQueues] = clips * queue * sizeof(int32_t);
    plan.bytes[ArenaPlan::kClipInUse] = clips;
    plan.bytes[ArenaPlan::kButtons] = buttons * sizeof(qvFlashButtonState);
    plan.bytes[ArenaPlan::kButtonInUse] = buttons;
    // Ids index the dictionary directly, so the highest id needs one slot more than its value.
    plan.bytes[ArenaPlan::kDictionary] = (size_t{info.highestId} + 1) * sizeof(int32_t);
    plan.bytes[ArenaPlan::kEntries] = size_t{info.entryCount} * sizeof(qvFlashDisplayEntry);
    plan.bytes[ArenaPlan::kVariables] = Count(s.numActionVar) * sizeof(qvFlashVariable);
    plan.bytes[ArenaPlan::kStack] = Count(s.sizeActionStack);
    plan.bytes[ArenaPlan::kRootQueue] = queue * sizeof(int32_t);
    plan.bytes[ArenaPlan::kDrawWords] = Count(s.numDrawWords) * sizeof(uint32_t);
    plan.bytes[ArenaPlan::kClipPairs] = Count(s.numClipPairs) * 2 * sizeof(uint32_t);
    plan.bytes[ArenaPlan::kMaskWords] = masks * sizeof(uint32_t);
    plan.bytes[ArenaPlan::kMaskPairs] = masks * 2 * sizeof(uint32_t);
    plan.bytes[ArenaPlan::kRecords] = size_t{info.recordCount} * sizeof(qvFlashRecord);
    return plan;
}

// Null (no message) when the arena cannot hold the piece.
void* ArenaAlloc(qvFlashPlayer& p, size_t size) {
    // Alignment is worked out on the offset from arenaBase, which gives aligned pointers only
    // because the base itself is 8-aligned. With 13 bytes used, the next piece starts at offset 16
    // after 3 bytes of padding.
    uint8_t* start = p.arenaBase + RoundUp(static_cast<size_t>(p.arenaPos - p.arenaBase));
    const size_t padding = static_cast<size_t>(start - p.arenaPos);
    // arenaUsed equals arenaPos minus arenaBase, padding included, and a refused request changes
    // neither. A piece of size 0 normally gets a non-null pointer, but null if the padding alone
    // passes the capacity, so callers test for null only where a count is not zero.
    if (p.arenaUsed + padding + size > p.arenaCapacity) {
        return nullptr;
    }
    p.arenaPos = start + size;
    p.arenaUsed += padding + size;
    return start;
}

template <typename T>
T* Alloc(qvFlashPlayer& p, const ArenaPlan& plan, ArenaPlan::Piece piece) {
    return static_cast<T*>(ArenaAlloc(p, plan.bytes[piece]));
}

void Link(qvFlashPlayer& p) {
    p.prevPlayer = nullptr;
    p.nextPlayer = g_qvFlashLoadedPlayers;
    if (g_qvFlashLoadedPlayers) {
        g_qvFlashLoadedPlayers->prevPlayer = &p;
    }
    g_qvFlashLoadedPlayers = &p;
}

// A player without a predecessor is taken off the head only if it really is the head, so calling
// this for a player that is not linked leaves the list as it was.
void Unlink(qvFlashPlayer& p) {
    if (p.prevPlayer) {
        p.prevPlayer->nextPlayer = p.nextPlayer;
    } else if (g_qvFlashLoadedPlayers == &p) {
        g_qvFlashLoadedPlayers = p.nextPlayer;
    }
    if (p.nextPlayer) {
        p.nextPlayer->prevPlayer = p.prevPlayer;
    }
    p.nextPlayer = p.prevPlayer = nullptr;
}

// Cuts the pools and threads their free lists. On false, the pieces already cut stay counted in
// the arena and no free list has been built; the caller then abandons the load.
bool CutPools(qvFlashPlayer& p, const ArenaPlan& plan) {
    const int32_t queue = static_cast<int32_t>(Count(p.settings.numClipActions));
    p.clipCount = p.info.clipCount;
    p.clips = Alloc<qvFlashClip>(p, plan, ArenaPlan::kClips);
    p.clipQueues = Alloc<int32_t>(p, plan, ArenaPlan::kClipQueues);
    p.clipInUse = Alloc<uint8_t>(p, plan, ArenaPlan::kClipInUse);
    p.buttonCount = static_cast<int32_t>(Count(p.settings.numButtonStates));
    p.buttons = Alloc<qvFlashButtonState>(p, plan, ArenaPlan::kButtons);
    p.buttonInUse = Alloc<uint8_t>(p, plan, ArenaPlan::kButtonInUse);
    p.dictionaryLength = p.info.highestId + 1;
    p.dictionary = Alloc<int32_t>(p, plan, ArenaPlan::kDictionary);
    qvFlashDisplayEntry* entries = Alloc<qvFlashDisplayEntry>(p, plan, ArenaPlan::kEntries);
    uint8_t* stack = Alloc<uint8_t>(p, plan, ArenaPlan::kStack);
    qvFlashVariable* variables = Alloc<qvFlashVariable>(p, plan, ArenaPlan::kVariables);
    // The test comes before the first placement new, so no element is constructed in a missing
    // piece. The dictionary is tested without a count because it has at least one slot.
    if ((p.clipCount && (!p.clips || !p.clipQueues || !p.clipInUse)) ||
        (p.buttonCount && (!p.buttons || !p.buttonInUse)) || !p.dictionary ||
        (p.info.entryCount && !entries) || (plan.bytes[ArenaPlan::kStack] && !stack) ||
        (plan.bytes[ArenaPlan::kVariables] && !variables)) {
        return false;
    }
    p.freeClips = nullptr;
    // Walking down from the last index while pushing at the front leaves clip 0 at the head, so
    // the free list runs in index order. The button and entry pools below do the same.
    for (int32_t i = p.clipCount - 1; i >= 0; --i) {
        qvFlashClip* c = new (&p.clips[i]) qvFlashClip();
        c->player = &p;
        // Clips share one block of queues, each owning a slice of numClipActions words: with 16
        // per clip, clip 3 starts at word 48.
        c->actions.queue = p.clipQueues + static_cast<size_t>(i) * queue;
        c->link = p.freeClips;
        p.freeClips = c;
        p.clipInUse[i] = 0;
    }
    p.freeClipCount = p.clipCount;
    p.freeButtons = nullptr;
    for (int32_t i = p.buttonCount - 1; i >= 0; --i) {
        qvFlashButtonState* b = new (&p.buttons[i]) qvFlashButtonState();
        b->type = kInstanceButton;
        b->link = p.freeButtons;
        p.freeButtons = b;
        p.buttonInUse[i] = 0;
    }
    p.freeButtonCount = p.buttonCount;
    p.clipPoolInUse = true;
    // -1 marks an id without a record. It must be in place before Convert runs the OnLoad hooks,
    // or the fill would wipe what a hook stored.
    for (int32_t i = 0; i < p.dictionaryLength; ++i) {
        p.dictionary[i] = -1;
    }
    qvFlashEntryPool& pool = p.entryPool;
    pool = qvFlashEntryPool();
    pool.entries = entries;
    for (int32_t i = p.info.entryCount - 1; i >= 0; --i) {
        qvFlashDisplayEntry* e = new (&entries[i]) qvFlashDisplayEntry();
        e->next = pool.free;
        pool.free = e;
    }
    pool.total = pool.freeCount = p.info.entryCount;
    p.stack.base = stack;
    // Rounds the stack down to whole values, which the mask does correctly only while
    // sizeof(qvFlashValue) is a power of two. The value top then starts at the far end and the
    // text top at the base.
    p.stack.size = plan.bytes[ArenaPlan::kStack] & ~(sizeof(qvFlashValue) - 1);
    p.stack.top = reinterpret_cast<qvFlashValue*>(stack + p.stack.size);
    p.stack.textTop = stack;
    p.stack.count = 0;
    p.variables.records = variables;
    p.variables.count = static_cast<int32_t>(Count(p.settings.numActionVar));
    p.variables.used = 0;
    for (int32_t i = 0; i < p.variables.count; ++i) {
        new (&variables[i]) qvFlashVariable();
    }
    return true;
}

// One side-table entry per record; the kind words and next offsets of the image stay as stored.
uint32_t Convert(qvFlashPlayer& p) {
    // Three passes, in an order that matters: the first fills offsets and classes, the second
    // needs those to turn a sprite's end offset into a record index, and the OnLoad hooks come
    // last, when each sprite's end is known. At least one record is required, since records 0 and
    // last are used without a test.
    uint32_t offset = kFlashHeaderSize;
    uint32_t frames = 0;
    for (int32_t i = 0; i < p.recordCount; ++i) {
        const uint32_t kind = qvFlashLoad32(p.image + offset);
        const uint32_t next = qvFlashLoad32(p.image + offset + 4);
        qvFlashRecord& r = p.records[i];
        r.cls = i == 0 ? qvFlashSpriteClass() : qvFlashClassOfKind(kind);
        // The stored next value is a distance in bytes from this record, with 0 marking the last
        // one. A record at offset 100 with next 40 has size 40 and its successor at 140; the last
        // record runs to the end of the image.
        r.next = next ? i + 1 : -1;
        r.offset = offset;
        r.size = next ? next : static_cast<uint32_t>(p.imageSize - offset);
        r.spriteEnd = -1;
        // Counts show-frame records along the whole chain apart from record 0, which is treated as
        // the root sprite whatever its kind word says.
        frames += i > 0 && kind == kKindShowFrame;
        offset += next;
    }
    const int32_t last = p.recordCount - 1;
    for (int32_t i = 1; i < p.recordCount; ++i) {
        if (p.records[i].cls == qvFlashSpriteClass()) {
            const uint32_t o = p.records[i].offset;
            p.records[i].spriteEnd = qvFlashRecordAt(p, o + qvFlashLoad32(p.image + o + kFlashSpriteFrameTable));
        }
    }
    p.records[0].spriteEnd = last;
    for (int32_t i = 1; i < p.recordCount; ++i) {
        p.records[i].cls->OnLoad(p, i);
    }
    // The last record carries the texture binding table: its count sits at byte 12 and the entries
    // start at byte 16, where qvFlashBindTexture reads them.
    p.bindingOffset = p.records[last].offset;
    p.bindingCount = qvFlashLoad32(p.image + p.bindingOffset + 12);
    return frames;
}

// A handle points at the first word of the block, which holds the player's address. That word is
// null after a failed creation or a destruction, so calls through the old handle do nothing as
// long as the block itself still exists.
qvFlashPlayer* PlayerOf(qvFlashHandle handle) { return handle ? *handle : nullptr; }

}  // namespace

qvFlashLibrary::qvFlashLibrary() : qvLibrary("qvFlash", 2, 41, 4, __DATE__, __TIME__) {}

qvFlashLibrary& qvFlashGetLibrary() {
    static qvFlashLibrary library;
    return library;
}

// The table is copied, so later edits to the caller's struct have no effect until it is installed
// again; null restores the defaults. Do not swap hosts while the lock is held, because
// qvFlashUnlock looks the mutex up afresh. Existing players keep the command callback they took at
// creation.
void qvFlashInstallHost(const qvFlashHost* host) {
    g_host = host ? *host : qvFlashHost();
    qvFlashGetLibrary().logChannel = g_host.logChannel;
}

const qvFlashHost& qvFlashGetHost() { return g_host; }

void qvFlashLock() {
    if (g_host.flashLock) {
        g_host.flashLock->Lock();
    }
}

void qvFlashUnlock() {
    if (g_host.flashLock) {
        g_host.flashLock->Unlock();
    }
}

float qvFlashClock() { return g_host.GetTime ? g_host.GetTime() : 0.0f; }

// Saves the current player and puts it back on destruction, so scopes nest: work on player B
// started inside an update of player A ends with A current again. Both globals are set together
// and must stay equal.
qvFlashCurrentScope::qvFlashCurrentScope(qvFlashPlayer* player) : previous(g_qvFlashCurrentPlayer) {
    g_qvFlashCurrentPlayer = g_qvFlashCurrentPlayerMirror = player;
}

qvFlashCurrentScope::~qvFlashCurrentScope() { g_qvFlashCurrentPlayer = g_qvFlashCurrentPlayerMirror = previous; }

// Gives the arena size alone, or 0 if the image fails its check. The block for qvFlashCreatePlayer
// must also hold the handle word and qvFlashGetPlayerObjectSize bytes. Creation plans with the
// library's settings, so pass the same ones here.
size_t qvFlashGetMemorySize(const qvFlashSettings& settings, const uint8_t* image, size_t size) {
    qvFlashImageInfo info;
    if (qvFlashCheckImage(image, size, &info) != kFlashImageOk) {
        return 0;
    }
    const ArenaPlan plan = PlanArena(settings, info);
    size_t total = 0;
    for (const size_t bytes : plan.bytes) {
        total += RoundUp(bytes);
    }
    return total;
}

size_t qvFlashGetPlayerObjectSize() { return RoundUp(sizeof(qvFlashPlayer)); }

// Loads a movie into a player that holds none; a player with an image, or a null image, is refused
// untouched. The image is not copied: it must stay valid and writable until the unload.
bool qvFlashLoad(qvFlashPlayer& p, uint8_t* image, size_t size, const char* name) {
    if (p.image || !image) {
        return false;
    }
    qvFlashCopyName(p.name, name ? name : "");
    Link(p);
    p.image = image;
    p.imageSize = size;
    p.instanceCounter = 0;
    if (qvFlashCheckImage(image, size, &p.info) != kFlashImageOk) {
        p.image = nullptr;
        Unlink(p);
        return false;
    }
    // A frame rate of 0 gives a period of 0, which qvFlashAdvance takes as no frames to run. A
    // rate of 25 gives 0.04 seconds.
    p.framePeriod = p.info.frameRate ? 1.0f / p.info.frameRate : 0.0f;
    const ArenaPlan plan = PlanArena(p.settings, p.info);
    int32_t* rootQueue = nullptr;
    bool cut = CutPools(p, plan);
    if (cut) {
        rootQueue = Alloc<int32_t>(p, plan, ArenaPlan::kRootQueue);
        // A draw or mask buffer that does not fit stays null without failing the load. Only the
        // record table and a root queue of non-zero size are required from this group.
        p.drawWords = Alloc<uint32_t>(p, plan, ArenaPlan::kDrawWords);
        p.clipPairs = Alloc<uint32_t>(p, plan, ArenaPlan::kClipPairs);
        p.maskWords = Alloc<uint32_t>(p, plan, ArenaPlan::kMaskWords);
        p.maskPairs = Alloc<uint32_t>(p, plan, ArenaPlan::kMaskPairs);
        // maskData is a float view of the same memory as maskWords, not a second buffer.
        p.maskData = reinterpret_cast<float*>(p.maskWords);
        p.maskCapacity = p.maskWords ? static_cast<int32_t>(Count(p.settings.numMaskPoints)) : 0;
        p.records = Alloc<qvFlashRecord>(p, plan, ArenaPlan::kRecords);
        cut = p.records && (rootQueue || !plan.bytes[ArenaPlan::kRootQueue]);
    }
    if (!cut) {
        QV_LOG_ERR(qvFlashGetLibrary(), "qvFlashLoad: the arena of %zu bytes cannot hold movie \"%s\"",
                   p.arenaCapacity, p.name);
        // A null image is what the other functions test for a loaded movie, so it must be cleared
        // on failure.
        p.image = nullptr;
        p.clipPoolInUse = false;
        Unlink(p);
        return false;
    }
    p.recordCount = static_cast<int32_t>(p.info.recordCount);
    // The side table exists before the root is reset: its frame 1 is found through it.
    const uint32_t frames = Convert(p);
    // The root clip is a member of the player, not a pool clip, so it has its own action queue and
    // takes nothing from the free list.
    qvFlashClip& root = p.root;
    root.player = &p;
    root.type = kInstanceClip;
    root.definition = 0;
    root.creationFrame = 1;
    root.parent = nullptr;
    root.nesting = 0;
    root.actions.queue = rootQueue;
    root.actions.queueCount = 0;
    root.attached = true;
    qvFlashClipReset(root, p.entryPool);
    // The same value Convert stored as spriteEnd of record 0: the root spans the whole chain.
    root.endRecord = p.recordCount - 1;
    p.target = &root;
    // Makes the first update see at least one second elapsed on a clock that starts at 0, so a
    // movie with a rate above 1 runs a frame at once, even when the host has no clock.
    p.lastUpdate = -1.0f;
    p.maskCount = 0;
    p.maskDepth = 0;
    p.loggedOnce = 0;
    p.accumulator = 0.0f;
    p.settings.loaded = 1;
    qvLogInfo(qvFlashGetLibrary(), "Flash player parsed %d frames.\n", static_cast<int>(frames));
    return true;
}

// Builds a player in the caller's block, which is never freed here. Null comes back for a null,
// small or misaligned block and for a failed load.
qvFlashHandle qvFlashCreatePlayer(qvFlashLibrary& library, void* block, size_t blockSize, uint8_t* image,
                                  size_t imageSize, const char* name) {
    static_assert(alignof(qvFlashPlayer) <= kArenaAlign, "the player sits 8-aligned after the handle word");
    if (!block || blockSize < kFlashHandleWordSize) {
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(block) % kArenaAlign != 0) {
        QV_LOG_ERR(library, "qvFlashCreatePlayer: the block is not %zu-aligned", kArenaAlign);
        return nullptr;
    }
    qvFlashHandle handle = static_cast<qvFlashHandle>(block);
    *handle = nullptr;
    // The word size was already tested against blockSize, so the subtraction below cannot wrap
    // around.
    const size_t objectSize = qvFlashGetPlayerObjectSize();
    if (blockSize - kFlashHandleWordSize < objectSize) {
        return nullptr;
    }
    uint8_t* bytes = static_cast<uint8_t*>(block);
    qvFlashPlayer* p = new (bytes + kFlashHandleWordSize) qvFlashPlayer();
    // The settings are a copy, so later changes to the library's settings reach only players
    // created afterwards.
    p->settings = library.settings;
    p->settings.loaded = 0;
    p->arenaBase = p->arenaPos = bytes + kFlashHandleWordSize + objectSize;
    p->arenaCapacity = blockSize - kFlashHandleWordSize - objectSize;
    p->arenaUsed = 0;
    p->command = g_host.command;
    p->commandUser = handle;
    p->handle = handle;
    bool loaded;
    {
        // The handle word is still null during the load and is set only on success, so code
        // reached from here finds the player through the current-player globals, not through the
        // handle.
        qvFlashCurrentScope current(p);
        loaded = qvFlashLoad(*p, image, imageSize, name);
    }
    if (!loaded) {
        p->~qvFlashPlayer();
        return nullptr;
    }
    *handle = p;
    return handle;
}

// A second call returns at once because the image is already null. The root clip and its display
// list go first, and the record Release hooks run while the image is still set. Record 0 is
// skipped, as it is for OnLoad.
void qvFlashUnload(qvFlashPlayer& p) {
    if (!p.image) {
        return;
    }
    Unlink(p);
    qvFlashClipRelease(p.root);
    qvFlashClearList(p.root.list);
    // With a length of 0, an id lookup fails its range test and never touches the null dictionary.
    p.dictionary = nullptr;
    p.dictionaryLength = 0;
    p.clipPoolInUse = false;
    for (int32_t i = 1; i < p.recordCount; ++i) {
        p.records[i].cls->Release(p, i);
    }
    p.image = nullptr;
    p.settings.loaded = 0;
}

void qvFlashDestroyPlayer(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p) {
        return;
    }
    {
        qvFlashCurrentScope current(p);
        qvFlashUnload(*p);
    }
    // The scope above has closed by now, so the globals are back to their previous value before
    // the object ends.
    p->~qvFlashPlayer();
    *handle = nullptr;
}

// Turns elapsed time into whole frames and carries the fraction over. At 0.04 seconds per frame,
// 0.1 seconds gives 2.5 frames: with catch-up two run and 0.5 is kept; without it the value is cut
// to 1, one frame runs and the rest is dropped. Restarting the clock counts no elapsed time but
// keeps the carried fraction.
void qvFlashAdvance(qvFlashHandle handle, uint32_t inputState, bool restartClock, bool draw) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image) {
        return;
    }
    const float now = qvFlashClock();
    const float dt = restartClock ? 0.0f : now - p->lastUpdate;
    // The flag is read once, so lock and unlock stay paired even if the setting changes during the
    // step. Without it, an update does not exclude the binding calls that take the lock.
    const bool lock = p->settings.lockUpdate != 0;
    if (lock) {
        qvFlashLock();
    }
    {
        qvFlashCurrentScope current(p);
        qvFlashUpdateFocus(*p, p->settings.focusInput != 0, now);
        // Focus is updated first because the input is blanked while a focus entry is set.
        p->inputState = p->focusEntry ? 0 : inputState;
        float frames = p->framePeriod > 0.0f ? dt / p->framePeriod + p->accumulator : 0.0f;
        // Written as a negated test so that NaN ends up as 0 too, along with the negative result
        // of a clock that ran backwards.
        if (!(frames > 0.0f)) {
            frames = 0.0f;
        }
        const float cap = p->settings.catchUp ? static_cast<float>(kMaxUpdateFrames) : 1.0f;
        if (frames > cap) {
            frames = cap;
        }
        const int32_t n = static_cast<int32_t>(frames);
        p->accumulator = frames - static_cast<float>(n);
        p->lastUpdate = now;
        // With no whole frame due, the clip is still stepped with false and the button and hit
        // walks run, so input is handled on each update.
        if (n == 0) {
            qvFlashStep(p->root, false);
            qvFlashButtonWalk(p->root, 0);
            qvFlashHitWalk(p->root);
        }
        for (int32_t i = 0; i < n; ++i) {
            qvFlashStep(p->root, true);
            qvFlashButtonWalk(p->root, 0);
            qvFlashHitWalk(p->root);
        }
    }
    if (lock) {
        qvFlashUnlock();
    }
    // Drawing happens after the unlock and outside the current-player scope above.
    if (draw) {
        qvFlashDraw(handle);
    }
}

void qvFlashSetCommandCallback(qvFlashHandle handle, qvFlashCommandCallback callback) {
    if (qvFlashPlayer* p = PlayerOf(handle)) {
        p->command = callback;
    }
}

// Returns the player's live settings, valid until it is destroyed. Update flags such as catchUp
// take effect on the next update, but pool counts were used up at load and changing them does not
// resize the pools.
qvFlashSettings* qvFlashGetSettings(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    return p ? &p->settings : nullptr;
}

void qvFlashBindBitmap(qvFlashHandle handle, uint32_t characterId, uint32_t texture, bool forget) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image) {
        return;
    }
    qvFlashLock();
    if (characterId < static_cast<uint32_t>(p->dictionaryLength)) {
        const int32_t record = p->dictionary[characterId];
        if (qvFlashRecordKind(*p, record) == kKindBitsLossless) {
            qvFlashStore32(p->image + p->records[record].offset + kOffBitmapTexture, texture);
        }
        // The id is dropped whatever kind its record has, even when no texture was written.
        if (forget) {
            p->dictionary[characterId] = -1;
        }
    }
    qvFlashUnlock();
}

namespace {

// The writable bitmap record of an id, null when the id names none.
uint8_t* BitmapRecord(qvFlashPlayer& p, uint32_t characterId) {
    if (characterId >= static_cast<uint32_t>(p.dictionaryLength)) {
        return nullptr;
    }
    // An id without a record passes -1 on, so qvFlashRecordKind must not answer with a bitmap kind
    // for it: the index is used right below. The span test makes sure the record reaches past its
    // texture field. The pointer leads into the image, and both callers hold the lock while using
    // it.
    const int32_t record = p.dictionary[characterId];
    const int32_t kind = qvFlashRecordKind(p, record);
    if ((kind != kKindBitsLossless && kind != kKindBitsKeyed) ||
        !qvFlashRecordSpan(p, record).Has(0, kOffBitmapTexture + 4)) {
        return nullptr;
    }
    return p.image + p.records[record].offset;
}

}  // namespace

// On false, out is left unchanged.
bool qvFlashGetBitmapCharacter(qvFlashHandle handle, uint32_t characterId, qvFlashBitmapCharacter* out) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image || !out) {
        return false;
    }
    qvFlashLock();
    const uint8_t* r = BitmapRecord(*p, characterId);
    if (r) {
        out->width = qvFlashLoad32(r + kOffBitmapSize);
        out->height = qvFlashLoad32(r + kOffBitmapSize + 4);
        out->uMin = qvFlashLoadFloat(r + kOffBitmapSize + 8);
        out->vMin = qvFlashLoadFloat(r + kOffBitmapSize + 12);
        out->uMax = qvFlashLoadFloat(r + kOffBitmapSize + 16);
        out->vMax = qvFlashLoadFloat(r + kOffBitmapSize + 20);
        out->texture = qvFlashLoad32(r + kOffBitmapTexture);
    }
    qvFlashUnlock();
    return r != nullptr;
}

// Leaves the dictionary alone, so the id can be set again and still counts as unbound in
// qvFlashHasUnboundResources.
bool qvFlashSetBitmapCharacter(qvFlashHandle handle, uint32_t characterId, const qvFlashBitmapCharacter& bitmap) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image) {
        return false;
    }
    qvFlashLock();
    uint8_t* r = BitmapRecord(*p, characterId);
    if (r) {
        qvFlashStore32(r + kOffBitmapSize, bitmap.width);
        qvFlashStore32(r + kOffBitmapSize + 4, bitmap.height);
        qvFlashStoreFloat(r + kOffBitmapSize + 8, bitmap.uMin);
        qvFlashStoreFloat(r + kOffBitmapSize + 12, bitmap.vMin);
        qvFlashStoreFloat(r + kOffBitmapSize + 16, bitmap.uMax);
        qvFlashStoreFloat(r + kOffBitmapSize + 20, bitmap.vMax);
        qvFlashStore32(r + kOffBitmapTexture, bitmap.texture);
    }
    qvFlashUnlock();
    return r != nullptr;
}

void qvFlashBindTexture(qvFlashPlayer* p, uint32_t key, uint32_t texture) {
    if (!p || !p->image) {
        return;
    }
    // The scan does not stop at the first match, because several bitmaps may share one key, each
    // with its own rectangle. An entry holds the id at byte 0, the key at byte 4 and, from byte 8,
    // 24 bytes of width, height and four texture coordinates. No lock is taken here.
    for (uint32_t i = 0; i < p->bindingCount; ++i) {
        const uint8_t* entry = p->image + p->bindingOffset + 16 + kFlashEndTableEntry * i;
        const uint32_t id = qvFlashLoad32(entry);
        if (qvFlashLoad32(entry + 4) != key || id >= static_cast<uint32_t>(p->dictionaryLength)) {
            continue;
        }
        const int32_t record = p->dictionary[id];
        if (qvFlashRecordKind(*p, record) != kKindBitsLossless) {
            continue;
        }
        uint8_t* bitmap = p->image + p->records[record].offset;
        qvFlashStore32(bitmap + kOffBitmapTexture, texture);
        memmove(bitmap + kOffBitmapSize, entry + 8, 24);
        p->dictionary[id] = -1;
    }
}

void qvFlashBindKeyedBitmap(qvFlashPlayer* p, const uint8_t key[32], uint32_t texture) {
    if (!p || !p->image || !key) {
        return;
    }
    // Only the first match is bound, and its id is then dropped, so another call with the same key
    // reaches the next record carrying it. Size and coordinates stay as stored.
    for (int32_t id = 0; id < p->dictionaryLength; ++id) {
        const int32_t record = p->dictionary[id];
        if (qvFlashRecordKind(*p, record) != kKindBitsKeyed) {
            continue;
        }
        uint8_t* bitmap = p->image + p->records[record].offset;
        if (memcmp(bitmap + kOffBitmapKey, key, kFlashKeySize) == 0) {
            qvFlashStore32(bitmap + kOffBitmapTexture, texture);
            p->dictionary[id] = -1;
            return;
        }
    }
}

// Reads up to 32 pairs of hex digits, high digit first: "1aF" gives 0x1a in byte 0, ignores the
// odd F and leaves the rest zero. A character that is not a hex digit counts as 0, and null text
// leaves the key zeroed.
void qvFlashParseKey(const char* text, uint8_t key[32]) {
    memset(key, 0, kFlashKeySize);
    auto digit = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        return 0;
    };
    // The two character tests run in order, so reading never goes past the terminator.
    for (uint32_t i = 0; text && i < kFlashKeySize && text[2 * i] && text[2 * i + 1]; ++i) {
        key[i] = static_cast<uint8_t>((digit(text[2 * i]) << 4) | digit(text[2 * i + 1]));
    }
}

void qvFlashAttachFontImage(qvFlashHandle handle, uint8_t* fontImage, size_t fontImageSize, uint32_t fontTexture) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p) {
        return;
    }
    constexpr uint32_t kFontTextureOffset = 36;
    qvFlashLock();
    // The old font is dropped first, so a null or rejected image detaches it. The new image is
    // referenced, not copied, and must outlive its use by the player.
    p->fontRoot = p->fontFirst = nullptr;
    p->fallbackFont = p->fallbackPage = nullptr;
    p->fallbackFontSize = p->fallbackPageSize = 0;
    const bool ownImageSound = p->image && qvFlashCheckImage(p->image, p->imageSize, nullptr) == kFlashImageOk;
    if (fontImage && ownImageSound && qvFlashCheckImage(fontImage, fontImageSize, nullptr) == kFlashImageOk) {
        // Skips record 0 by its next distance; the record after it holds the texture field, four
        // bytes at offset 36, hence the demand for at least 40 bytes.
        const uint32_t first = kFlashHeaderSize + qvFlashLoad32(fontImage + kFlashHeaderSize + 4);
        const uint32_t next = qvFlashLoad32(fontImage + first + 4);
        const size_t room = next ? next : fontImageSize - first;
        if (room >= kFontTextureOffset + 4) {
            p->fontRoot = fontImage + kFlashHeaderSize;
            p->fontFirst = fontImage + first;
            // The texture is written into the font image itself, so players sharing that image see
            // the value attached last.
            qvFlashStore32(p->fontFirst + kFontTextureOffset, fontTexture);
            p->fallbackPage = p->fontFirst;
            p->fallbackPageSize = static_cast<uint32_t>(room);
            // The fallback font is the image's first font; its glyphs are indexed by character codes.
            for (uint32_t at = first + (next ? next : 0); next && at + 8 <= fontImageSize;) {
                // The loop condition guarantees the 8 bytes of kind and step read here. A step of
                // 0 marks the last record, whose size is whatever remains of the image.
                const uint32_t step = qvFlashLoad32(fontImage + at + 4);
                if (qvFlashLoad32(fontImage + at) == kKindDefineFont) {
                    p->fallbackFont = fontImage + at;
                    p->fallbackFontSize = static_cast<uint32_t>(step ? step : fontImageSize - at);
                    break;
                }
                if (!step) {
                    break;
                }
                at += step;
            }
        } else {
            QV_LOG_ERR(qvFlashGetLibrary(), "qvFlashAttachFontImage: the font image's first record has no texture field");
        }
    }
    qvFlashUnlock();
}

// Dropping the id makes this a one-time bind: a repeated call for the same id returns false. It
// takes no lock.
bool qvFlashBindSound(qvFlashHandle handle, uint32_t characterId, uint32_t sound) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image || characterId >= static_cast<uint32_t>(p->dictionaryLength)) {
        return false;
    }
    const int32_t record = p->dictionary[characterId];
    if (qvFlashRecordKind(*p, record) != kKindDefineSound) {
        return false;
    }
    qvFlashStore32(p->image + p->records[record].offset + kOffSoundHandle, sound);
    p->dictionary[characterId] = -1;
    return true;
}

// Counts any id that still has a record, whatever its kind, since binding is what normally sets a
// slot to -1.
bool qvFlashHasUnboundResources(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image) {
        return false;
    }
    for (int32_t id = 0; id < p->dictionaryLength; ++id) {
        if (p->dictionary[id] >= 0) {
            return true;
        }
    }
    return false;
}

// Afterwards no id resolves, so later binds find nothing and qvFlashHasUnboundResources answers
// false. The length stays, and textures already written remain in the image.
void qvFlashClearDictionary(qvFlashHandle handle) {
    qvFlashPlayer* p = PlayerOf(handle);
    if (!p || !p->image) {
        return;
    }
    for (int32_t id = 0; id < p->dictionaryLength; ++id) {
        p->dictionary[id] = -1;
    }
}
