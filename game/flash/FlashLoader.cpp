/*
 * Turns bank files into textures, materials and a running movie. FlashLoadSharedBank fills a
 * FlashBankHolder with textures found by key, which several movies can use. FlashLoader owns one
 * movie: Load starts the bank, Poll waits for it and calls CreateMovie, which builds the player
 * and batch, then lets ReadResources load the bank's contents and BindResources connect them by
 * id. The setters belong before Load, and the common bank must be loaded before the movie is
 * created and stay loaded while the movie uses its textures. Unload takes everything down in
 * dependency order and also serves the failure paths.
 */
#include "flash/FlashLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/GSFile.h"
#include "flash/FlashTextures.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint8_t kEntryDataMark = 42;  // written over the first word of a resource entry the loader took
constexpr size_t kPathSize = 512;

void MarkEntry(uint8_t* data) {
    if (data) {
        data[0] = kEntryDataMark;
        data[1] = 0;
    }
}

// The file name without folder and extension.
void Stem(const char* name, char* out, size_t room) {
    const char* slash = strrchr(name, '/');
    const char* back = strrchr(name, '\\');
    // Whichever separator comes last ends the folder, so "a\\b/c_1.dds" gives "c_1". The dot is
    // searched only behind it, so a dot in a folder name does not cut the result.
    const char* start = slash && (!back || slash > back) ? slash + 1 : back ? back + 1 : name;
    const char* dot = strrchr(start, '.');
    const size_t n = dot ? static_cast<size_t>(dot - start) : strlen(start);
    snprintf(out, room, "%.*s", static_cast<int>(n), start);
}

// Holds the service's lock for one scope, so early exits release it as well.
class FlashLock {
public:
    FlashLock() { GetFlashService().flashLock.Lock(); }
    ~FlashLock() { GetFlashService().flashLock.Unlock(); }
    FlashLock(const FlashLock&) = delete;
    FlashLock& operator=(const FlashLock&) = delete;
};

int32_t CountEntries(const qvBank& bank, int32_t type) {
    int32_t n = 0;
    qvBankEntry e;
    e.namesWanted = 0;
    // An index of -1 marks the end of the walk. Entries of another kind are passed over, because
    // their type numbers belong to a different meaning.
    for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
        n += e.kind == kFlashBankKind && e.type == type;
    }
    return n;
}

}  // namespace

bool FlashAttachTexture(qvRenderTexture& texture, const qvBankEntry& e, uint32_t& handle) {
    return FlashAttachTexture(texture, e, handle, FlashResourceList());
}

bool FlashAttachTexture(qvRenderTexture& texture, const qvBankEntry& e, uint32_t& handle, qvRenderResourceSet& set) {
    // The image is loaded straight from the bank's bytes, which is why the unload functions detach
    // the textures before they free the file. On failure neither the set nor the handle is
    // touched.
    if (!qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
        return false;
    }
    set.AddTexture(&texture);
    handle = FlashRegisterTexture(&texture);
    return true;
}

void FlashDetachTexture(qvRenderTexture& texture, uint32_t& handle) {
    FlashDetachTexture(texture, handle, FlashResourceList());
}

void FlashDetachTexture(qvRenderTexture& texture, uint32_t& handle, qvRenderResourceSet& set) {
    // The handle is released before the texture behind it is unloaded, and zeroed so that it is
    // not used again. The set passed in must be the one the texture was added to.
    FlashReleaseTexture(handle);
    handle = 0;
    if (texture.Root()) {
        set.RemoveTexture(&texture);
        texture.Unload();
        texture.Detach();
    }
}

void FlashDetachResource(qvRenderMaterialBank& resource) { FlashDetachResource(resource, FlashResourceList()); }

void FlashDetachResource(qvRenderMaterialBank& resource, qvRenderResourceSet& set) {
    // Unloading walks every slot, including those whose image was refused, so the removal depends
    // on Root().
    if (resource.Root()) {
        set.RemoveModel(&resource);
        resource.Unload();
        resource.Detach();
    }
}

void FlashMarkResourceEntry(uint8_t* data) { MarkEntry(data); }

