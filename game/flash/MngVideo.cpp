#include "flash/MngVideo.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvMovie/qvMovie.h"
#include "qvSys/qvSysLog.h"

void MngVideo::Start(const char* fileName) {
    snprintf(file, sizeof file, "%s", fileName ? fileName : "");
    started = true;
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "MngVideo::Start: \"%s\"", file);
}

bool MngVideo::IsFinished() const { return !started || qvMovieGetLibrary().IsFinished(); }
