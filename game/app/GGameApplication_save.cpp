#include "app/GGameApplication.h"

#include <cstring>
#include <ctime>
#include <cwchar>

#include "app/GServiceHooks.h"
#include "frame/GGameLibrary.h"
#include "online/GServiceOnline.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr int32_t kSaveDescriptionSize = 64;
constexpr int32_t kFirstComparedWord = 2;  // the change counter and the sequence number always differ

constexpr int32_t kPlayerImageKind = 0;
constexpr int32_t kCommonImageKind = 1;

CSaveCycle& SaveCycle() { return GetPlayerDataService().saveCycle; }

bool HeaderChanged(const CPlayerSaveHeader& before, const CPlayerSaveHeader& after) {
    for (int32_t i = kFirstComparedWord; i < kSaveHeaderWords; ++i) {
        if (before.words[i] != after.words[i]) {
            return true;
        }
    }
    return memcmp(before.entries, after.entries, sizeof before.entries) != 0;
}

// "Player Save (month/day/year - hour:minute'second'')" in local time.
void FormatSaveDescription(wchar_t (&text)[kSaveDescriptionSize]) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    swprintf(text, kSaveDescriptionSize, L"%ls (%d/%d/%02d - %d:%02d'%02d'')", L"Player Save", local.tm_mon + 1,
             local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}
}  // namespace

const char* GGameApplication::GetSaveSlotName() const { return SaveCycle().currentSaveName; }
uint32_t GGameApplication::GetSaveCounter() const { return SaveCycle().saveCounter; }
void GGameApplication::SetSaveCounter(uint32_t value) { SaveCycle().saveCounter = value; }

void GGameApplication::RequestSave() {
    qvSysMutexLock lock(saveWriter.mutex);
    ++saveWriter.requestCounter;
}

bool GGameApplication::IsSavePending() const { return saveWriter.requestCounter.load() != saveWriter.doneCounter.load(); }

bool GGameApplication::LockSaveRequest() {
    qvSysMutexLock lock(saveWriter.mutex);
    return saveWriter.reRequest.exchange(true);
}

bool GGameApplication::IsSaveRequestLocked() const { return saveWriter.reRequest; }
void GGameApplication::SetSaveAlternate(bool on) { saveWriter.alternate = on; }
bool GGameApplication::GetSaveAlternate() const { return saveWriter.alternate; }
bool GGameApplication::HasSaveResult() const { return saveWriter.result != 0; }

void GGameApplication::DiscardSaveImage() {
    qvSysMutexLock lock(saveWriter.mutex);
    if (!saveWriter.armed) {
        return;
    }
    saveWriter.armed = false;
    SaveCycle().saveCounter = saveCounterBefore;
    qvLogInfo(g_gameLibrary, "GGameApplication: the save image made before was dropped");
}

// The save summary gets the save counter and the player's state; a summary that differs from the
// previous one in anything but its two counters advances the save sequence. The image is made after.
bool GGameApplication::BuildSaveImage() {
    GServicePlayerData& playerData = GetPlayerDataService();
    CSaveCycle& cycle = playerData.saveCycle;
    CPlayerSaveHeader& header = playerData.GetPlayer()->saveHeader;
    if (header.words[4] > static_cast<uint32_t>(kSaveHeaderEntries)) {
        header.words[4] = kSaveHeaderEntries;
    }
    headerCopy = header;
    header.words[1] = cycle.saveCounter;
    playerData.FillSaveHeader(header);
    const bool changed = HeaderChanged(headerCopy, header);
    if (changed) {
        cycle.saveSequence = NextSaveCycleValue(cycle.saveSequence);
    }
    header.words[0] = cycle.saveSequence;
    saveImageSize = saveImage ? playerData.MakeSaveImage(kPlayerImageKind, saveImage, saveImageCapacity) : 0;
    return changed;
}

void GGameApplication::FrameHook() {
    ApplyMouseLevel();
    GServicePlayerData& playerData = GetPlayerDataService();
    GServiceOnline& online = GetOnlineService();
    CSysMessageRequest& upload = online.saveUpload;
    if (playerData.online && upload.IsDone() && upload.busy) {
        upload.Reset();
    }
    qvSysMutexLock lock(saveWriter.mutex);
    // A save already armed is written first; with a writer thread this also keeps the hook off the
    // image while the writer is still busy with it.
    if (saveWriter.armed) {
        return;
    }
    if (saveWriter.failed && saveWriter.requestCounter == saveWriter.failedAtRequest) {
        return;  // the failed save waits for the next request
    }
    if (saveWriter.requestCounter == saveWriter.doneCounter || !playerData.GetPlayer()->AcceptsSave() ||
        !IsProfileStorageReady() || (playerData.online && upload.running != 0)) {
        return;
    }
    ResumeSlots();
    CSaveCycle& cycle = playerData.saveCycle;
    saveCounterBefore = cycle.saveCounter;
    cycle.saveCounter = NextSaveCycleValue(cycle.saveCounter);
    saveWriter.changed = BuildSaveImage();
    if (playerData.online && saveWriter.changed && online.IsConnected()) {
        upload.Reset();
        online.SavegameSave(&playerData.GetPlayer()->saveHeader, sizeof(CPlayerSaveHeader));
    }
    saveWriter.armed = true;
    saveWriter.armedRequest = saveWriter.requestCounter;
    if (saveWriter.thread.IsRunning()) {
        saveWriter.wakeEvent.Signal();
    }
}

