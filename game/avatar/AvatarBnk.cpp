/*
 * Loads avatar bank files, installs their render resources and finds entries by name or folded
 * key. LoadBank starts the read, synchronously or not; Install then registers the materials,
 * inline or as a job on a worker, and marks the bank installed before calling the hook.
 * AvatarTexturedBnk adds textures and geometry ahead of that step. Because a read or a job may
 * still be using the bank, LoadBank and Unload first wait for the read and cancel the job before
 * they touch its contents.
 */
#include "avatar/AvatarBnk.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvString/qvString.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

const char kAvatarBnkNoName[] = "NoName";
const char kAvatarMaterialSuffix[] = "_MAT";

namespace {

// Set on the main thread, called from the worker that installs a bank's materials.
std::atomic<AvatarBnkInstallHook> g_installHook{nullptr};

// The dot and three letters, as in ".2DM".
constexpr int kExtensionLength = 4;

bool EndsWith(const char* text, const char* suffix) {
    const size_t length = strlen(text);
    const size_t suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}

}  // namespace

void SetAvatarBnkInstallHook(AvatarBnkInstallHook hook) { g_installHook = hook; }

// Strips the folder and the extension: "MODELS\HEAD_MAT.2DM" leaves "HEAD_MAT.2DM", 12 characters,
// of which 8 are kept as "HEAD_MAT". The last four characters go whatever they are, so a name of
// four or fewer gives an empty string and still returns true. A result that does not fit with its
// terminator returns false and leaves out empty.
bool AvatarEntryFileName(const char* entryName, char* out, int32_t outSize) {
    if (!out || outSize <= 0) {
        return false;
    }
    out[0] = '\0';
    if (!entryName) {
        return false;
    }
    const char* slash = strrchr(entryName, '\\');
    const char* start = slash ? slash + 1 : entryName;
    const size_t length = strlen(start);
    const size_t kept = length > kExtensionLength ? length - kExtensionLength : 0;
    if (kept >= static_cast<size_t>(outSize)) {
        return false;
    }
    memcpy(out, start, kept);
    out[kept] = '\0';
    return true;
}

uint64_t AvatarFoldKey(const char* text) {
    uint8_t key[kStringFoldKeySize];
    qvStringFoldKey8(text ? text : "", key);
    // Reading the bytes as little-endian gives the same key on any processor.
    return qvSysReadLE64(key);
}

AvatarBnk::AvatarBnk() { snprintf(name, sizeof name, "%s", kAvatarBnkNoName); }

AvatarBnk::~AvatarBnk() {
    // AvatarTexturedBnk has already released its textures and geometry in its own destructor, so
    // only the base part is left here. The image goes before the load buffer it may lie in.
    AvatarBnk::Unload();
    AvatarBnk::FreeLoadBuffer();
}

