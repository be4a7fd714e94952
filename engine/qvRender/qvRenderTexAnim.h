#pragma once
// A texture animation image: not a chunk tree but a run of records, each an 8-byte header (tag, size of
// the body) and its body: "ANM!" (version 1.1 as a float, the animation's hashcode at body offset 8),
// "DATA" (the key data), and "EOF!" which ends the run. The handle points at the two bodies.

#include <cstdint>

#include "qvRender/qvRenderResource.h"

constexpr uint32_t kRenderTagAnimation = qvRenderTag("ANM!");
constexpr uint32_t kRenderTagAnimationData = qvRenderTag("DATA");
constexpr uint32_t kRenderTagEnd = qvRenderTag("EOF!");
constexpr uint32_t kRenderTexAnimVersion = 0x3F8CCCCD;  // 1.1f exactly
constexpr uint32_t kRenderTexAnimTagSize = 4;
constexpr uint32_t kRenderTexAnimRecordHeader = 8;
constexpr uint32_t kRenderTexAnimHeaderBody = 16;      // version, 4 bytes, hashcode

class qvRenderTexAnim {
public:
    // False for a null buffer (the handle unchanged); otherwise both pointers are cleared and set again only
    // on success: false (logged) for a record that runs past the buffer, an unknown tag, a missing record
    // or another version.
    bool Load(uint8_t* buffer, uint32_t size);
    hashcode Key() const;

    uint8_t* animation = nullptr;  // body of "ANM!"
    uint8_t* data = nullptr;       // body of "DATA"
    uint32_t dataSize = 0;
};