uint32_t GGameApplication::BuildCommonData() {
    return commonData ? GetPlayerDataService().MakeSaveImage(kCommonImageKind, commonData, kCommonDataBufferSize) : 0;
}

// The save order goes on across runs: the newest whole slot becomes the current one and the next save
// goes into the other slot, after its counter. Read again when the profile changes; a load that found
// the profile's newest save has set them already.
void GGameApplication::ResumeSlots() {
    CSaveCycle& cycle = SaveCycle();
    const uint64_t owner = saveStorage->GetOwner();
    if (cycle.slotsKnown && owner == cycle.slotsOwner) {
        return;
    }
    cycle.slotsKnown = true;
    cycle.slotsOwner = owner;
    const GSaveNewestSlot newest = GSaveFindNewestSlot(*saveStorage, kSaveSlotFirst, kSaveSlotSecond);
    if (!newest.slotName) {
        return;
    }
    snprintf(cycle.currentSaveName, sizeof cycle.currentSaveName, "%s", newest.slotName);
    cycle.saveCounter = newest.sequence;
}

// Writes a new copy of the slot with the common data, and the player image when asked, and makes it
// the slot only when every file was written whole.
bool GGameApplication::WriteContainer(const char* slotName, const wchar_t* description, bool withImage,
                                      uint32_t sequence) {
    if (!saveStorage->OpenContainer(slotName, description, sequence)) {
        QV_LOG_ERR(g_gameLibrary, "GGameApplication: save container \"%s\" cannot be opened", slotName);
        return false;
    }
    const uint32_t commonSize = BuildCommonData();
    bool written = commonSize > 0 && (!withImage || saveImageSize > 0);
    if (withImage && saveImageSize > 0) {
        written = saveStorage->WriteFile(kSaveImageFileName, saveImage, saveImageSize) && written;
    }
    if (commonSize > 0) {
        written = saveStorage->WriteFile(kCommonDataFileName, commonData, commonSize) && written;
    }
    written = written && saveStorage->CommitContainer();
    saveStorage->ReleaseContainer();
    return written;
}

bool GGameApplication::WriteSaveSet(const char* slotName, const wchar_t* description) {
    return WriteContainer(slotName, description, true, SaveCycle().saveCounter);
}

// The slot keeps the counter of the save it holds; its player image is carried over.
bool GGameApplication::WriteCommonData() {
    qvSysMutexLock lock(saveWriter.mutex);
    ResumeSlots();
    const char* slotName = SaveCycle().currentSaveName;
    GSaveSlotInfo held;
    saveStorage->ReadSlotInfo(slotName, held);
    wchar_t description[kSaveDescriptionSize];
    FormatSaveDescription(description);
    return WriteContainer(slotName, description, false, held.present ? held.record.sequence : 0);
}

bool GGameApplication::SaveStep() {
    qvSysMutexLock lock(saveWriter.mutex);
    if (quit || !saveWriter.armed) {
        return false;
    }
    saveWriter.result = 0;
    // The image answers the requests made before it was built; a later one waits for its own save.
    const uint32_t pending = saveWriter.armedRequest - saveWriter.doneCounter;
    saveStorage->BeginSave();
    wchar_t description[kSaveDescriptionSize];
    FormatSaveDescription(description);

    CSaveCycle& cycle = SaveCycle();
    const char* target = cycle.currentSaveName;
    if (saveWriter.alternate) {
        target = strcmp(cycle.currentSaveName, kSaveSlotFirst) == 0 ? kSaveSlotSecond : kSaveSlotFirst;
    }
    const bool written = WriteSaveSet(target, description);
    if (written) {
        if (target != cycle.currentSaveName) {
            snprintf(cycle.currentSaveName, sizeof cycle.currentSaveName, "%s", target);
        }
        saveWriter.result = 1;
        saveWriter.failed = false;
        saveWriter.doneCounter += pending;
    } else {
        // Not written: the request stays pending and the save counter is used again.
        cycle.saveCounter = saveCounterBefore;
        saveWriter.failed = true;
        saveWriter.failedAtRequest = saveWriter.requestCounter;
    }
    saveWriter.armed = false;
    if (saveWriter.reRequest) {
        saveWriter.reRequest = false;
        ++saveWriter.requestCounter;
        saveWriter.armed = true;
        saveWriter.armedRequest = saveWriter.requestCounter;
    }
    return true;
}

uint32_t GGameApplication::SaveWriterMain(void* parameter) {
    auto* app = static_cast<GGameApplication*>(parameter);
    while (app->saveWriter.wakeEvent.Wait() && !app->saveWriterStop) {
        app->SaveStep();
    }
    return 0;
}
