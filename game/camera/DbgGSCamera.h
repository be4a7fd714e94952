#pragma once
// The camera editor: tunes the per-car cameras while driving. It adds and removes cameras of the sets,
// edits the view list, names the current camera from the keyboard, cleans the sets of cameras no view
// reaches, and saves the camera data as "newCameras.bin" with its big-endian copy (never over
// "Cameras.bin"), or reverts to either file.

#include <cstdint>
#include <memory>
#include <vector>

class CCameraBase;
class CCameraCar;

constexpr int32_t kCameraEditorNameSize = 128;
constexpr int32_t kCameraEditorSavedFrames = 50;
constexpr int32_t kCameraEditorCursorMax = 32;

class DbgGSCamera {
public:
    DbgGSCamera();
    ~DbgGSCamera();
    DbgGSCamera(const DbgGSCamera&) = delete;
    DbgGSCamera& operator=(const DbgGSCamera&) = delete;

    // Opening a camera page puts the service in editor mode with its free camera; leaving clears both.
    void Open();
    void Close();

    // The data-base page.
    void NewCamera(int32_t key, bool uniqueType);
    void RemoveCamera();
    void CleanDataBase();
    bool SaveDataBase();  // false while the saved message still shows, or when a file cannot be written
    bool Revert(const char* name);  // "Cameras.bin" or "newCameras.bin" of the data folder
    void SwitchToGlobalCamera();

    // The view-list page.
    void SetCursor(int32_t index);
    void SetViewValue(int32_t value);
    void IncTabSize();
    void DecTabSize();

    // Keyboard name entry.
    void StartNameEntry();
    void TypeCharacter(char c);
    void Backspace();
    void EndNameEntry(bool apply);
    // One frame of the name entry from the keyboard: typed characters, "BACKSPACE", "ENTER" and "ESC";
    // the keys' presses are consumed.
    void ReadKeyboard();

    // The display page's frame: the saved message's countdown.
    void Frame();

    uint32_t EditFlags = 0;
    bool NameEntry = false;
    char NameBuffer[kCameraEditorNameSize] = {};
    int32_t SavedCountdown = 0;
    int32_t ViewCursor = 0;
    int32_t ViewValue = 0;
    bool BackViewToggle = false;

    // Where the editor's files go and come from; the file service's by default (tests count the writes).
    bool (*writeFile)(const char* path, const void* data, uint32_t size) = nullptr;
    bool (*readFile)(const char* path, std::vector<uint8_t>& out) = nullptr;

private:
    void AddToSet(int32_t key, CCameraBase* camera);
    bool RemoveFromSets(const CCameraBase* camera);
    bool InViewList(int32_t type) const;
    void ReleaseOwned();

    std::vector<std::unique_ptr<CCameraCar>> ownedCameras;
    std::vector<std::unique_ptr<CCameraBase*[]>> ownedSlots;
};

DbgGSCamera& GetCameraEditor();

// Lists the editor's pages under the debug menu "Camera" (once).
void CameraEditorRegisterPages();