// Reads the number between the last "_" and the last "." and gives it a sign: "abFxy_12.dds" has
// an F three characters before the "_" and yields 12, "abcxy_12.dds" yields -12. BindResources
// picks the kind of binding by that sign. Without a "_" followed by a ".", the result is missing.
int32_t FlashResourceId(const char* name, int32_t missing) {
    const char* underscore = name ? strrchr(name, '_') : nullptr;
    const char* dot = name ? strrchr(name, '.') : nullptr;
    if (!underscore || !dot || dot < underscore) {
        return missing;
    }
    int64_t n = 0;
    // Stopping at INT32_MAX / 10 keeps the result in range: the largest n that still takes a digit
    // is 214748363, which gives at most 2147483639.
    for (const char* c = underscore + 1; c < dot && *c >= '0' && *c <= '9' && n < INT32_MAX / 10; ++c) {
        n = n * 10 + (*c - '0');
    }
    // A prefix shorter than three characters has no third character before the "_".
    const bool positive = underscore - name >= 3 && (underscore[-3] == 'F' || underscore[-3] == 'f');
    return positive ? static_cast<int32_t>(n) : -static_cast<int32_t>(n);
}

qvRenderResourceSet& FlashResourceList() {
    // Built at the first call, so it is ready whenever the first texture is attached.
    static qvRenderResourceSet list;
    return list;
}

FlashBankHolder::~FlashBankHolder() { FlashUnloadSharedBank(*this); }

int32_t FlashLoadSharedBank(FlashBankHolder& h, bool async) {
    // An asynchronous request returns 3 at once and loads nothing. The other results are 1 for
    // loaded, 4 for a missing file, 5 for a file that is not a bank and 6 for a file that exists
    // but could not be loaded.
    if (async) {
        return 3;
    }
    if (h.loaded) {
        return 1;
    }
    char path[kPathSize];
    // Folder and file name are joined as they are, so the folder has to end with its separator.
    snprintf(path, sizeof path, "%s%s", h.folder ? h.folder : "", h.fileName ? h.fileName : "");
    GSFile& files = GetFileService();
    if (!files.LoadFile(path, &h.file, &h.size, h.allocator)) {
        h.file = nullptr;
        return files.FileExists(path) ? 6 : 4;
    }
    if (h.bank.Open(h.file, h.size, true) != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoadSharedBank: \"%s\" is not a bank", path);
        // The file is already in memory at this point; the unload frees it and leaves the holder
        // empty.
        FlashUnloadSharedBank(h);
        return 5;
    }
    h.textureCount = CountEntries(h.bank, kFlashEntryTexture);
    h.keyedCount = CountEntries(h.bank, kFlashEntryResources);
    h.textures.reset(new qvRenderTexture[static_cast<size_t>(h.textureCount)]);
    h.textureHandles.reset(new uint32_t[static_cast<size_t>(h.textureCount)]());
    h.keyed.reset(new FlashKeyedTexture[static_cast<size_t>(h.keyedCount)]);
    h.resources.reset(new qvRenderMaterialBank[static_cast<size_t>(h.keyedCount)]);
    int32_t t = 0, k = 0;
    qvBankEntry e;
    // Textures come first in a pass of their own, because the second pass looks up their handles
    // wherever the entries stand in the bank.
    for (h.bank.GetFirstEntry(e); e.GetIndex() != -1; h.bank.GetNextEntry(e)) {
        if (e.kind != kFlashBankKind) {
            continue;
        }
        if (e.type == kFlashEntryTexture && t < h.textureCount) {
            if (!FlashAttachTexture(h.textures[t], e, h.textureHandles[t])) {
                QV_LOG_ERR(g_gameLibrary, "FlashLoadSharedBank: texture \"%s\" of \"%s\" refused", e.GetName(), path);
            }
            // A refused texture keeps its slot with handle 0. The search by key below counts
            // texture entries in bank order, so skipping the slot would shift every later handle.
            ++t;
        }
    }
    for (h.bank.GetFirstEntry(e); e.GetIndex() != -1; h.bank.GetNextEntry(e)) {
        if (e.kind != kFlashBankKind || e.type != kFlashEntryResources || k >= h.keyedCount) {
            continue;
        }
        FlashKeyedTexture& keyed = h.keyed[k];
        char stem[kPathSize];
        Stem(e.GetName(), stem, sizeof stem);
        qvFlashParseKey(stem, keyed.key);
        // k moves on even if the image is refused; that slot then has its key, but no resource or
        // texture is filled in.
        qvRenderMaterialBank& resource = h.resources[k++];
        if (!qvRenderResource::Load2DM(resource, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
            QV_LOG_ERR(g_gameLibrary, "FlashLoadSharedBank: resource image \"%s\" of \"%s\" refused", e.GetName(), path);
            continue;
        }
        FlashResourceList().AddModel(&resource);
        keyed.resource = &resource;
        keyed.data = resource.GetEntryData(0);
        MarkEntry(keyed.data);
        // The texture of the same key.
        int32_t index = 0;
        // A second cursor, because the outer loop still needs e to find its next entry.
        qvBankEntry te;
        for (h.bank.GetFirstEntry(te); te.GetIndex() != -1; h.bank.GetNextEntry(te)) {
            if (te.kind == kFlashBankKind && te.type == kFlashEntryTexture) {
                char other[kPathSize];
                Stem(te.GetName(), other, sizeof other);
                // Resource and texture belong together when their names agree without folder and
                // extension, whatever the case: "Logo.res" matches "logo.dds".
                if (strcasecmp(other, stem) == 0) {
                    keyed.texture = h.textureHandles[index];
                    FlashSetTextureMaterial(keyed.texture,
                                            qvRenderModel::Find(resource, qvRenderHashName(te.GetName())).body);
                    break;
                }
                ++index;
            }
        }
    }
    // Set last, since FlashGetEntry and CreateMovie take it as the sign that the holder is
    // complete.
    h.loaded = true;
    return 1;
}

