#pragma once
// The game's application: the 50 services of the game in their fixed order, the game-mode loop,
// and the player-save writer that alternates between the two save slots.

#include <atomic>
#include <cstdint>

#include "app/GGameFrameHost.h"
#include "data/GSaveStorage.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GApplication.h"
#include "player/CPlayerData.h"
#include "qvSys/qvSysEvent.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

class GService;

constexpr int32_t kGameServiceCount = 50;
constexpr int32_t kCoreServiceCount = 12;        // added before the game scripts run
constexpr int32_t kBootDatasRow = 12;            // service 13, added after the game scripts
constexpr int32_t kLastGameServiceRow = 48;      // service 49, the last one before the radio scripts
constexpr int32_t kOptionsRow = 49;              // service 50, "PC_Options"

constexpr uint32_t kSaveWriterStackSize = 15360;
constexpr uint32_t kCommonDataBufferSize = 8 * 1024;
constexpr uint32_t kSaveImageBufferSize = 512 * 1024;
constexpr uint32_t kSaveBlockSize = 8;           // images are padded to whole cipher blocks
constexpr uint32_t kIdleModeSleepMs = 10;        // the mode loop's pause while the mode id has no class
constexpr uint32_t kVideoModeTransitions = 0x30; // a video mode: fade out over the world, loading message

constexpr const char* kSaveSlotFirst = "playersave";
constexpr const char* kSaveSlotSecond = "playersave2";
constexpr const char* kSaveImageFileName = "playersave";
constexpr const char* kCommonDataFileName = "commondt.sav";

// The player-save writer's state. Its mutex guards the changes of everything below it; the words other
// threads poll without it are atomic.
struct GSaveWriter {
    qvSysEvent wakeEvent;
    std::atomic<uint32_t> requestCounter{0};
    std::atomic<uint32_t> doneCounter{0};
    std::atomic<bool> reRequest{false};
    std::atomic<bool> alternate{true};  // the two slots are used in turn
    std::atomic<int32_t> result{0};     // 1 once the last save was written
    bool changed = false;
    bool armed = false;
    uint32_t armedRequest = 0;  // the request count when the armed image was built
    mutable qvSysMutex mutex;  // the state's readers lock it too, from any thread
    qvSysThread thread;
    // A failed write stays pending; it is tried again when the next save is requested.
    bool failed = false;
    uint32_t failedAtRequest = 0;
};

class GGameApplication : public GApplication {
public:
    explicit GGameApplication(const GApplicationDesc& desc);
    ~GGameApplication() override;  // stops and joins the save writer

    void Run() override;
    bool InitGame() override;
    bool Initialise() override;
    void Terminate() override;
    void FrameHook() override;  // the save hook

    void RequestSave();
    bool IsSavePending() const;
    bool LockSaveRequest();  // sets the re-request byte when clear; answers its previous value
    bool IsSaveRequestLocked() const;
    void SetSaveAlternate(bool on);
    bool GetSaveAlternate() const;
    bool HasSaveResult() const;
    // Drops the save image made but not yet written (after a write in progress has ended) and puts its
    // save counter back; the requests stay pending, so the next save is made from the player as it is
    // then. Called on the main thread, where images are made.
    void DiscardSaveImage();

    // Writes an armed save into its slot; false when nothing was armed or the game is quitting.
    bool SaveStep();
    // Writes the common data alone into the current slot (the options changed).
    bool WriteCommonData();

    void SetSaveStorage(GSaveStorage* storage) { saveStorage = storage; }
    // The room the player image may take in its buffer (at most the buffer's size): an image that does
    // not fit is never written.
    void SetSaveImageCapacity(uint32_t bytes) {
        saveImageCapacity = bytes < kSaveImageBufferSize ? bytes : kSaveImageBufferSize;
    }
    bool IsProfileStorageReady() { return saveStorage->IsReady(); }
    // The save cycle is the player data's: the current save name, the save counter every write
    // advances and the save sequence that counts the saves whose summary changed.
    const char* GetSaveSlotName() const;
    uint32_t GetSaveCounter() const;
    void SetSaveCounter(uint32_t value);
    bool HasSaveThread() const { return saveWriter.thread.IsRunning(); }
    // The start failed (a service, the game start or the math library refused); the exit code is 1.
    bool StartFailed() const { return startFailed; }
    // The mode loop ended because the graphics device became unusable; the exit code is 1.
    bool DeviceUnusable() const { return deviceUnusable; }
    // A close (the window, SIGTERM or SIGINT) came while the services started: the start stopped
    // after the service being started, and the game ends as after a normal quit.
    bool StartInterrupted() const { return startInterrupted; }

    GSaveWriter saveWriter;

protected:
    // The service of one row of the table; tests substitute their own.
    virtual GService* GetTableService(int32_t row);
    // After each mode: the armed autosave, unless the next mode is the login, a video or the
    // living mode's first return outside the tutorial.
    void AutoSaveAfterMode();

private:
    bool AddRows(int32_t first, int32_t last);
    bool CloseRequestedDuringStart();
    void PlayLogoVideo(const char* fileName, int32_t modeAfterVideo, uint32_t transitionFlags);
    void StartOfRunSteps();
    void RunModePass(int32_t id);
    void IdleWithoutMode();

    bool BuildSaveImage();
    uint32_t BuildCommonData();
    bool WriteSaveSet(const char* slotName, const wchar_t* description);
    bool WriteContainer(const char* slotName, const wchar_t* description, bool withImage, uint32_t sequence);
    // Before the first save for a profile: continue after the newest whole slot on the storage.
    void ResumeSlots();
    static uint32_t SaveWriterMain(void* parameter);

    GGameFrameHost frameHost;
    MngFlashLocalize localize;  // the texts of every screen while the game runs
    GSaveStorage* saveStorage = nullptr;  // the save item storage, set by the constructor
    uint32_t saveCounterBefore = 0;     // put back when a write fails
    CPlayerSaveHeader headerCopy;
    uint8_t* saveImage = nullptr;
    uint32_t saveImageSize = 0;
    uint32_t saveImageCapacity = kSaveImageBufferSize;
    uint8_t* commonData = nullptr;
    bool loginAgain = false;
    bool startFailed = false;
    bool startInterrupted = false;
    bool deviceUnusable = false;
    std::atomic<bool> saveWriterStop{false};
};
