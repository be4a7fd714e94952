#pragma once
// The post-effect controls that the cameras, the car models and the driving modes write and the
// post-effect service reads each frame: the radial blur, the second blur and the pause glow, and the
// lock that keeps every effect as it is.

#include <cstdint>
#include <mutex>

// The radial blur the driving cameras ask for: its enable bit, centre (0..1 each) and strength.
struct PostFXRadialBlur {
    bool enabled = false;
    float centre[2] = {0.5f, 0.5f};
    float strength = 0.0f;
};

// The second blur effect: only whether it is on.
struct PostFXBlur {
    bool enabled = false;
};

// The glow that dims the world behind the pause menu ("PFX_GLOW_PAUSE"): the driving modes fade its
// strength in and out around their pause.
constexpr int32_t kGlowPauseModePaused = 3;
struct PostFXGlowPause {
    bool enabled = false;
    bool blendFinished = false;  // the fade back to the running world has ended
    int32_t mode = 0;
    float strength = 0.0f;
};

struct PostFXControls {
    PostFXRadialBlur radialBlur;
    PostFXBlur secondBlur;
    PostFXGlowPause glowPause;
    bool locked = false;  // post effects are switched off: no one turns an effect on or off
};

inline PostFXControls& GetPostFXControls() {
    static PostFXControls controls;
    return controls;
}

// The cameras write the radial blur from the physics thread's camera step while the post-effect service
// reads it on the main thread: both go through this lock.
inline std::mutex& PostFXRadialBlurLock() {
    static std::mutex lock;
    return lock;
}

// Changes the radial blur under its lock: edit(PostFXRadialBlur&).
template <class Edit>
void EditPostFXRadialBlur(Edit&& edit) {
    std::lock_guard<std::mutex> hold(PostFXRadialBlurLock());
    edit(GetPostFXControls().radialBlur);
}

inline PostFXRadialBlur ReadPostFXRadialBlur() {
    std::lock_guard<std::mutex> hold(PostFXRadialBlurLock());
    return GetPostFXControls().radialBlur;
}
