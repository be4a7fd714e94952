#pragma once
// Private to the SDL backend of the input layer: the key and pad-button correspondences shared by the
// backend and its synthetic events.

#include <SDL.h>

#include <cstdint>

#include "input/Input.h"

// The SDL scan code of a set-1 scan code (extended keys at 0x80 + code); unknown when none.
SDL_Scancode InputSdlScancodeOf(int32_t scanCode);
// The set-1 scan code of an SDL scan code; 0 when the key has none.
int32_t InputSdlSet1Of(SDL_Scancode scancode);
// The characters of the current layout by set-1 scan code: plain, with Shift, with AltGr.
void InputSdlLayout(uint8_t plain[kInputKeyCount], uint8_t shifted[kInputKeyCount], uint8_t altGr[kInputKeyCount]);

// A pad's layout: buttons 0 to 12 and the directional pad as POV 0; the triggers also press buttons 6
// and 7 past half their travel.
constexpr int32_t kInputPadButtonCount = 13;
constexpr int32_t kInputPadLeftTrigger = 6;
constexpr int32_t kInputPadRightTrigger = 7;
// The pad button of a controller button, -1 for the directional pad and buttons the layout lacks.
int32_t InputSdlPadButtonOf(int32_t controllerButton);
// The controller button of a pad button, SDL_CONTROLLER_BUTTON_INVALID for the trigger buttons.
SDL_GameControllerButton InputSdlControllerButtonOf(int32_t padButton);
