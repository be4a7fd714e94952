#pragma once
// Connects the lower services to what sits above them: the database takes the player's language
// from the player data; the file service takes the data folder from the configuration, shows its
// waiting message through Flash and clears the database's cached values on a content refresh; the
// Sys service's activation resizes a windowed game to the back buffer and holds the first mouse; the
// timer takes its fixed time step from the configuration; the device service asks Flash whether menus
// take navigation and keeps the player's key map, whose texts come from the database.
// The physics step updates the cameras through the game's physics peers, its origin shift moves the
// current camera, and the car-state update runs the camera's frame and hands the view to the renderer.
// The streamed world's pieces make their terrain as heightmaps.
// The car services feed the world its streaming position (the player's car, else the current camera,
// as the world manager's flags allow) and light the wheels by the world's ground colour; the vehicles'
// set-up reads the database's car and brand texts.
// The player data reads the scenaric tutorial state. The birds join the details service; the ambient
// boats, aircraft and birds follow the current camera.
// The garage, the AI's bots and the GPS voice join as they are built.

struct CalibrationActionPlace;
struct SCHooks;
class GSAudioClientPipeline;

void InstallServiceHooks();
// The mouse level the steadycam last asked for, given to the main window (main thread, each frame).
void ApplyMouseLevel();
void InstallCarHooks();
// The achievements' movies, localiser and spot counts (AchievementHooks.cpp).
void InstallAchievementHooks();
// What the AI reads of the game modes: the running mode, its leaving flag, the next mode and the running
// mission (AiHooks.cpp).
void InstallAiGameHooks();
// The avatar items' bought flags in the player's bought-clothes store (AvatarHooks.cpp).
void InstallAvatarHooks();
// The audio service's mix waits for the input devices and the cinematics; the mono and spatial client
// pipelines are clients of the subtitles while they live (AudioHooks.cpp).
void InstallAudioHooks();
void RegisterSubtitleClient(GSAudioClientPipeline& pipeline);
void UnregisterSubtitleClient(GSAudioClientPipeline& pipeline);
// The spot entry's mission request names the current challenge (ChallengeHooks.cpp).
void InstallChallengeHooks();
// Whether the player owns the house of a spot (SpotPlayerHooks.cpp).
void InstallSpotPlayerHooks();
// The spot banks' scenaric content through the scenaric service's spot content (SpotContentHooks.cpp).
void InstallSpotContentHooks();
// The cut-scenes' takeover of the camera, the movies, the player's car and the screen fade.
void InstallCinematicHooks();
// The scenaric objects' hooks, the flags' cloth and wind, the vehicle resources' actor types
// (ScenaricHooks.cpp).
void InstallScenaricHooks();
// The scenaric service's answers to the peer-to-peer session (player slots, cars, popups) into the
// table, and the session's lobby events to the service (ScenaricNetHooks.cpp).
void InstallScenaricNetHooks(SCHooks& hooks);
// The device calibration's look-up of an action's controls-screen place: its registered definition.
bool CalibrationActionPlaceOf(const char* name, CalibrationActionPlace& out);
