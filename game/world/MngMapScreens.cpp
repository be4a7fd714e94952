/*
 * Holds one map screen at a time: its bank is read into a reusable buffer, then its image and
 * textures are installed as render resources. LoadAsync starts the read, OnBankLoaded opens the
 * bank, OnOpen queues the holder as an application job, and Install fills the resource set and
 * calls the requester back. The state goes from none to loading to installed, and Unload takes it
 * back to none. Init must have succeeded before LoadAsync, since a load without the buffer is
 * refused.
 */
#include "world/MngMapScreens.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {
// The category number is the index here, so the order matters, and the bound of 3 in
// CategoryFolder must follow the length of this table.
constexpr const char* kCategoryFolders[] = {"ExtraChallenges", "IGE", "Spots"};
constexpr uint32_t kImageEntryMarkSize = 22;  // the bytes of the image's first entry written below
}  // namespace

const char* MngMapScreens::CategoryFolder(int32_t category) {
    return category >= 0 && category < 3 ? kCategoryFolders[category] : nullptr;
}

MngMapScreens::~MngMapScreens() {
    // Term unloads only when there is a buffer, so this call covers a holder that has none.
    Unload();
    Term();
}

bool MngMapScreens::Init() {
    // A repeated Init keeps the buffer it already has.
    if (buffer == nullptr) {
        buffer = static_cast<uint8_t*>(qvMemGetGlobalHeap().Alloc(kMapScreenBufferSize, 16));
    }
    if (buffer == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "MngMapScreens::Init: no memory for kMapScreenBufferSize=%u", kMapScreenBufferSize);
        return false;
    }
    return true;
}

void MngMapScreens::Term() {
    if (buffer != nullptr) {
        // This must come before the free: a pending read may still be filling the buffer, and an
        // open bank's data lies in it.
        Unload();
        qvMemFree(buffer);
        buffer = nullptr;
    }
}

bool MngMapScreens::LoadAsync(const char* name, int32_t category, Callback cb, void* userValue) {
    // A screen still on its way is finished first (its read and its install), so that the new read
    // never lands in a buffer the old one still fills.
    if (state.load() == kMapScreenLoading) {
        GetFileService().WaitPendingLoads();
        if (GApplication* app = GetApplication()) {
            app->WaitJobs(false);
        }
    }
    // The state is read again because the wait above may have changed it. IsOpen also catches a
    // bank left open while the state is none.
    if (state.load() != kMapScreenNone || IsOpen()) {
        Unload();
    }
    const char* folder = CategoryFolder(category);
    char path[kFileRequestPathSize];
    // The null tests come first so that snprintf never gets a null string, and a path that would
    // be cut short is refused too. Category 2 with name "A" gives
    // "FrontEnd/AllRes/MapScreens/Spots/A.bnk" after the data root. By this point the previous
    // screen is already gone, even when the request is refused.
    if (folder == nullptr || name == nullptr || buffer == nullptr ||
        snprintf(path, sizeof path, "%sFrontEnd/AllRes/MapScreens/%s/%s.bnk", GetFileService().GetDataRoot(), folder,
                 name) >= static_cast<int>(sizeof path)) {
        QV_LOG_ERR(g_gameLibrary, "MngMapScreens::LoadAsync: no screen %s in category %d", name ? name : "(null)",
                   category);
        return false;
    }
    snprintf(key, sizeof key, "%s/%s", folder, name);
    callback = cb;
    user = userValue;
    // Set before the request is posted, because the completion path writes the state itself and a
    // later store here could overwrite its result.
    state = kMapScreenLoading;
    GSBankFile::Unload();
    data = buffer;
    // The bank's data is the holder's own buffer, which is kept from one screen to the next and
    // freed in Term.
    notOwned = 1;
    allocator = &qvMemGetGlobalHeap();
    if (!GetFileService().LoadFileAsync(allocator, path, &data, &size, &MngMapScreens::OnBankLoaded,
                                        reinterpret_cast<uintptr_t>(this), kMapScreenBufferSize, "MapScreen")) {
        data = nullptr;
        state = kMapScreenNone;
        return false;
    }
    return true;
}

