/*
 * Loads a cinematic into memory the caller provides and, for each time asked, turns its keyed
 * tracks into calls to the game's virtual operations. CinematicInfo gives the memory size; Load
 * lays out a reference table and a scene table there, then has LoadSceneEntry place the scene
 * blocks behind them. Update clamps the time and walks the cut tracks, then the message tracks,
 * and UpdateCut and UpdateMessage look up scenes and references in those tables. Entries and keys
 * are read in place, so the file buffer and work memory must stay until Release has emptied the
 * object.
 */
#include "qvCinematic/qvCinematic.h"

#include <cstring>

#include "qvCinematic/qvCinematicLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// Cinematic DATA words.
constexpr uint32_t kDataDuration = 0;
constexpr uint32_t kDataSceneCount = 12;
constexpr uint32_t kDataCutTracks = 16;
constexpr uint32_t kDataMessageTracks = 20;
constexpr uint32_t kDataSceneWorkWords = 24;

// Cut key fields.
constexpr uint32_t kCutLength = 0;
constexpr uint32_t kCutScene = 4;
constexpr uint32_t kCutCamera = 8;
constexpr uint32_t kCutSceneStart = 12;
constexpr uint32_t kCutSceneEnd = 16;
constexpr uint32_t kCutFadeIn = 24;
constexpr uint32_t kCutFadeOut = 44;

// Reads the table without bounds checks, so SceneTableFits must have accepted the count first.
uint32_t CountSceneFiles(CinSpan data, uint32_t sceneCount) {
    uint32_t files = 0;
    for (uint32_t i = 0; i < sceneCount; ++i) {
        files += CinReadU32(data.data + kCinDataHeaderSize + kCinSceneEntrySize * i) == kCinSceneKindFile;
    }
    return files;
}

bool SceneTableFits(CinSpan data, uint32_t sceneCount) {
    return data.Has(kCinDataHeaderSize, uint64_t{sceneCount} * kCinSceneEntrySize);
}

// Takes bytes of the work memory; answers null (reported) when they are not there.
uint8_t* TakeWork(uint8_t*& cursor, uint8_t* end, uint64_t bytes) {
    // Comparing with the space left, rather than advancing first, keeps the cursor from passing
    // the end. A failed request leaves it where it was.
    if (bytes > static_cast<uint64_t>(end - cursor)) {
        QV_CIN_REPORT("work memory too small for the cinematic");
        return nullptr;
    }
    uint8_t* taken = cursor;
    cursor += bytes;
    return taken;
}

}  // namespace

// Version and second are written even when the answer is false, while the work size then stays 0.
// Each output pointer may be null.
bool CinematicInfo(const uint8_t* buffer, uint32_t size, uint32_t* version, uint32_t* second, uint32_t* workBytes) {
    const CinFileChunks file = CinReadFileChunks({buffer, buffer ? size : 0}, kCinTagCinematic);
    if (version) {
        *version = file.version;
    }
    if (second) {
        *second = file.second;
    }
    if (workBytes) {
        *workBytes = 0;
    }
    // A file without an identity chunk is accepted here, as in Load; a wrong version refuses it
    // only when the chunk is present.
    if (!file.hasData || !file.data.Has(0, kCinDataHeaderSize) || (file.hasIdentity && file.version != kCinCinematicVersion)) {
        return false;
    }
    const uint32_t sceneCount = CinReadU32(file.data.data + kDataSceneCount);
    if (!SceneTableFits(file.data, sceneCount)) {
        QV_CIN_REPORT("scene table past the cinematic data");
        return false;
    }
    CinResCollection refs;
    if (file.hasRefs) {
        refs.Attach(file.refs);
    }
    // Example: 20 stated words, one scene entry that is a file and 3 references give 20 + 5 + 1 +
    // 6 = 32 slots, or 256 bytes. The sum is 64-bit so that the range check below sees its true
    // value.
    const uint64_t slots = uint64_t{CinReadU32(file.data.data + kDataSceneWorkWords)} +
                           (kCinSceneBlockSlots - 1u) * uint64_t{CountSceneFiles(file.data, sceneCount)} + sceneCount +
                           2u * static_cast<uint64_t>(refs.NbRes());
    if (slots * kCinWorkSlot > UINT32_MAX) {
        QV_CIN_REPORT("work memory of the cinematic out of range");
        return false;
    }
    if (workBytes) {
        *workBytes = static_cast<uint32_t>(slots * kCinWorkSlot);
    }
    return true;
}

