#pragma once
// The four player values every managed screen shows on the first movie of its layer: money and
// coupons, the online state, renting and the current car. Each listener writes its variables into the
// movie whenever the player value it follows changes, and once when it starts listening.

#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "frame/CNotifier.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t kStatusMovieLayer = 1;

class FlashStatusListeners : public CFlashLayerLoaded {
public:
    FlashStatusListeners() = default;
    FlashStatusListeners(const FlashStatusListeners&) = delete;
    FlashStatusListeners& operator=(const FlashStatusListeners&) = delete;
    ~FlashStatusListeners() override { Detach(); }

    // The first movie of layer 1, once loaded, gets the listeners.
    void OnLayerLoaded() override;
    // Gives the movie to the four listeners and registers them with the player record (money, renting,
    // current car) and the player data service (online state). Another movie detaches them first.
    void Attach(qvFlashHandle movie);
    void Detach();
    qvFlashHandle Movie() const { return money.movie; }

    template <void (*Write)(qvFlashHandle)>
    class VarsListener : public CListener {
    public:
        void OnNotify(int32_t) override { Write(movie); }
        qvFlashHandle movie = nullptr;
    };

    VarsListener<&UpdateMoneyVars> money;
    CPlayerStatusPanel online;
    VarsListener<&UpdateRentingVar> renting;
    VarsListener<&UpdatePlayerCarVars> playerCar;
};
