#pragma once
// The driver data the user database serves after a login or a garage change: the player's identity,
// then the garage as the player's save holds it, then each place's market status (1 on sale) and sale
// id. The local server writes it with the same functions the game reads it with.

#include <cstdint>

#include "online/DriverIdentity.h"
#include "player/CPlayerGarage.h"
#include "qvStore/qvStore.h"

constexpr uint8_t kDriverMarketOnSale = 1;

// The whole image, begun with its own id.
void WriteDriverData(qvStore& store, const DriverIdentity& identity, const CPlayerGarage& garage);
// After the identity (ReadDriverIdentity): the garage and the places' market status. False (the
// garage read as far as the image went) when the image ends early.
bool ReadDriverGarage(qvStore& store, CPlayerGarage& garage);

// The user database's answers reach the player data: the online flag, the new-game byte, the garage's
// notification and the driver data (the record's identity, the garage and its places' market status).
void InstallDriverDataHooks();
