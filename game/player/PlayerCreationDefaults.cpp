/*
 * Holds the one shared set of new-player defaults, built on first use.
 */
#include "player/PlayerCreationDefaults.h"

PlayerCreationDefaults& GetPlayerCreationDefaults() {
    static PlayerCreationDefaults defaults;
    return defaults;
}