bool AvatarBnk::LoadBank(const char* folder, const char* bankName, bool asJob, bool asynchronous, bool fromBootData) {
    // A read in flight may still be writing into the buffer that this load is going to reuse.
    if (state == kAvatarBnkLoading) {
        GetFileService().WaitPendingLoads();
    }
    // A job still queued for the image must not run on the bank that is about to be reused.
    CancelInstallJob();
    if (state != kAvatarBnkEmpty || data) {
        Unload();
    }
    users = 0;
    installed.store(0, std::memory_order_release);
    QV_GUARD_RET(g_gameLibrary, folder && bankName, false, "AvatarBnk::LoadBank: no folder or name");
    char path[kAvatarBnkPathSize];
    const int length = snprintf(path, sizeof path, "%s%s.bnk", folder, bankName);
    QV_GUARD_RET(g_gameLibrary, length > 0 && length < static_cast<int>(sizeof path), false,
                 "AvatarBnk::LoadBank: path longer than kAvatarBnkPathSize=%d", kAvatarBnkPathSize);
    snprintf(name, sizeof name, "%s", bankName);
    // Unload also restores the placeholder name, by which AvatarBankCache recognises a free slot.
    auto fail = [this]() {
        Unload();
        return false;
    };
    // Only a bank without a load buffer of its own takes this path, which reads synchronously and
    // installs without a job.
    if (fromBootData && !loadBuffer) {
        state = kAvatarBnkLoading;
        installAsJob = 0;
        if (!GSBankFile::Load(path) || !IsOpen()) {
            return fail();
        }
        return true;
    }
    if (!GetFileService().FileExists(path)) {
        QV_LOG_WARN(g_gameLibrary, "bank %s doesnt exist", path);
        snprintf(name, sizeof name, "%s", kAvatarBnkNoName);
        return false;
    }
    uint8_t* buffer = loadBuffer;
    uint32_t fileSize = 0;
    // The file and its slack must stay strictly below the capacity. The sum is made in 64 bits so
    // that a size near 2^32 cannot wrap and pass. If the size cannot be read, the buffer is kept
    // and its capacity is handed to the loader.
    if (buffer && GetFileService().GetFileSize(path, &fileSize) &&
        uint64_t{fileSize} + kFileLoadSlack >= loadBufferCapacity) {
        QV_LOG_WARN(g_gameLibrary, "AvatarBnk::LoadBank: %s has %u bytes, over the load buffer: read into a block of its own",
                    path, fileSize);
        buffer = nullptr;
    }
    // Set before the read starts, so that a later LoadBank or Unload knows it has to wait.
    state = kAvatarBnkLoading;
    installAsJob = asJob ? 1 : 0;
    if (asynchronous) {
        // True here means only that the read was queued; whether the bank arrives shows later in
        // IsInstalled.
        const bool queued = buffer ? LoadAsyncInto(path, true, buffer, loadBufferCapacity)
                                   : LoadAsync(path, nullptr, true);
        return queued ? true : fail();
    }
    if (!GSBankFile::Load(path, buffer, buffer ? loadBufferCapacity : 0) || !IsOpen()) {
        return fail();
    }
    return true;
}

void AvatarBnk::Install() {
    GApplication* app = GetApplication();
    // Without an application, or when the job is not accepted, the materials are installed at once
    // on the calling thread.
    if (installAsJob && app && app->PostJob(&installJob)) {
        return;
    }
    InstallMaterials(false);
}

void AvatarBnk::MarkInstalled() {
    // The release store makes the material table written before it visible to a thread that reads
    // the flag with acquire ordering.
    installed.store(1, std::memory_order_release);
    state = kAvatarBnkInstalled;
}

// Fills the material table from the model entries whose bare name ends in the material suffix:
// "HEAD_MAT.2DM" qualifies, "HEAD.2DM" does not. Entries beyond kAvatarBnkMaterials are left out.
// asJob has no effect on the work and is only passed on to the hook.
void AvatarBnk::InstallMaterials(bool asJob) {
    if (IsOpen()) {
        qvBankEntry entry;
        char fileName[kBankNameSize];
        const uint32_t count = bank.GetEntryCount();
        for (uint32_t i = 0; i < count && materialCount < kAvatarBnkMaterials; ++i) {
            if (bank.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK || entry.type != kAvatarEntryModel ||
                !entry.data || !AvatarEntryFileName(entry.GetName(), fileName, sizeof fileName) ||
                !EndsWith(fileName, kAvatarMaterialSuffix)) {
                continue;
            }
            Material& material = materials[materialCount];
            // The count rises only after a successful load, so the table has no gaps and the next
            // material reuses a failed entry.
            if (!qvRenderResource::Load2DM(material.handle, const_cast<uint8_t*>(entry.data), entry.size)) {
                QV_LOG_WARN(g_gameLibrary, "AvatarBnk: material %s of bank %s not installed", fileName, name);
                continue;
            }
            material.key = AvatarFoldKey(fileName);
            ++materialCount;
        }
    }
    MarkInstalled();
    // The hook runs after the bank is marked installed, since FindMaterial returns null before
    // that. The local copy ensures that the pointer tested is the one called, even if another
    // thread changes the hook in between.
    if (const AvatarBnkInstallHook hook = g_installHook.load()) {
        hook(this, asJob);
    }
}

// Takes the install job out of the queue, or waits for it to finish if it is already running,
// yielding the processor meanwhile. The job itself must not call this, nor may a hook running
// inside it, because it would wait for its own end.
void AvatarBnk::CancelInstallJob() {
    GApplication* app = GetApplication();
    if (!app) {
        return;
    }
    if (installJob.queued.load()) {
        app->RemoveJob(&installJob);
    }
    while (app->GetRunningJob() == &installJob) {
        qvSysSleep(0);
    }
}