// A bank that cannot be read or opened returns the holder to state 0: the requester may ask again.
void MngMapScreens::OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    auto* holder = reinterpret_cast<MngMapScreens*>(files.GetRequestUserData(request));
    if (holder != nullptr) {
        const bool read = status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1;
        // A failed read takes the code of an unopened bank, so both kinds of failure share the
        // cleanup below.
        const int code = read ? holder->Open() : QV_BANK_NOT_OPEN;
        if (code != QV_BANK_OK) {
            QV_LOG_ERR(g_gameLibrary, "MngMapScreens::OnBankLoaded(%s): the bank does not open (code %d)",
                       holder->key, code);
            holder->GSBankFile::Unload();
            holder->state = kMapScreenNone;
        }
    }
    // The request is released on success and failure alike, after its user data has been read.
    files.ReleaseRequest(request);
}

void MngMapScreens::OnOpen() {
    GApplication* app = GetApplication();
    if (app == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "MngMapScreens::OnOpen(%s): no application to install the screen", key);
    } else if (!app->PostJob(this)) {
        // A refused install would leave the holder loading for ever: it goes back to none.
        QV_LOG_ERR(g_gameLibrary, "MngMapScreens::OnOpen(%s): the install job was refused", key);
        opened = 0;
        state = kMapScreenNone;
    }
}

// The image's first entry selects how the screen draws its picture.
void MngMapScreens::MarkImageEntry() {
    uint8_t* entry = image.GetEntryData(0);
    // The whole range is checked before any write: the highest offset touched below is 21, hence
    // 22 bytes.
    if (entry == nullptr || image.Resolve(image.OffsetOf(entry), kImageEntryMarkSize) == nullptr) {
        return;
    }
    qvSysWriteLE16(entry, 42);
    entry[16] = 1;
    entry[17] = 2;
    entry[21] = 0;
}

void MngMapScreens::Install() {
    // The job runs later than the open that queued it, so the bank is tested again.
    if (!IsOpen()) {
        return;
    }
    uint32_t entrySize = 0;
    const uint8_t* d = FindFirst(kMapScreenImageKind, kMapScreenImageType, &entrySize);
    if (d == nullptr || !qvRenderResource::Load2DM(image, const_cast<uint8_t*>(d), entrySize)) {
        QV_LOG_WARN(g_gameLibrary, "MngMapScreens::Install(%s): no image", key);
        return;
    }
    imageLoaded = 1;  // given back by Unload even when it holds no picture
    if (image.GetEntryData(0) == nullptr) {
        QV_LOG_WARN(g_gameLibrary, "MngMapScreens::Install(%s): the image holds no picture", key);
        return;
    }
    for (d = FindFirst(kMapScreenImageKind, kMapScreenTextureType, &entrySize); d != nullptr;
         d = FindNext(kMapScreenImageKind, kMapScreenTextureType, &entrySize)) {
        if (textureCount >= kMapScreenTextures) {
            QV_LOG_WARN(g_gameLibrary, "MngMapScreens::Install(%s): kMapScreenTextures=%d textures already", key,
                        kMapScreenTextures);
            break;
        }
        // The count advances only after a successful load, so a texture that fails leaves its slot
        // to the next one and the loaded ones stay contiguous, as Unload expects.
        qvRenderTexture& t = textures[textureCount];
        if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), entrySize)) {
            resources.AddTexture(&t);
            ++textureCount;
        }
        MarkImageEntry();
    }
    resources.AddModel(&image);
    // Set before the callback runs, so that GetImage already answers inside it.
    state = kMapScreenInstalled;
    if (callback != nullptr) {
        // The member is cleared before the call, so a callback that starts another LoadAsync does
        // not have its new registration wiped afterwards.
        Callback cb = callback;
        callback = nullptr;
        cb(this, user);
    }
}

// Null until the install is complete. The pointer belongs to the image and must not be used after
// Unload.
const uint8_t* MngMapScreens::GetImage() {
    return state.load() == kMapScreenInstalled && imageLoaded ? image.GetEntryData(0) : nullptr;
}

void MngMapScreens::Unload() {
    // Both the read and the queued job refer to this holder, so they are finished before anything
    // is torn down.
    if (state.load() == kMapScreenLoading) {
        GetFileService().WaitPendingLoads();
        if (GApplication* app = GetApplication()) {
            app->WaitJobs(false);
        }
    }
    // Each texture leaves the resource set before it is unloaded, so the set never lists a
    // released one. With no textures the loop starts at -1 and does nothing.
    for (int32_t i = textureCount - 1; i >= 0; --i) {
        resources.RemoveTexture(&textures[i]);
        textures[i].Unload();
    }
    textureCount = 0;
    if (imageLoaded) {
        resources.RemoveModel(&image);
        image.Unload();
        imageLoaded = 0;
    }
    // The bank goes after the image and textures that were loaded from it.
    GSBankFile::Unload();
    key[0] = '\0';
    state = kMapScreenNone;
}