// Textures and resources go first, while their arrays, counts and the file's bytes still exist;
// then the arrays, the bank and the file. The zeroed counts make the loops of a second call do
// nothing.
void FlashUnloadSharedBank(FlashBankHolder& h) {
    for (int32_t i = 0; i < h.textureCount; ++i) {
        FlashDetachTexture(h.textures[i], h.textureHandles[i]);
    }
    for (int32_t i = 0; i < h.keyedCount; ++i) {
        FlashDetachResource(h.resources[i]);
    }
    h.textures.reset();
    h.textureHandles.reset();
    h.keyed.reset();
    h.resources.reset();
    h.textureCount = h.keyedCount = 0;
    h.bank.Close();
    qvMemFree(h.file);
    h.file = nullptr;
    h.size = 0;
    h.loaded = false;
}

const FlashKeyedTexture* FlashGetKeyedTexture(const FlashBankHolder& h, int32_t i) {
    return i >= 0 && i < h.keyedCount ? &h.keyed[i] : nullptr;
}

// The count is that of the keyed textures, the upper limit for FlashGetKeyedTexture, not the
// number of texture entries.
int32_t FlashGetTextureCount(const FlashBankHolder& h) { return h.keyedCount; }

bool FlashGetEntry(const FlashBankHolder& h, int32_t i, qvBankEntry& record) {
    // Reset first, so a failed call does not leave the data of an earlier entry in record.
    record.Reset();
    return h.loaded && h.bank.GetEntry(i, record) == QV_BANK_OK;
}

int32_t FlashGetEntryCount(const FlashBankHolder& h) {
    return h.loaded ? static_cast<int32_t>(h.bank.GetEntryCount()) : 0;
}

// ---- The movie slot ---------------------------------------------------------------------------

void FlashLoader::SetFiles(const char* f, const char* n) {
    // Names are fixed while the state is kFlashLoadRunning; the other setters ignore calls in that
    // state too.
    if (state != kFlashLoadRunning) {
        snprintf(folder, sizeof folder, "%s", f ? f : "");
        snprintf(name, sizeof name, "%s", n ? n : "");
    }
}

void FlashLoader::SetCommonBank(FlashBankHolder* holder) {
    if (state != kFlashLoadRunning) {
        commonBank = holder;
    }
}

