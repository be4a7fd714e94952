#include <strings.h>

#include "flash/GServiceFlash.h"
#include "player/KeyboardPC.h"

namespace {
constexpr int32_t kFlashDefaultLayer = 0;
constexpr uint16_t kCharBackspace = 8;
constexpr uint16_t kCharFirstPrintable = 0x20;

bool IsHighSurrogate(uint16_t c) { return (c & 0xFC00) == 0xD800; }
bool IsLowSurrogate(uint16_t c) { return (c & 0xFC00) == 0xDC00; }

// Removes the last character, both halves of a surrogate pair together.
void EraseLast(GFlashTextField& field) {
    if (field.length <= 0) {
        return;
    }
    const uint16_t last = field.text[--field.length];
    field.text[field.length] = 0;
    if (IsLowSurrogate(last) && field.length > 0 && IsHighSurrogate(field.text[field.length - 1])) {
        field.text[--field.length] = 0;
    }
}
}  // namespace

bool GServiceFlash::FindMovie(const char* name, bool* found, int32_t* index) {
    bool hit = false;
    int32_t at = -1;
    for (int32_t i = 0; name && i < movieCount; ++i) {
        if (strncasecmp(movies[i].name, name, kFlashMovieNameSize) == 0) {
            hit = true;
            at = i;
            break;
        }
    }
    if (found) {
        *found = hit;
    }
    if (index) {
        *index = at;
    }
    return hit;
}

GFlashMovie* GServiceFlash::GetMovie(int32_t index, int32_t layer) {
    if (layer != kFlashDefaultLayer || index < 0 || index >= movieCount) {
        return nullptr;
    }
    return &movieRecords[index];
}

void GServiceFlash::TakeTypedText() {
    GFlashTextField* field = focusedTextField;
    if (!field) {
        return;  // characters wait in the keyboard buffer until they go stale
    }
    const int32_t limit = field->maxLength < kFlashTextFieldSize - 1 ? field->maxLength : kFlashTextFieldSize - 1;
    KeyboardPC& keyboard = GetKeyboardService();
    for (uint16_t c = keyboard.Pop(); c != 0; c = keyboard.Pop()) {
        if (c == kCharBackspace) {
            EraseLast(*field);
        } else if (c >= kCharFirstPrintable && field->length >= 0 && field->length < limit) {
            field->text[field->length++] = c;
            field->text[field->length] = 0;
        }
    }
}

bool GServiceFlash::AnyMovieInState(int32_t layer, int32_t stateKind) {
    if (stateKind != kFlashMovieReadyForInput) {
        return false;
    }
    for (int32_t i = 0; i < movieCount; ++i) {
        const GFlashMovie* movie = GetMovie(i, layer);
        if (movie && movie->state == kFlashMovieRunning) {
            return true;
        }
    }
    return false;
}

bool GServiceFlash::AcceptsNavigation(int32_t layer) {
    return !screenCapturesInput && !popup && !IsWaitingMessageShowing() &&
           AnyMovieInState(layer, kFlashMovieReadyForInput);
}
