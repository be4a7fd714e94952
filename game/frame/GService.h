#pragma once
// The base of every game service: a lifecycle of Init, Start, Update, Draw, Stop and Term,
// run by the application over its service table.

#include <cstdint>

class GApplication;

class GService {
public:
    GService() = default;
    virtual ~GService() = default;
    GService(const GService&) = delete;
    GService& operator=(const GService&) = delete;

    virtual const char* GetName() { return "NoName"; }
    virtual bool Init(GApplication* app);
    virtual void Start();
    virtual void Update(float dt, float t) {}
    virtual void Draw() {}
    virtual void Stop() {}
    virtual void Term();

    // The default Start makes sure the world's streaming has started; the world installs that step.
    using StartHook = void (*)();
    static void SetDefaultStartHook(StartHook hook);

    uint8_t* guardBefore = nullptr;
    uint8_t* guardAfter = nullptr;
    GApplication* application = nullptr;
    int32_t updateGroup = -1;
    bool disabled = false;
};
