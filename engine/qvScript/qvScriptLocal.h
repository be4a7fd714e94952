#pragma once
// State shared by the command tables and the runner. Main thread only: runs never overlap across threads.

#include "qvScript/qvScript.h"

struct qvScriptState {
    bool stop = false;                    // set by "END", cleared at the start and the end of every run
    qvLibrary* messageLibrary = nullptr;  // the library of the table most recently initialised
    int callDepth = 0;                    // script files being run inside one another
};

extern qvScriptState g_qvScript;