// Unload puts these capacities and the player parameter back to their defaults, so set them again
// before each new load. Folder, name, heap, callback and common bank are kept.
void FlashLoader::SetBatchCapacities(int32_t c1, int32_t c2) {
    if (state != kFlashLoadRunning) {
        batchCapacity1 = c1;
        batchCapacity2 = c2;
    }
}

bool FlashLoader::GrowBatch(int32_t subBatches, int32_t vertices) {
    if (!batchMemory) {
        return false;
    }
    // Summed in 64 bits so that a large request cannot overflow; a negative one counts as 0.
    const int64_t wantSub = int64_t{batch.SubBatchesUsed()} + (subBatches > 0 ? subBatches : 0);
    const int64_t wantVert = int64_t{batch.VerticesUsed()} + (vertices > 0 ? vertices : 0);
    int64_t c1 = batchCapacity1 > 0 ? batchCapacity1 : 1;
    int64_t c2 = batchCapacity2 > 0 ? batchCapacity2 : 1;
    // Doubles until the request fits or the limit is reached: from 100 with 240 wanted it goes to
    // 200, then 400. The lines below cut an overshoot back to the limit.
    while (c1 < wantSub && c1 < kFlashMaxBatchCapacity1) {
        c1 *= 2;
    }
    while (c2 < wantVert && c2 < kFlashMaxBatchCapacity2) {
        c2 *= 2;
    }
    c1 = c1 < kFlashMaxBatchCapacity1 ? c1 : kFlashMaxBatchCapacity1;
    c2 = c2 < kFlashMaxBatchCapacity2 ? c2 : kFlashMaxBatchCapacity2;
    // When neither capacity changes, the call fails and the present batch stays as it is.
    if (c1 == batchCapacity1 && c2 == batchCapacity2) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader: the batch of \"%s\" cannot grow past %d sub-batches and %d vertices "
                   "(kFlashMaxBatchCapacity1, kFlashMaxBatchCapacity2)", name, batchCapacity1, batchCapacity2);
        return false;
    }
    const int32_t n1 = static_cast<int32_t>(c1);
    const int32_t n2 = static_cast<int32_t>(c2);
    const uint32_t size = qvRenderBatch::GetMemorySize(n1, n2, 0, &kFlashBatchFormat, false);
    qvMemHeap& from = heap ? *heap : qvMemGetGlobalHeap();
    // The new block is allocated before the old one is freed, so running out of memory leaves the
    // present batch usable. Both blocks exist for a moment, which the heap must have room for.
    uint8_t* memory = size ? static_cast<uint8_t*>(from.Alloc(size, 16)) : nullptr;
    if (!memory) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader: no memory to grow the batch of \"%s\" to %u bytes", name, size);
        return false;
    }
    // Nothing is copied across: the batch starts again in the new block. It remains the same
    // object, so movieBatch is not attached anew.
    batch.Destroy();
    qvMemFree(batchMemory);
    batchMemory = memory;
    batchMemorySize = size;
    if (!batch.Create(batchMemory, batchMemorySize, n1, n2, 0, true, &kFlashBatchFormat, "FlashRes", false)) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader: the grown batch of \"%s\" is refused", name);
        qvMemFree(batchMemory);
        batchMemory = nullptr;
        batchMemorySize = 0;
        // With the old block gone there is no batch to return to. movieBatch lets go of it, and
        // the null batchMemory makes later calls return false at once.
        movieBatch.Attach(nullptr);
        return false;
    }
    QV_LOG_WARN(g_gameLibrary, "FlashLoader: the batch of \"%s\" grows from %d/%d to %d/%d", name, batchCapacity1,
                batchCapacity2, n1, n2);
    // Updated only after the log line, which prints the old and the new capacities.
    batchCapacity1 = n1;
    batchCapacity2 = n2;
    return true;
}

void FlashLoader::SetPlayerParam(int32_t n) {
    if (state != kFlashLoadRunning) {
        playerParam = n;
    }
}