float qvCinematic::Duration() const { return IsLoaded() ? CinReadF32(data.data + kDataDuration) : 0.0f; }

uint32_t qvCinematic::SceneCount() const { return sceneCount; }

qvCinematic::SceneBlock* qvCinematic::SceneAt(uint32_t index) const {
    return (sceneTable && index < sceneCount) ? sceneTable[index] : nullptr;
}

bool qvCinematic::Load(const uint8_t* buffer, uint32_t size, void* workMemory, uint32_t workBytes) {
    // The reset forgets the previous scenes without giving them back, so a loaded cinematic needs
    // Release before it is loaded again.
    data = {};
    refs.Clear();
    refTable = nullptr;
    sceneTable = nullptr;
    refCount = sceneCount = 0;

    const CinFileChunks file = CinReadFileChunks({buffer, buffer ? size : 0}, kCinTagCinematic);
    if (file.hasIdentity && file.version != kCinCinematicVersion) {
        QV_LOG_ERR(qvCinematicGetLibrary(), "Wrong file version: is '%d', should be '%d'", static_cast<int>(file.version),
                   static_cast<int>(kCinCinematicVersion));
        return false;
    }
    if (!file.hasData || !file.data.Has(0, kCinDataHeaderSize)) {
        QV_CIN_REPORT("cinematic without its DATA");
        return false;
    }
    const uint32_t scenes = CinReadU32(file.data.data + kDataSceneCount);
    if (!SceneTableFits(file.data, scenes)) {
        QV_CIN_REPORT("scene table past the cinematic data");
        return false;
    }
    // The tables and blocks are used directly as structs of pointers and handles, so the memory
    // must start on an 8-byte boundary.
    if (!workMemory || reinterpret_cast<uintptr_t>(workMemory) % kCinWorkSlot != 0) {
        QV_CIN_REPORT("work memory missing or misaligned");
        return false;
    }
    if (file.hasRefs) {
        refs.Attach(file.refs);
    }
    uint8_t* cursor = static_cast<uint8_t*>(workMemory);
    uint8_t* const end = cursor + workBytes;
    const uint32_t references = static_cast<uint32_t>(refs.NbRes());
    // Both tables are taken in one piece, references first: 3 references and 2 scenes take 3 x 16
    // + 2 x 8 = 64 bytes.
    uint8_t* tables = TakeWork(cursor, end, uint64_t{references} * sizeof(RefSlot) + uint64_t{scenes} * sizeof(SceneBlock*));
    if (!tables) {
        return false;
    }
    refTable = reinterpret_cast<RefSlot*>(tables);
    sceneTable = reinterpret_cast<SceneBlock**>(tables + references * sizeof(RefSlot));
    // Keeping the entry's address spares later lookups the walk over the entry sizes.
    refs.ForEach([this](int32_t index, const CinRes& res) { refTable[index] = RefSlot{res.entry, 0}; });
    // Release tests each pointer, so all must be null before a scene can fail to load halfway
    // through the table.
    for (uint32_t i = 0; i < scenes; ++i) {
        sceneTable[i] = nullptr;
    }
    // From here on IsLoaded answers true, and Release can undo what the loop below has done.
    data = file.data;
    refCount = references;
    sceneCount = scenes;

    for (uint32_t i = 0; i < scenes; ++i) {
        if (!LoadSceneEntry(i, cursor, end)) {
            Release();
            return false;
        }
    }
    // Scene references are left out because LoadSceneEntry stores their handles itself, for those
    // the scene table names.
    for (uint32_t i = 0; i < refCount; ++i) {
        const CinRes res = CinResCollection::Read(refTable[i].entry);
        if (res.type != kCinResScene) {
            refTable[i].handle = CreateRef(res.type, res.string, res.Hashcode(), 0);
        }
    }
    return true;
}

