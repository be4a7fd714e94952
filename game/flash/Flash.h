#pragma once
// The base of every screen manager that owns Flash movies: Init pushes the movie layer of the current
// game mode with the screen as owner, Exit pops it. Commands the service does not take reach the
// screen's dispatch: the derived screen first, then the chat pop-up, then the shared vocabulary of
// four-character codes. "widg" forwards to one of up to eight widgets registered under their own codes.

#include <cstdint>

#include "flash/FlashStatusListeners.h"
#include "flash/GServiceFlash.h"
#include "frame/MngBase.h"

class GDatabaseMovie;

constexpr int32_t kFlashWidgetSlots = 8;

class CFlashWidget {
public:
    virtual ~CFlashWidget() = default;
    virtual bool OnCommand(const char* argument, qvFlashHandle player) = 0;
    virtual void Update(float dt, float t) {}
};

class Flash : public MngBase {
public:
    Flash() : listener(this) {}
    ~Flash() override;

    const char* GetName() override { return "Flash"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Exit() override;
    virtual bool OnScreenCommand(const char* command, qvFlashHandle player) { return false; }
    virtual void OnFirstUpdate() {}

    void RegisterWidget(uint32_t code, CFlashWidget* widget);
    void UnregisterWidgetCode(uint32_t code);
    void UnregisterWidget(CFlashWidget* widget);
    bool DispatchWidgetCommand(const char* argument, qvFlashHandle player);
    static bool IsBlueprintCommand(const char* command);
    static float ParseDigits(const char* text);

    bool OnCommand(const char* command, qvFlashHandle player);
    // The statistics pages: "stin" shows them in the command's movie from page 0, "stou" closes
    // them, "nest" and "prst" turn the pages.
    bool OnStatisticsCommand(const char* command, qvFlashHandle player);
    void GoToMap(qvFlashHandle player);
    void OpenMap(int32_t kind);

    class Listener : public CFlashListener {
    public:
        explicit Listener(Flash* owner) : screen(owner) {}
        bool OnCommand(const char* command, qvFlashHandle player) override { return screen->OnCommand(command, player); }
        void Update(float dt, float t) override { screen->Update(dt, t); }
        Flash* screen;
    };

    struct WidgetSlot {
        CFlashWidget* widget = nullptr;
        uint32_t code = 0;
    };

    Listener listener;
    // The player's status on the first movie of the mode's layer, from the moment that layer is loaded
    // until the screen exits.
    FlashStatusListeners statusVars;
    WidgetSlot widgets[kFlashWidgetSlots];
    bool firstUpdateDone = false;
    void* statisticsOpened = nullptr;  // the movie this screen showed the statistics pages in
    bool asyncLoad = false;
    bool tutorialTextsPending = true;
};

// The database's view of a ready movie, over the player API; null when the movie is not ready.
GDatabaseMovie* FlashDatabaseMovie(qvFlashHandle player);
GDatabaseMovie* FlashFindDatabaseMovie(const char* name);
// The database's texts with placeholders or labels go through the localiser: false without one.
bool FlashSetFormattedText(GDatabaseMovie& movie, const char* variable, const char* text);