void FlashLoader::SetHeap(qvMemHeap* h) {
    if (state != kFlashLoadRunning) {
        heap = h;
    }
}

void FlashLoader::SetFsCommandCallback(qvFlashCommandCallback callback) {
    if (state != kFlashLoadRunning) {
        fsCommandCallback = callback;
    }
}

int32_t FlashLoader::StartBankLoad(bool async) {
    char path[kPathSize];
    snprintf(path, sizeof path, "%s%s.bnk", folder, name);
    // Set before the load starts, so only a failure has to change it. For a synchronous load
    // kFlashLoadNone is the success value, which Load tests for.
    state = async ? kFlashLoadBank : kFlashLoadNone;
    if (!bankFile.LoadAsync(path, heap, async)) {
        state = GetFileService().FileExists(path) ? kFlashLoadFailed : kFlashLoadNoFile;
        QV_LOG_ERR(g_gameLibrary, "FlashLoader::StartBankLoad: \"%s\" %s", path,
                   state == kFlashLoadNoFile ? "does not exist" : "cannot be read");
    }
    return state;
}

int32_t FlashLoader::Load(bool async) {
    if (state == kFlashLoadRunning) {
        return state;
    }
    if (async) {
        // An asynchronous load starts only from kFlashLoadNone. Further calls just report the
        // state, and a failed load stays failed until Unload resets it.
        if (state == kFlashLoadNone) {
            StartBankLoad(true);
        }
        return state;
    }
    if (StartBankLoad(false) == kFlashLoadNone) {
        // The file has been read by now; Poll acts only in kFlashLoadBank, so the state is set for
        // it to create the movie in the same call.
        state = kFlashLoadBank;
        Poll();
    }
    return state;
}

int32_t FlashLoader::Poll() {
    if (state != kFlashLoadBank) {
        return state;
    }
    // While the bank is neither open nor failed the state stays as it is, and the caller polls
    // again.
    if (bankFile.IsOpen()) {
        const int32_t result = CreateMovie();
        // CreateMovie unloads on failure, which sets kFlashLoadNone; assigning its result
        // afterwards keeps the error code as the state.
        state = result == 1 ? kFlashLoadDone : result;
    } else if (bankFile.openFailed) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader::Poll: the bank of movie \"%s\" is not a sound bank", name);
        Unload();
        // Has to follow Unload, which resets the state to kFlashLoadNone.
        state = kFlashLoadFailed;
    }
    return state;
}

