#pragma once
// A hook of the render service's lists: an object called with its list's context value, linked to the
// next hook of its list. Answering false stops the walk of that list.

#include <cstdint>

class qvRenderHook {
public:
    virtual ~qvRenderHook() = default;
    virtual bool OnHook(int32_t context) = 0;

    qvRenderHook* next = nullptr;
};

// A context value and the head of a singly linked list of hooks.
struct qvRenderHookList {
    int32_t context = 0;
    qvRenderHook* head = nullptr;
};