bool qvCinematic::LoadSceneEntry(uint32_t index, uint8_t*& cursor, uint8_t* end) {
    const uint8_t* entry = data.data + kCinDataHeaderSize + kCinSceneEntrySize * index;
    // An entry of another kind is no failure; its table pointer stays null and later passes skip
    // it.
    if (CinReadU32(entry) != kCinSceneKindFile) {
        return true;
    }
    if (refCount == 0) {
        QV_CIN_REPORT("mResCollectionPtr!=NULL");
        return false;
    }
    const int32_t refIndex = CinReadI32(entry + 4);
    if (!(refIndex >= 0 && static_cast<uint32_t>(refIndex) < refCount)) {
        QV_CIN_REPORT("index>=0&&index<NbRes()");
        return false;
    }
    const CinRes res = CinResCollection::Read(refTable[refIndex].entry);
    uint32_t size = 0;
    const uint8_t* buffer = LoadScene(res.string, res.Hashcode(), &size);
    if (!buffer) {
        QV_CIN_REPORT("in mem file scene buffer not found !\n");
        return false;
    }
    // The handle of a scene reference is the address of its buffer.
    refTable[refIndex].handle = reinterpret_cast<qvCinHandle>(buffer);
    // The block's address is saved because the cursor is passed by reference and moves on as the
    // scene takes its memory.
    uint8_t* const blockStart = cursor;
    if (!LoadSceneFile(buffer, size, reinterpret_cast<SceneBlock*>(blockStart), cursor, end)) {
        // The scene is not in the table yet, so Release would miss this buffer; it has to go back
        // here.
        ReleaseScene(buffer);
        refTable[refIndex].handle = 0;
        return false;
    }
    sceneTable[index] = reinterpret_cast<SceneBlock*>(blockStart);
    return true;
}

void qvCinematic::AfterLoad() {
    for (uint32_t i = 0; i < sceneCount; ++i) {
        (void)SceneAt(i);
    }
}

void qvCinematic::BeforeRelease() { AfterLoad(); }

// Gives back each loaded scene's objects and then its buffer. The work memory stays the caller's.
// Calling it again does nothing, as the scene count is then 0.
void qvCinematic::Release() {
    for (uint32_t i = 0; i < sceneCount; ++i) {
        if (SceneBlock* block = SceneAt(i)) {
            ReleaseSceneObjects(*block);
            ReleaseScene(block->buffer);
            sceneTable[i] = nullptr;
        }
    }
    data = {};
    refs.Clear();
    refTable = nullptr;
    sceneTable = nullptr;
    refCount = sceneCount = 0;
}

bool qvCinematic::Update(float t) {
    if (!IsLoaded()) {
        return false;
    }
    bool running = true;
    const float last = Duration() - kCinEndEpsilon;
    // The negated test also sends a not-a-number time to the end. With a duration of 2, t = 2 is
    // evaluated at about 1.999999 and the answer is false, so the last frame is still delivered.
    if (!(t <= last)) {
        t = last;
        running = false;
    }
    // Negative times start at 0. A duration of 0 also needs this, since it makes the end time
    // slightly negative.
    if (!(t >= 0.0f)) {
        t = 0.0f;
    }
    // Tracks follow the scene table directly: with 3 scenes the first is at 60 + 3 x 8 = 84. Load
    // has checked that the table fits, so the sum cannot wrap.
    uint32_t offset = kCinDataHeaderSize + kCinSceneEntrySize * sceneCount;
    const uint32_t cutTracks = CinReadU32(data.data + kDataCutTracks);
    const uint32_t messageTracks = CinReadU32(data.data + kDataMessageTracks);
    CinTrack track;
    for (uint32_t i = 0; i < cutTracks; ++i) {
        // Without a valid size the next track cannot be found, so a bad track also ends the pass
        // for all that follow, messages included.
        if (!CinReadTrack(data, offset, track)) {
            return running;
        }
        // The offset moves before the subtype is tested, so tracks of other kinds are stepped
        // over.
        offset += track.whole.size;
        if (track.subtype == kCinCutSubtype) {
            UpdateCut(track, t);
        }
    }
    for (uint32_t i = 0; i < messageTracks; ++i) {
        if (!CinReadTrack(data, offset, track)) {
            return running;
        }
        offset += track.whole.size;
        if (track.property == kCinPropMessages) {
            UpdateMessage(track, t);
        }
    }
    return running;
}

