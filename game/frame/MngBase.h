#pragma once
// The base of every manager: a self-contained part of a game mode (HUD, world, spots ...),
// linked into its mode's list and run with the mode's lifecycle.

#include <cstdint>

class MngBase {
public:
    MngBase() = default;
    virtual ~MngBase();  // frees the guard buffers
    MngBase(const MngBase&) = delete;
    MngBase& operator=(const MngBase&) = delete;

    virtual const char* GetName() { return "NoName"; }
    virtual void Update(float dt, float t) {}
    virtual void Init() {}
    // Base: Init, wrapped in guard buffers when the application's guards are on; answers 0 (done).
    // 1 asks to be called again.
    virtual int32_t LoadStep();
    virtual void Enter() {}
    virtual void Draw() {}
    virtual void Leave() {}
    virtual void Exit() {}

    uint8_t reserved0 = 0;
    uint8_t state = 0;
    uint8_t reserved1 = 0;
    int32_t updateGroup = 0;
    MngBase* next = nullptr;
    MngBase* prev = nullptr;
    void* reserved2 = nullptr;
    uint8_t* guardBefore = nullptr;
    uint8_t* guardAfter = nullptr;
};
