#pragma once
// The scenaric actors of the vehicle resources: parked-car positions ('CARP'), road barriers ('ASLB'),
// traffic lights ('TRLI') and lit actors ('INAC'). The scenaric factory makes them once they are
// registered; the game registers them at start-up.

// True when every type is known to the factory afterwards (a second call changes nothing).
bool RegisterVehicleActors();
