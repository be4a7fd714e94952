/*
 * Writes and reads the tutorial's progress as a fixed sequence of values, so SaveState and
 * LoadState must keep the same order and counts.
 */
#include "scenaric/GSTutorial.h"

void GSTutorial::SaveState(qvStore& store) const {
    for (const GSTutorialLessonState& lesson : lessons) {
        store.push_uint(lesson.code);
        store.push_uint(lesson.done ? 1 : 0);
        store.push_uint(lesson.waiting ? 1 : 0);
    }
    for (uint8_t shown : tipShown) {
        store.push_byte(shown);
    }
}

void GSTutorial::LoadState(qvStore& store) {
    for (int32_t i = 0; i < kTutorialLessonCount; ++i) {
        const uint32_t code = store.pop_uint();
        const uint32_t done = store.pop_uint();
        const uint32_t waiting = store.pop_uint();
        // All three values are popped before the search, so an unknown or zero code still leaves
        // the store at the next triple. The flags count by their low byte: 1 is true, 256 is
        // false.
        for (GSTutorialLessonState& lesson : lessons) {
            if (code != 0 && lesson.code == code) {
                lesson.done = (done & 0xFF) != 0;
                lesson.waiting = (waiting & 0xFF) != 0;
                break;
            }
        }
    }
    for (uint8_t& shown : tipShown) {
        shown = store.pop_byte();
    }
}

void GSTutorial::ResetProgress() {
    for (GSTutorialLessonState& lesson : lessons) {
        lesson.done = false;
        lesson.waiting = false;
    }
    for (uint8_t& shown : tipShown) {
        shown = 0;
    }
}
