#pragma once
// The cut-scene library's descriptor "qvCinematic (horror !)": every report of the library goes
// through its log channel, which the host sets.

#include "qvSys/qvSysLibrary.h"

qvLibrary& qvCinematicGetLibrary();

// Reports a failed check of the library: an error with the source and line and the condition's text.
#define QV_CIN_REPORT(text) QV_LOG_ERR(qvCinematicGetLibrary(), "%s", text)