// Calling it again keeps the existing block, so the buffer survives bank changes until
// FreeLoadBuffer.
bool AvatarBnk::AllocateLoadBuffer() {
    if (loadBuffer) {
        return true;
    }
    loadBuffer = static_cast<uint8_t*>(qvMemAllocAligned(kAvatarBnkLoadBufferSize, kAvatarBnkLoadBufferAlignment));
    QV_GUARD_RET(g_gameLibrary, loadBuffer != nullptr, false,
                 "AvatarBnk::AllocateLoadBuffer: no block of kAvatarBnkLoadBufferSize=%u", kAvatarBnkLoadBufferSize);
    loadBufferCapacity = kAvatarBnkLoadBufferSize;
    return true;
}

void AvatarBnk::FreeLoadBuffer() {
    // A bank that was too large for the buffer lives in a block of its own and stays loaded.
    if (loadBuffer && data == loadBuffer) {
        Unload();  // the image lives in the buffer that goes
    }
    qvMemFree(loadBuffer);
    loadBuffer = nullptr;
    loadBufferCapacity = 0;
}

// Returns the bank to its empty state. The order matters: the read and the job must have ended
// before the materials are released, and the materials go before the image they were loaded from.
// The user count is left alone; LoadBank resets it.
void AvatarBnk::Unload() {
    if (state == kAvatarBnkLoading) {
        GetFileService().WaitPendingLoads();
    }
    CancelInstallJob();
    for (int32_t i = 0; i < materialCount; ++i) {
        materials[i].handle.Unload();
        materials[i].key = 0;
    }
    materialCount = 0;
    GSBankFile::Unload();
    snprintf(name, sizeof name, "%s", kAvatarBnkNoName);
    installed.store(0, std::memory_order_release);
    state = kAvatarBnkEmpty;
}

// Looks up the resource name with its extension appended, "HEAD" and ".2DM" giving "HEAD.2DM", and
// also requires the entry type to match. A name too long for the buffer is refused, since a
// truncated one could match another entry. outSize is written only on success.
const uint8_t* AvatarBnk::FindTyped(const char* resource, const char* extension, int32_t type,
                                    uint32_t* outSize) const {
    if (!IsOpen() || !resource) {
        return nullptr;
    }
    char entryName[kBankNameSize];
    const int length = snprintf(entryName, sizeof entryName, "%s%s", resource, extension);
    if (length <= 0 || length >= static_cast<int>(sizeof entryName)) {
        return nullptr;
    }
    qvBankEntry entry;
    if (bank.GetEntryByName(entryName, entry) != QV_BANK_OK || entry.type != type) {
        return nullptr;
    }
    if (outSize) {
        *outSize = entry.size;
    }
    return entry.data;
}

const uint8_t* AvatarBnk::FindXsb(const char* r, uint32_t* s) const { return FindTyped(r, ".XSB", kAvatarEntrySkeleton, s); }
const uint8_t* AvatarBnk::Find3dd(const char* r, uint32_t* s) const { return FindTyped(r, ".3DD", kAvatarEntryObjects, s); }
const uint8_t* AvatarBnk::Find3dg(const char* r, uint32_t* s) const { return FindTyped(r, ".3DG", kAvatarEntryGeometry, s); }
const uint8_t* AvatarBnk::Find2dm(const char* r, uint32_t* s) const { return FindTyped(r, ".2DM", kAvatarEntryModel, s); }
const uint8_t* AvatarBnk::Find2db(const char* r, uint32_t* s) const { return FindTyped(r, ".2DB", kAvatarEntryTexture, s); }

// Compares the folded bare name of each entry of the type, ignoring folder and extension, and
// returns the first match. Keys are recomputed on every call, so the cost grows with the size of
// the bank.
const uint8_t* AvatarBnk::FindByKey(int32_t type, uint64_t key, uint32_t* outSize) const {
    if (!IsOpen()) {
        return nullptr;
    }
    qvBankEntry entry;
    char fileName[kBankNameSize];
    const uint32_t count = bank.GetEntryCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (bank.GetEntry(static_cast<int32_t>(i), entry) == QV_BANK_OK && entry.type == type &&
            AvatarEntryFileName(entry.GetName(), fileName, sizeof fileName) && AvatarFoldKey(fileName) == key) {
            if (outSize) {
                *outSize = entry.size;
            }
            return entry.data;
        }
    }
    return nullptr;
}

