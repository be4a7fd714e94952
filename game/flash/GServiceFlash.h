#pragma once
// "Service : Flash": plays the user interface's vector movies and runs their actions.
// The frame loop uses its "Flash" lock, its waiting-message box, its mouse cursor and the "GENERAL"
// movie; the application posts the popup that opens the login screen.
// Placeholder: no movie plays yet. The "GENERAL" movie record keeps the label it was sent to and
// the loading text it was given, the waiting box counts its duration down, and the pending popup
// is stored for the movie that will show it.

#include <cstdint>

#include "frame/GService.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kPopupTextSize = 32;  // each popup text keeps at most 31 characters
constexpr int32_t kFlashLabelSize = 32;
constexpr int32_t kFlashPathSize = 260;        // the common and root folders of the movies
constexpr int32_t kFlashMovieNameSize = 32;    // a movie table entry's name: 31 characters
constexpr int32_t kFlashMovieValueCount = 4;   // the four integers of a movie table entry
constexpr int32_t kFlashMovieStorage = 64;     // room of the movie table; its maximum stays within it
constexpr int32_t kFlashDefaultMaxMovies = 32; // the movie table's maximum until the script sets it
constexpr int32_t kFlashHiResMinWidth = 641;   // screens wider than 640 pixels take the "HiRes" movies

// Waiting-message box states: 0 while no message shows, 1 to 3 while one shows.
constexpr int32_t kWaitingBoxHidden = 0;
constexpr int32_t kWaitingBoxShowing = 1;

struct GFlashPendingPopup {
    char command[kPopupTextSize] = {};
    char argument[kPopupTextSize] = {};
    char target[kPopupTextSize] = {};
    uint8_t flag = 0;
    bool pending = false;
};

constexpr int32_t kFlashMovieRunning = 1;    // a movie record's state once loaded and running
constexpr int32_t kFlashMovieReadyForInput = 0;  // the state kind AnyMovieInState asks about
constexpr int32_t kFlashTextFieldSize = 256; // a text field's room in UTF-16 units, terminator included

// A movie record of the layer: its state and the player that runs it.
struct GFlashMovie {
    int32_t state = 0;
    void* player = nullptr;
};

// The text field that has the keyboard focus: typed characters are appended to it each frame,
// a backspace (8) removes the last one; control characters are ignored.
struct GFlashTextField {
    uint16_t text[kFlashTextFieldSize] = {};
    int32_t length = 0;
    int32_t maxLength = kFlashTextFieldSize - 1;
};

// What the frame loop does to the "GENERAL" movie.
struct GFlashGeneralMovie {
    bool running = false;               // loaded and running (state 1)
    char label[kFlashLabelSize] = {};   // the frame label the root clip "/" was sent to last
    bool stopped = false;
    const char* loadingText = nullptr;  // "/:msg_loading", kept by reference
};

// One movie the service may load, as the system script lists it.
struct GFlashMovieEntry {
    char name[kFlashMovieNameSize] = {};
    int32_t values[kFlashMovieValueCount] = {};
};

class GServiceFlash : public GService {
public:
    GServiceFlash() : flashLock("Flash") {}

    const char* GetName() override { return "Service : Flash"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;  // the waiting box counts its duration down

    // False without any effect while the box already shows a message.
    bool ShowWaitingMessage(uint32_t textId, float duration);
    bool IsWaitingMessageShowing() const { return waitingBoxState != kWaitingBoxHidden; }

    // Clears the record, copies the three texts (31 characters each) and the flag, marks it pending.
    void SetPendingPopup(const char* command, const char* argument, const char* target, uint8_t flag);

    bool IsGeneralRunning() const { return general.running; }
    // Root clip "/" of "GENERAL" to a frame label, stopped or playing; under the "Flash" lock.
    void GotoGeneralLabel(const char* label, bool stop);
    void SetGeneralLoadingText(const char* text);  // kept by reference

    qvSysMutex flashLock;
    int32_t waitingBoxState = kWaitingBoxHidden;
    uint32_t waitingTextId = 0;
    float waitingTimeLeft = 0.0f;
    bool cursorHidden = false;  // the cursor clip shows only while clear
    bool loadingScreen = false;
    GFlashPendingPopup pendingPopup;
    GFlashGeneralMovie general;

    // common path := "<data root><name>\\"
    void SetCommonPath(const char* dataRoot, const char* name);
    // root path := "<data root><name>\\HiRes\\" on screens wider than 640 pixels, else "...LowRes\\"
    void SetRootPath(const char* dataRoot, const char* name, int32_t displayWidth);
    // Appends an entry while the count is below the maximum; false otherwise.
    bool AddMovie(const char* name, const int32_t values[kFlashMovieValueCount]);
    // The movie table's maximum, unless the service is initialised; false, logged, beyond kFlashMovieStorage.
    bool SetMaxMovies(int32_t count);

    bool initialised = false;
    char commonPath[kFlashPathSize] = {};
    char rootPath[kFlashPathSize] = {};
    int32_t movieCount = 0;
    int32_t maxMovies = kFlashDefaultMaxMovies;
    GFlashMovieEntry movies[kFlashMovieStorage];
    char bootMovieName[kFlashMovieNameSize] = {};  // the movie the boot menu picked

    // Case-insensitive search of the movie table: whether found, and the movie's index in its layer.
    bool FindMovie(const char* name, bool* found, int32_t* index);
    // The index-th movie record of the layer, or null. The movies share one layer until layers exist.
    GFlashMovie* GetMovie(int32_t index, int32_t layer);
    // Hands the characters typed since the last frame to the focused text field, if any.
    void TakeTypedText();

    GFlashMovie movieRecords[kFlashMovieStorage];
    GFlashTextField* focusedTextField = nullptr;

    // What menu navigation waits on. Until movies play, a movie is ready for input while it runs and
    // the popup and the screen's capture are set by whoever shows them.
    bool AnyMovieInState(int32_t layer, int32_t stateKind);
    // No screen holding the input, no popup, no waiting box and a movie of the layer ready for input.
    bool AcceptsNavigation(int32_t layer);
    const void* popup = nullptr;       // the popup on screen, null when none
    bool screenCapturesInput = false;  // the current screen keeps the input to itself
};

GServiceFlash& GetFlashService();