int32_t FlashLoader::CreateMovie() {
    uint32_t size = 0;
    const uint8_t* image = bankFile.FindFirst(kFlashBankKind, kFlashEntryImage, &size);
    if (!image) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader::CreateMovie: the bank of \"%s\" holds no movie image", name);
        Unload();
        return kFlashLoadNoMovie;
    }
    imageData = const_cast<uint8_t*>(image);
    imageSize = size;
    qvFlashLibrary& library = qvFlashGetLibrary();
    // The settings belong to the shared library, so they are changed only for sizing and creating
    // this player. Both the failure path and the normal path restore them; otherwise the next
    // player would inherit them.
    const qvFlashSettings defaults = library.settings;
    qvFlashSettings& s = library.settings;
    s.numActionVar = playerParam;
    s.numButtonStates = kFlashButtonStates;
    s.callLoaderAtDraw = 0;
    s.textsUtf8 = s.catchUp = s.lockUpdate = s.lockDraw = s.focusInput = 1;
    const size_t arena = qvFlashGetMemorySize(s, imageData, imageSize);
    // A size of 0 from the library means the image gives no movie. The total stays 0, nothing is
    // allocated, and the result is kFlashLoadNoMovie rather than kFlashLoadFailed.
    playerMemorySize = arena ? kFlashHandleWordSize + qvFlashGetPlayerObjectSize() + arena + kFlashPlayerExtraBytes : 0;
    qvMemHeap& from = heap ? *heap : qvMemGetGlobalHeap();
    playerMemory = playerMemorySize ? static_cast<uint8_t*>(from.Alloc(playerMemorySize, 16)) : nullptr;
    if (!playerMemory) {
        library.settings = defaults;
        Unload();
        return arena ? kFlashLoadFailed : kFlashLoadNoMovie;
    }
    playerHandle = qvFlashCreatePlayer(library, playerMemory, playerMemorySize, imageData, imageSize, name);
    library.settings = defaults;
    if (!playerHandle) {
        Unload();
        return kFlashLoadNoMovie;
    }
    if (fsCommandCallback) {
        qvFlashSetCommandCallback(playerHandle, fsCommandCallback);
    }
    batchMemorySize = qvRenderBatch::GetMemorySize(batchCapacity1, batchCapacity2, 0, &kFlashBatchFormat, false);
    batchMemory = static_cast<uint8_t*>(from.Alloc(batchMemorySize, 16));
    if (!batchMemory || !batch.Create(batchMemory, batchMemorySize, batchCapacity1, batchCapacity2, 0, true,
                                      &kFlashBatchFormat, "FlashRes", false)) {
        Unload();
        return kFlashLoadFailed;
    }
    movieBatch.Attach(&batch);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(playerHandle);
    ctx->x = ctx->y = 0.0f;
    ctx->width = ctx->height = 1.0f;
    ctx->batch = &movieBatch;
    if (commonBank && commonBank->loaded) {
        // The shared textures are bound before BindResources, whose last step refuses a movie that
        // still has unbound resources.
        for (int32_t i = 0; i < commonBank->keyedCount; ++i) {
            FlashLock lock;
            qvFlashBindKeyedBitmap(*playerHandle, commonBank->keyed[i].key, commonBank->keyed[i].texture);
        }
    }
    if (!ReadResources() || !BindResources()) {
        // The dictionary is cleared while the player still exists; Unload destroys it next.
        qvFlashClearDictionary(playerHandle);
        Unload();
        return kFlashLoadNoMovie;
    }
    return 1;
}

bool FlashLoader::ReadResources() {
    qvBankEntry e;
    const qvBank& bank = bankFile.bank;
    for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
        if (e.kind == kFlashBankKind && e.type == kFlashEntryResources) {
            // Only the first resource entry is used. The set is created before the image because
            // the image is added to it, and ReleaseResources needs it for detaching.
            resourceSet = std::make_unique<qvRenderResourceSet>();
            resourceImage = std::make_unique<qvRenderMaterialBank>();
            if (!qvRenderResource::Load2DM(*resourceImage, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
                QV_LOG_ERR(g_gameLibrary, "FlashLoader: the resource image of \"%s\" is refused", name);
                resourceImage.reset();
                return false;
            }
            resourceSet->AddModel(resourceImage.get());
            break;
        }
    }
    // Textures need the resource image for their material, so a bank without one skips them and
    // goes on to the sounds.
    if (resourceImage) {
        textureCount = CountEntries(bank, kFlashEntryTexture);
        textures.reset(new qvRenderTexture[static_cast<size_t>(textureCount)]);
        textureHandles.reset(new uint32_t[static_cast<size_t>(textureCount)]());
        textureIds.reset(new int32_t[static_cast<size_t>(textureCount)]());
        entries.reset(new FlashTextureEntry[static_cast<size_t>(textureCount)]);
        int32_t t = 0;
        for (bank.GetFirstEntry(e); e.GetIndex() != -1 && t < textureCount; bank.GetNextEntry(e)) {
            if (e.kind != kFlashBankKind || e.type != kFlashEntryTexture) {
                continue;
            }
            textureIds[t] = FlashResourceId(e.GetName());
            if (!FlashAttachTexture(textures[t], e, textureHandles[t], *resourceSet)) {
                QV_LOG_ERR(g_gameLibrary, "FlashLoader: texture \"%s\" of \"%s\" is refused", e.GetName(), name);
                // The slot is kept with handle 0 and gets no entry, so BindResources does not bind
                // it and its final check decides about the movie.
                ++t;
                continue;
            }
            // The resource image names the texture by the hashcode of its entry name.
            FlashSetTextureMaterial(textureHandles[t],
                                    qvRenderModel::Find(*resourceImage, qvRenderHashName(e.GetName())).body);
            // Only textures that the resource image also lists by name become entries, so
            // entryCount can be lower than textureCount.
            if (uint8_t* data = resourceImage->FindEntryByName(e.GetName())) {
                MarkEntry(data);
                entries[entryCount++] = FlashTextureEntry{textureIds[t], data, textureHandles[t]};
            }
            ++t;
        }
    }
    soundCount = CountEntries(bank, kFlashEntrySound);
    soundTable.reset(new uint32_t[2 * static_cast<size_t>(soundCount)]());
    int32_t n = 0;
    for (bank.GetFirstEntry(e); e.GetIndex() != -1 && n < soundCount; bank.GetNextEntry(e)) {
        if (e.kind == kFlashBankKind && e.type == kFlashEntrySound) {
            // The table holds pairs: the id in the even slot and the bank index plus one in the
            // odd slot. An entry at index 4 is stored as 5.
            soundTable[2 * n] = static_cast<uint32_t>(FlashResourceId(e.GetName()));
            soundTable[2 * n + 1] = static_cast<uint32_t>(e.GetIndex() + 1);
            ++n;
        }
    }
    return true;
}

