#pragma once
// The chat pop-up of the GENERAL movie ("/pop_chat"): a log of four lines that scroll up as messages
// arrive and close 10 s after they came (on a clock that stops while the game is paused), and a one-line
// text entry opened with the "CHAT" control. A typed line is shown here and sent to the other players of
// the peer-to-peer session as "CP2PGameAction::r_message(int player_index,string)"; the session hands
// the lines of the others back through OnIncomingMessage, shown under their sender's slot unless that
// player is ignored. Offline a typed line shows "No online available".
// It is a manager of the driving modes (it keeps the base's name) and publishes itself
// (ChatPopupInstance): the Flash screens offer it every screen command first and close its entry when
// the keyboard focus leaves a movie text field.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kChatLines = 4;
constexpr int32_t kChatLineSize = 160;
constexpr int32_t kChatEntrySize = 256;
constexpr int32_t kChatTypedMost = 127;      // characters of a line kept, typed or received
constexpr float kChatLineSeconds = 10.0f;
constexpr int32_t kChatSystemColour = 16;
constexpr int32_t kChatSlots = 16;

enum ChatLineState : int32_t { kChatLineShown = 0, kChatLineClosed = 1, kChatLineEmptied = 2 };

struct ChatLine {
    char text[kChatLineSize] = {};
    int32_t colour = -1;     // the sender's session slot, kChatSystemColour for the game's own lines
    float expiry = -1.0f;    // -1: the line is empty
    int32_t state = kChatLineEmptied;
};

class MngChatPopup : public MngBase {
public:
    MngChatPopup();
    ~MngChatPopup() override;
    MngChatPopup(const MngChatPopup&) = delete;
    MngChatPopup& operator=(const MngChatPopup&) = delete;

    void Enter() override;
    void Leave() override;
    void Update(float dt, float t) override;

    // "chva" (the typed line) and "clli" (the first line has closed); true when it handled it.
    virtual bool OnCommand(const char* command);
    // Closes the text entry, when open.
    virtual void Close();
    // The pop-up goes to its "close" label.
    void Hide();
    // A line of the log under the author's name in the colour (a session slot, or 16).
    void AddLine(const char* text, const char* author, int32_t colour);
    // A line another player of the session sent: shown unless the slot is not a player's or is ignored.
    void OnIncomingMessage(int32_t slot, const char* text);
    // The text of line n (0 to 3).
    const ChatLine& Line(int32_t n) const { return lines[n]; }

    bool inputOpen = false;  // its text entry is open
    bool enabled = false;    // between Enter and Leave
    float clock = 0.0f;
    char entry[kChatEntrySize] = {};  // bound to the movie's "/:TxtInput" while the entry is open

private:
    void ClearLines();
    void RefreshTexts();
    void PlayLine(int32_t n, const char* label);
    void ScrollUp();
    qvSysMutex lock{"MngChatPopup"};
    ChatLine lines[kChatLines];
};

// The published pop-up (null when none exists).
MngChatPopup*& ChatPopupInstance();
