#pragma once
// qvMovie, the movie library: plays full-screen videos frame by frame. The host gives it the memory it
// asks for (GetMemorySize), then Init; Update advances every open movie once a
// frame; Term closes them. Until the video player is built it opens no movie and needs no memory.

#include <cstdint>

#include "qvSys/qvSysLibrary.h"

class qvMovie : public qvLibrary {
public:
    qvMovie();

    // Bytes the host allocates for the library before Init (0: the host gives none).
    uint32_t GetMemorySize() const { return 0; }
    bool Init() override;
    void Term() override;
    // Advances every open movie by one frame.
    void Update();
    // True when no movie is playing: until the video player is built, a started video ends at once.
    bool IsFinished() const { return openMovies == 0; }

    // Settings written by the host before Init.
    uint8_t* memory = nullptr;
    uint32_t memorySize = 0;

    int32_t openMovies = 0;
};

qvMovie& qvMovieGetLibrary();
