/*
 * Keeps the name of the video last started, cut to 259 characters with an error logged, and
 * reports it finished when none was started or the movie library says so.
 */
#include "flash/MngVideo.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvMovie/qvMovie.h"
#include "qvSys/qvSysLog.h"

void MngVideo::Start(const char* fileName) {
    const int length = snprintf(file, sizeof file, "%s", fileName ? fileName : "");
    if (length >= static_cast<int>(sizeof file)) {
        QV_LOG_ERR(g_gameLibrary, "MngVideo::Start: the name of %d characters is cut to %zu", length, sizeof file - 1);
    }
    started = true;
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "MngVideo::Start: \"%s\"", file);
}

bool MngVideo::IsFinished() const { return !started || qvMovieGetLibrary().IsFinished(); }
