#pragma once
// The screen of the house's home computer: the "HOME" movie of LIVING and its news page. The page
// shows the entry "/:num_news" names (from 1) in the news layout, its spot on the island map, and
// deletes it; "/:nb_news" and "v_NewsHelp" follow the player's news list while the screen runs.

#include <atomic>
#include <cstdint>

#include "flash/Flash.h"
#include "frame/CNotifier.h"

constexpr const char* kHomeMovie = "HOME";
constexpr const char* kHomeEnterLabel = "living_in";
constexpr const char* kHomeNoMailText = "There's no new mail";

class CHomeScreen : public Flash {
public:
    CHomeScreen() : newsListener(this) {}

    void Init() override;
    void Exit() override;
    void Update(float dt, float t) override;
    bool OnScreenCommand(const char* command, qvFlashHandle player) override;

    // The entry "/:num_news" names, counted from 0 among the news the player is shown; -1 when it
    // names none of them.
    static int32_t NamedNewsIndex(qvFlashHandle player);

    // The news list changed (on whatever thread added the news): the counts are written on the next
    // update, on the main thread.
    class NewsListener : public CListener {
    public:
        explicit NewsListener(CHomeScreen* owner) : screen(owner) {}
        void OnNotify(int32_t) override { screen->newsChanged = true; }
        CHomeScreen* screen;
    };

    NewsListener newsListener;
    std::atomic<bool> newsChanged{false};
    bool entered = false;
    bool newsPageOpen = false;

private:
    void EnterHome(qvFlashHandle home);
    void CloseNewsPage();
};