const uint8_t* AvatarBnk::FindGeometryByKey(uint64_t key, uint32_t* outSize) const {
    return FindByKey(kAvatarEntryGeometry, key, outSize);
}

const uint8_t* AvatarBnk::FindTextureByKey(uint64_t key, uint32_t* outSize) const {
    return FindByKey(kAvatarEntryTexture, key, outSize);
}

const qvRenderMaterialBank* AvatarBnk::FindMaterial(uint64_t key) const {
    // Until the bank is installed, a worker may still be filling the table.
    if (!IsInstalled()) {
        return nullptr;
    }
    for (int32_t i = 0; i < materialCount; ++i) {
        if (materials[i].key == key) {
            return &materials[i].handle;
        }
    }
    return nullptr;
}

// The base destructor runs only the base Unload, so the textures and geometry have to be released
// here.
AvatarTexturedBnk::~AvatarTexturedBnk() { AvatarTexturedBnk::Unload(); }

// Registers geometry and textures on the calling thread, then hands over to the base for the
// materials. The base call comes last because it may mark the bank installed at once, and from
// then on GetBodies and GetClothes hand it out.
void AvatarTexturedBnk::Install() {
    if (IsOpen()) {
        qvBankEntry entry;
        const uint32_t count = bank.GetEntryCount();
        for (uint32_t i = 0; i < count; ++i) {
            if (bank.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK || !entry.data) {
                continue;
            }
            uint8_t* image = const_cast<uint8_t*>(entry.data);
            if (entry.type == kAvatarEntryGeometry && geometryCount < kAvatarBnkGeometryBanks) {
                char fileName[kBankNameSize];
                if (qvRenderResource::LoadGeometry(geometryBanks[geometryCount], image, entry.size)) {
                    AvatarEntryFileName(entry.GetName(), fileName, sizeof fileName);
                    // The key shares its index with the geometry bank, and both advance only when
                    // the load succeeded.
                    geometryKeys[geometryCount++] = AvatarFoldKey(fileName);
                }
            } else if (entry.type == kAvatarEntryTexture && textureCount < kAvatarBnkTextures) {
                if (qvRenderResource::Load2DB(textures[textureCount], image, entry.size)) {
                    ++textureCount;
                }
            }
        }
    }
    AvatarBnk::Install();
}

// Waits for the read and the job itself, although the base does so too, because the textures and
// geometry are released before the base is reached. The image they were loaded from goes last, in
// the base call.
void AvatarTexturedBnk::Unload() {
    if (state == kAvatarBnkLoading) {
        GetFileService().WaitPendingLoads();
    }
    CancelInstallJob();
    for (int32_t i = 0; i < textureCount; ++i) {
        textures[i].Unload();
    }
    for (int32_t i = 0; i < geometryCount; ++i) {
        qvRenderResource::UnloadAndMark(geometryBanks[i]);
    }
    textureCount = geometryCount = 0;
    for (uint64_t& key : geometryKeys) {
        key = 0;
    }
    AvatarBnk::Unload();
}

// Searches by the key stored with the bitmap, not by entry name as FindTextureByKey does, and
// returns the render texture rather than the raw entry. A miss is logged and gives null.
qvRenderTexture* AvatarTexturedBnk::FindTextureByHash(hashcode key) {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i].bitmap && qvRenderBitmap::Key(textures[i].bitmap) == key) {
            return &textures[i];
        }
    }
    char text[kAvatarBnkPathSize];
    snprintf(text, sizeof text, "The 2db ( %" PRIX64 " ) is not found in bank: %s", key, name);
    QV_LOG_WARN(g_gameLibrary, "%s", text);
    return nullptr;
}

qvRenderGeometryBank* AvatarTexturedBnk::FindGeometryBankWithObject(hashcode key) {
    for (int32_t i = 0; i < geometryCount; ++i) {
        qvRenderGeometryBank& geometry = geometryBanks[i];
        // A bank matches either because it contains an object with this key or because its own
        // file name folds to it; the first match wins.
        if (geometry.geometry && (geometry.FindEntry(geometry.geometry, key) || geometryKeys[i] == key)) {
            return &geometry;
        }
    }
    return nullptr;
}
