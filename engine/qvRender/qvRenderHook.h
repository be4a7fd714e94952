#pragma once
// The render hook base: an object linked into a hook list of the render service. Its first operation
// takes the list's context and answers whether the walk goes on; the base's operations do nothing and
// answer true.

#include <cstdint>

class qvRenderHook {
public:
    virtual ~qvRenderHook() = default;
    virtual bool Call(int32_t /*context*/) { return true; }
    virtual bool Second(int32_t /*context*/) { return true; }
    virtual bool Third(int32_t /*context*/) { return true; }

    qvRenderHook* next = nullptr;
};

// A hook list of the render service: a context and the head of its hooks; a hook's Call gets the
// context and false stops the walk.
struct qvRenderHookList {
    int32_t context = 0;
    qvRenderHook* head = nullptr;
};
