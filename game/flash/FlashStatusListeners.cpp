/*
 * Ties four listeners to the player record and the player data service once the status movie is
 * ready; money.movie doubles as the mark that they are attached.
 */
#include "flash/FlashStatusListeners.h"

#include "player/CPlayerData.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"

void FlashStatusListeners::OnLayerLoaded() {
    const FlashMovie* movie = GetFlashService().GetMovie(0, kStatusMovieLayer);
    if (movie && movie->IsReady()) {
        Attach(movie->Player());
    }
}

void FlashStatusListeners::Attach(qvFlashHandle movie) {
    // Old registrations go first even for a null handle, so Attach(nullptr) amounts to a detach.
    if (Movie()) {
        Detach();
    }
    if (!movie) {
        return;
    }
    // The handles are set before AddListener, since a listener writes into its movie as soon as it
    // starts listening.
    money.movie = movie;
    online.movie = movie;
    renting.movie = movie;
    playerCar.movie = movie;
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerRecord& record = *service.GetPlayer()->GetPlayerRecord();
    record.AddListener(&playerCar);
    record.AddListener(&renting);
    record.AddListener(&money);
    service.AddListener(&online);
}

void FlashStatusListeners::Detach() {
    // Listeners leave before their handles are cleared, so no notification reaches one with a null
    // movie.
    playerCar.LeaveAllNotifiers();
    renting.LeaveAllNotifiers();
    money.LeaveAllNotifiers();
    online.LeaveAllNotifiers();
    money.movie = nullptr;
    online.movie = nullptr;
    renting.movie = nullptr;
    playerCar.movie = nullptr;
}
