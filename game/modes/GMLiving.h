#pragma once
// Game mode 11: "LIVING", the player's house. The player stands in the living room in front of the
// home computer, whose screen is the "HOME" movie: it reads and deletes the news there, and leaves for
// the garage ("gain"), the dressing room ("avin"), the road ("gofr") or out of the house ("liou").
// The spot entry starts it when the player drives into a house the player owns.

#include <atomic>
#include <cstdint>

#include "frame/CNotifier.h"
#include "hud/MngCollection.h"
#include "hud/MngLogoDisplay.h"
#include "modes/GMBase.h"
#include "qvFlash/qvFlash.h"
#include "scenes/SceneRooms.h"

constexpr int32_t kLivingModeId = 11;
constexpr uint32_t kLivingModeFlags = 0x27;
constexpr uint32_t kLivingModeFlagGarage = 0x20;  // cleared when leaving for the garage
constexpr int32_t kLivingNextGarage = 10;
constexpr int32_t kLivingNextDressing = 16;
constexpr int32_t kLivingNextFreeRide = 1;
constexpr int32_t kLivingNextOut = 3;  // a mode id without a class: the runner plays FREE RIDE
constexpr uint8_t kLivingFallbackHouseSubType = 2;
constexpr uint32_t kLivingRefreshWaitMs = 40000;  // the peer-to-peer refresh runs at once on entry
constexpr char kLivingHomeMovie[] = "HOME";
constexpr char kLivingEnterLabel[] = "living_in";
constexpr char kLivingNoMailText[] = "There's no new mail";
constexpr char kLivingMailsHelp[] = "/:mails_help ";  // the movie declares the name with its blank
constexpr char kLivingIntroCinematic[] = "C_INTRO_SHORT";
constexpr char kLivingOutroCinematic[] = "C_OUTRO";
constexpr char kLivingSpotsFolder[] = "level\\isle\\spots\\";

class GMLiving : public GMBase {
public:
    GMLiving();
    ~GMLiving() override;

    void Init() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;
    void Exit() override;
    bool OnScreenCommand(uint32_t code) override;
    bool UseSecondActorTable() override { return living.shown; }
    void OnCinematicEvent(int32_t event, SCCinematic* cinematic) override;

    // The spot index of the house the mode shows: the current spot when it is a house, else the
    // player's home, else the first house spot of sub-type 2; -1 when the island has none.
    static int32_t ChooseHouse();
    // The entry "/:num_news" names, counted from 0 among the news the player is shown; -1 when it
    // names none of them (or the movie is not up).
    int32_t NamedNewsIndex() const;
    // Whether the intro plays on coming from that mode: from none, LOGIN or INTRO DEMO.
    static bool ComesFromFrontEnd(int32_t previousMode);

    // The news list changed (on whatever thread added the news): the counts are written on the next
    // update, on the main thread.
    class NewsListener : public CListener {
    public:
        explicit NewsListener(GMLiving* owner) : mode(owner) {}
        void OnNotify(int32_t) override { mode->newsChanged = true; }
        GMLiving* mode;
    };

    SceneLiving living;
    MngLogoDisplay logos;
    MngCollection collection;
    MngCollection* collectionLink = nullptr;
    NewsListener newsListener{this};
    std::atomic<bool> newsChanged{false};
    qvFlashHandle home = nullptr;
    int32_t houseIndex = -1;
    uint32_t modeFlags = kLivingModeFlags;
    uint64_t enterTime = 0;
    bool entered = false;
    bool homeEntered = false;  // the HOME movie played its entrance and hears the news list
    bool introStarted = false;
    bool newsPageOpen = false;
    bool rankingsOpen = false;

private:
    void EnterHome();
    void LeaveFor(int32_t next);
    void CloseNewsPage();
    void StartIntroOnce();
    void RequestOutro();
};
