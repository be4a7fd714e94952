#pragma once
// "Service : Flash": plays the user interface's vector movies and runs their actions.
// The frame loop uses its "Flash" lock, its waiting-message box, its mouse cursor and the "GENERAL"
// movie; the application posts the popup that opens the login screen.
// Placeholder: no movie plays yet. The "GENERAL" movie record keeps the label it was sent to and
// the loading text it was given, the waiting box counts its duration down, and the pending popup
// is stored for the movie that will show it.

#include <cstdint>

#include "frame/GService.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kPopupTextSize = 32;  // each popup text keeps at most 31 characters
constexpr int32_t kFlashLabelSize = 32;

// Waiting-message box states: 0 while no message shows, 1 to 3 while one shows.
constexpr int32_t kWaitingBoxHidden = 0;
constexpr int32_t kWaitingBoxShowing = 1;

struct GFlashPendingPopup {
    char command[kPopupTextSize] = {};
    char argument[kPopupTextSize] = {};
    char target[kPopupTextSize] = {};
    uint8_t flag = 0;
    bool pending = false;
};

// What the frame loop does to the "GENERAL" movie.
struct GFlashGeneralMovie {
    bool running = false;               // loaded and running (state 1)
    char label[kFlashLabelSize] = {};   // the frame label the root clip "/" was sent to last
    bool stopped = false;
    const char* loadingText = nullptr;  // "/:msg_loading", kept by reference
};

class GServiceFlash : public GService {
public:
    GServiceFlash() : flashLock("Flash") {}

    const char* GetName() override { return "Service : Flash"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;  // the waiting box counts its duration down

    // False without any effect while the box already shows a message.
    bool ShowWaitingMessage(uint32_t textId, float duration);
    bool IsWaitingMessageShowing() const { return waitingBoxState != kWaitingBoxHidden; }

    // Clears the record, copies the three texts (31 characters each) and the flag, marks it pending.
    void SetPendingPopup(const char* command, const char* argument, const char* target, uint8_t flag);

    bool IsGeneralRunning() const { return general.running; }
    // Root clip "/" of "GENERAL" to a frame label, stopped or playing; under the "Flash" lock.
    void GotoGeneralLabel(const char* label, bool stop);
    void SetGeneralLoadingText(const char* text);  // kept by reference

    qvSysMutex flashLock;
    int32_t waitingBoxState = kWaitingBoxHidden;
    uint32_t waitingTextId = 0;
    float waitingTimeLeft = 0.0f;
    bool cursorHidden = false;  // the cursor clip shows only while clear
    bool loadingScreen = false;
    GFlashPendingPopup pendingPopup;
    GFlashGeneralMovie general;
};

GServiceFlash& GetFlashService();
