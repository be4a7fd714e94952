/*
 * Prints one debug line per detected input axis, naming its device by position in the library's
 * device list.
 */
#include "physics/PhysicsDebugTools.h"

#include "qvDebug/qvDebug.h"
#include "qvDev/qvDev.h"

int32_t PhysicsDeviceListIndex(const qvDev& library, const qvDevDevice* device) {
    int32_t length = 0;
    while (library.devices && length < library.slotCount && library.devices[length]) {
        if (library.devices[length] == device) {
            return length;
        }
        ++length;
    }
    // An absent device gives the index just past the last entry, so callers can tell it apart.
    return length;
}

void PrintDetectedAxes(const qvDev& library, int32_t count, const qvDevDevice* const* devices,
                       const char* const* axes, const uint8_t* inverted) {
    qvDebug& text = qvDebugGetLibrary();
    // Any missing array prints nothing; missing names print as empty text.
    for (int32_t i = 0; devices && axes && inverted && i < count; ++i) {
        qvDebugPrintLine(text, "Detected : %s[%d] - %s - %s", devices[i] ? devices[i]->name : "",
                         PhysicsDeviceListIndex(library, devices[i]), axes[i] ? axes[i] : "",
                         inverted[i] ? "INVERT" : "NORMAL");
    }
}
