#pragma once
// The chat pop-up: offered every screen command first, and closed when the keyboard focus leaves a
// movie text field while its text input is open.
// It is a manager of the driving modes (it keeps the base's name). Until the chat is built no pop-up
// is published: the pointer stays null.

#include "frame/MngBase.h"

class MngChatPopup : public MngBase {
public:
    virtual bool OnCommand(const char* command) { return false; }  // true when it handled it
    virtual void Close() { inputOpen = false; }
    bool inputOpen = false;  // its text input is open
};

inline MngChatPopup*& ChatPopupInstance() {
    static MngChatPopup* instance = nullptr;
    return instance;
}