bool FlashLoader::BindResources() {
    for (int32_t i = 0; i < entryCount; ++i) {
        const FlashTextureEntry& entry = entries[i];
        // A negative id is bound as a texture under its absolute value, any other id as a bitmap:
        // -12 becomes texture 12.
        if (entry.id < 0) {
            FlashLock lock;
            qvFlashBindTexture(*playerHandle, static_cast<uint32_t>(-entry.id), entry.texture);
        } else {
            qvFlashBindBitmap(playerHandle, static_cast<uint32_t>(entry.id), entry.texture, true);
        }
    }
    for (int32_t i = 0; i < soundCount; ++i) {
        const int32_t id = static_cast<int32_t>(soundTable[2 * i]);
        // Sounds need a positive id, so their entry names must carry the F that FlashResourceId
        // looks for.
        if (id > 0) {
            FlashLock lock;
            qvFlashBindSound(playerHandle, static_cast<uint32_t>(id), soundTable[2 * i + 1]);
        }
    }
    if (qvFlashHasUnboundResources(playerHandle)) {
        QV_LOG_ERR(g_gameLibrary, "FlashLoader: a bitmap or sound of \"%s\" has no resource in its bank", name);
        return false;
    }
    return true;
}

// Textures and the resource image are removed from resourceSet, so it goes last. textureCount is
// above 0 only after ReadResources has made the set, which keeps the loop from using a null one.
void FlashLoader::ReleaseResources() {
    for (int32_t i = 0; i < textureCount; ++i) {
        FlashDetachTexture(textures[i], textureHandles[i], *resourceSet);
    }
    textures.reset();
    textureHandles.reset();
    textureIds.reset();
    entries.reset();
    textureCount = entryCount = 0;
    if (resourceImage) {
        FlashDetachResource(*resourceImage, *resourceSet);
        resourceImage.reset();
    }
    resourceSet.reset();
}

// Works from any stage of loading, because the steps test their pointers or run over counts that
// are still 0. The player goes before the textures bound to it, and the bank file after them,
// since their images were loaded from its bytes.
void FlashLoader::Unload() {
    if (batchMemory) {
        batch.Destroy();
        qvMemFree(batchMemory);
        batchMemory = nullptr;
    }
    batchMemorySize = 0;
    movieBatch.Attach(nullptr);
    soundTable.reset();
    soundCount = 0;
    if (playerHandle) {
        qvFlashDestroyPlayer(playerHandle);
        playerHandle = nullptr;
    }
    qvMemFree(playerMemory);
    playerMemory = nullptr;
    playerMemorySize = 0;
    ReleaseResources();
    imageData = nullptr;
    imageSize = 0;
    bankFile.Unload();
    batchCapacity1 = kFlashDefaultBatchCapacity1;
    batchCapacity2 = kFlashDefaultBatchCapacity2;
    playerParam = kFlashDefaultPlayerParam;
    // Back at kFlashLoadNone, the state from which an asynchronous Load starts again.
    state = kFlashLoadNone;
}
