/*
 * Appends touch only the write half, so a batch becomes readable after one Swap and is dropped by
 * the next, which resets the count but not the bytes.
 */
#include "audio/PhysicsSoundEventBuffer.h"

PhysicsSoundEventBuffer& GetPhysicsSoundEventBuffer() {
    static PhysicsSoundEventBuffer buffer;
    return buffer;
}

bool PhysicsSoundEventBuffer::Append(const PhysicsSoundEvent& event) {
    int32_t& count = counts[writeHalf];
    if (count >= kPhysicsSoundEvents) {
        return false;
    }
    events[writeHalf][count++] = event;
    return true;
}

void PhysicsSoundEventBuffer::Swap() {
    const int32_t previousWrite = writeHalf;
    writeHalf = readHalf;
    readHalf = previousWrite;
    counts[writeHalf] = 0;
}
