#pragma once
// What the game modes read of the input devices around their videos and intros.

class qvDev;

// A button of any pad, "ESC", "SPACE" or "ENTER" of a keyboard, or mouse button 0 held: the skip of a
// video or an intro. The game's own input library unless one is given.
bool IsSkipPressed();
bool IsSkipPressed(const qvDev& input);
// True when a keyboard or a pad is present.
bool HasKeyboardOrPad();
bool HasKeyboardOrPad(const qvDev& input);
