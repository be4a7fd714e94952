/*
 * Provides the single movie library instance, built on first use, and tracks whether it is
 * initialised.
 */
#include "qvMovie/qvMovie.h"

qvMovie::qvMovie() : qvLibrary("qvMovie", 1, 0, 0, "", "") {}

qvMovie& qvMovieGetLibrary() {
    static qvMovie library;
    return library;
}

bool qvMovie::Init() {
    initialised = true;
    return true;
}

void qvMovie::Term() {
    openMovies = 0;
    initialised = false;
}

void qvMovie::Update() {}
