#pragma once
// The chat pop-up: offered every screen command first, and closed when the keyboard focus leaves a
// movie text field while its text input is open.
// Until the chat is built no pop-up exists: the pointer stays null.

class MngChatPopup {
public:
    virtual ~MngChatPopup() = default;
    virtual bool OnCommand(const char* command) { return false; }  // true when it handled it
    virtual void Close() { inputOpen = false; }
    bool inputOpen = false;  // its text input is open
};

inline MngChatPopup*& ChatPopupInstance() {
    static MngChatPopup* instance = nullptr;
    return instance;
}
