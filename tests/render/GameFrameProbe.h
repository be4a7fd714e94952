#pragma once
// The headless game tests' probe: a service added at the end of the real application's table. From its
// first draw phase it gives the passes a blue clear colour and queues a green debug line at (20, 20)
// every frame; a few presented frames later it calls OnReady once and asks the game to quit (it also
// quits, without OnReady, when no frame comes). ProbeGame runs the real game with the probe added.

#include <cstdint>

#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderFont.h"
#include "render/GSRender.h"

class GameFrameProbe : public GService {
public:
    static constexpr uint32_t kTextColour = 0xFF00FF00;
    static constexpr int32_t kTextX = 20;
    static constexpr int32_t kTextY = 20;
    static constexpr uint32_t kPresentedBeforeReady = 3;
    static constexpr int32_t kUpdatesAtMost = 5000;

    void Draw() override {
        if (!drawing) {
            drawing = true;
            const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            GetRenderService().SetClearColour(blue);
            firstPresented = qvRenderGetLibrary().framesPresented;
        }
        qvRenderDebugSetColor(kTextColour);
        qvRenderDebugPrint(kTextX, kTextY, "TTTT");
        qvRenderDebugSetColor(kFontDefaultColour);
    }

    void Update(float, float) override {
        ++updates;
        const bool ready = drawing && qvRenderGetLibrary().framesPresented >= firstPresented + kPresentedBeforeReady;
        if (!done && (ready || updates >= kUpdatesAtMost)) {
            done = true;
            if (ready) {
                OnReady();
            }
            GameModeSetQuitRequested(true);
        }
    }

protected:
    // The presented frames are there to be read.
    virtual void OnReady() = 0;

private:
    bool drawing = false;
    bool done = false;
    uint32_t firstPresented = 0;
    int32_t updates = 0;
};

template <class Probe>
class ProbeGame : public GGameApplication {
public:
    ProbeGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&probe); }
    Probe probe;
};