void qvCinematic::UpdateCut(const CinTrack& track, float t) {
    CinKeyBlock keys;
    if (!keys.Read(track.body, kCinCutKeySize) || keys.Empty()) {
        return;
    }
    const CinKeyLocation at = keys.Locate(t);
    // Cut keys are not blended; the key at or before t applies until the next one starts. Before
    // the first key, that key is used with a negative time since it.
    const uint8_t* key = keys.Value(at.lower);
    qvCinCutEvent cut;
    cut.key = at.lower;
    cut.timeSinceKey = t - keys.Time(at.lower);
    cut.length = CinReadF32(key + kCutLength);
    cut.fadeIn = CinReadF32(key + kCutFadeIn);
    cut.fadeOut = CinReadF32(key + kCutFadeOut);
    // Three colour floats follow each fade value; the last one, at 44 + 4 + 8 = 56, ends exactly
    // at the 60-byte key size.
    for (int c = 0; c < 3; ++c) {
        cut.fadeInColour[c] = CinReadF32(key + kCutFadeIn + 4 + 4 * c);
        cut.fadeOutColour[c] = CinReadF32(key + kCutFadeOut + 4 + 4 * c);
    }
    // The scene range is stretched over the cut's length: from 10 to 14 in a cut of length 2, a
    // time 0.5 after the key gives 10 + 4 x 0.5 / 2 = 11.
    cut.sceneStart = CinReadF32(key + kCutSceneStart);
    cut.sceneEnd = CinReadF32(key + kCutSceneEnd);
    // A key of no length holds its first scene time.
    cut.sceneTime = cut.length != 0.0f
                        ? cut.sceneStart + (cut.sceneEnd - cut.sceneStart) * cut.timeSinceKey / cut.length
                        : cut.sceneStart;
    // The cut is announced before its scene is updated, and also when the scene index turns out to
    // be invalid or has no loaded scene.
    OnCut(cut);
    const uint32_t scene = CinReadU32(key + kCutScene);
    if (scene >= sceneCount) {
        QV_CIN_REPORT("cut key scene index out of the scene table");
        return;
    }
    if (SceneBlock* block = SceneAt(scene)) {
        UpdateScene(*block, cut.sceneTime, CinReadU32(key + kCutCamera));
    }
}

void qvCinematic::UpdateMessage(const CinTrack& track, float t) {
    CinKeyBlock keys;
    if (!keys.Read(track.body, kCinMessageKeySize) || keys.Empty()) {
        return;
    }
    const CinKeyLocation at = keys.Locate(t);
    const uint8_t* key = keys.Value(at.lower);
    const float local = t - keys.Time(at.lower);
    const float length = CinReadF32(key + 4);
    // A message runs from its key up to, but not including, key time plus length: a key at 5 with
    // length 2 is sent at 5 and no longer at 7. Only the latest key is looked at, so a new key
    // ends the one before it early.
    if (!(local >= 0.0f && local < length)) {
        return;
    }
    const int32_t index = CinReadI32(key);
    if (!(index >= 0 && static_cast<uint32_t>(index) < refCount)) {
        QV_CIN_REPORT("index>=0&&index<NbRes()");
        return;
    }
    const CinRes res = CinResCollection::Read(refTable[index].entry);
    if (res.type != kCinResMessage) {
        QV_CIN_REPORT("res.GetType()==qvResCollection::MSG");
        return;
    }
    if (!res.HasStringID()) {
        QV_CIN_REPORT("res.HasStringID()");
        return;
    }
    qvCinMessage message;
    // The handle is the one CreateRef answered during Load.
    message.handle = refTable[index].handle;
    message.key = at.lower;
    // The text points into the cinematic's buffer and is not copied here.
    message.text = res.string;
    message.textLength = res.length;
    message.keyLength = length;
    message.timeSinceKey = local;
    OnMessage(message);
}
