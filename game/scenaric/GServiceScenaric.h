#pragma once
// "Service : Scenaric": actors, passengers, missions and the tutorial taking place in the world.
// The mode loop resets the pending scenario before free ride; the replay recorder reads the player's
// car state; the autosave reads the tutorial state (its reader is handed to the player data).
// Init loads the world's fixed scenaric banks; every bank loaded through LoadBank but "scworld" enters
// the list of loaded banks (SCBankList), through which banks resolve what they cannot resolve themselves.
// The player data reads the tutorial state through a reader that the game hands to it at start
// (SetTutorialStatePublisher): the scenaric objects sit below the player's services.

#include <cstdint>

#include "audio/WooshSounds.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SCAvatarBank.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankSlot.h"
#include "scenaric/SCEventListener.h"
#include "scenaric/SCIKOffsetDB.h"
#include "scenaric/SCPickers.h"

class CarState;
class Entity;
class ExtraChallenge;
class MngActor;
class qvMemHeap;
class qvRenderInstanceNode;
class SCAvatar;
class SCCinematic;

constexpr int32_t kScenarioNameSize = 64;
constexpr int32_t kTutorialStateIdle = 0;
constexpr int32_t kTutorialStateDone = 13;

constexpr float kScenaricCountdownStopped = -1.0f;

constexpr int32_t kPassengerMissionAllKinds = -1;  // the four kinds together, where callers ask for them
constexpr float kScenaricMissionDetectionDistance = 30.0f;  // metres

// The scenaric player record: the car state bound to the player. The game binds its player's car to the
// service's own record through SetPlayerCarState; each frame, the record's update counts the driving time.
struct SCPlayerRecord {
    CarState* car = nullptr;
};

// The scenario free ride starts with.
struct GScenaricPendingScenario {
    char name[kScenarioNameSize] = {};
    bool pending = false;
    uint32_t id = 0;
};

// A position with a name; an empty name marks an unused record.
constexpr int32_t kScenaricPositionNameSize = 32;
struct GScenaricNamedPosition {
    qvMathVec position;
    char name[kScenaricPositionNameSize] = {};
};
constexpr int32_t kScenaricNamedPositions = 6;
// A table of named positions that the service's own are copied into (a challenge's, a mode's).
constexpr int32_t kScenaricPositionTableSize = 8;
struct GScenaricPositionTable {
    GScenaricNamedPosition entries[kScenaricPositionTableSize];
    int32_t count = 0;
};

// A scenario bank slot: free (kind -1), or holding a bank of a kind; a bank of kind 7 may be
// replaced by the next one.
constexpr int32_t kScenaricBankSlots = 3;
constexpr int32_t kScenaricBankSlotFree = -1;
constexpr int32_t kScenaricBankSlotReplaceable = 7;
struct GScenaricBankSlot {
    int32_t kind = kScenaricBankSlotFree;
    SCBank bank;
    uint8_t* image = nullptr;
};

using GScenaricTutorialStateReader = int32_t (*)();
using GScenaricTutorialStatePublisher = void (*)(GScenaricTutorialStateReader reader);
// The world's per-frame scenaric step (the world lies above; the game installs it).
using GScenaricWorldFrameHook = void (*)(float dt);

// The peer-to-peer session's events the service answers.
constexpr int32_t kScenaricNetPlayerReady = 1;
constexpr int32_t kScenaricNetCarChanged = 2;
constexpr int32_t kScenaricNetLocalInSession = 3;
constexpr int32_t kScenaricNetPlayerSlot = 7;
constexpr uint32_t kScenaricNetChangeNotice = 0x800;
constexpr uint32_t kScenaricPopupSessionStarted = 0x03987FB2;
constexpr uint32_t kScenaricPopupPlayerSlot = 0x00520674;
constexpr int32_t kScenaricLobbyModeId = 23;
constexpr int32_t kScenaricLobbyEventWords = 5;

// The arguments of a session event: the player slot, a ready flag (event 1), and the car announced
// (event 2) as it comes from the network: colour bytes (0xFF for none), paint and kit words, an 8-byte
// text whose first three characters are the car's code.
struct GScenaricNetEvent {
    int32_t slot = -1;
    bool ready = false;
    uint32_t carId = 0;
    uint8_t colours[3] = {};
    uint32_t paint = 0;
    uint32_t kit = 0;
    uint32_t extra[2] = {};
    char text[8] = {};
    uint8_t upgrade = 0;
};

// An entry of an instant challenge's challengers list: a player slot (-1 for none) and two flag bytes.
constexpr int32_t kScenaricChallengers = 16;
constexpr uint32_t kScenaricChallengersInterval = 250;  // ms between re-sends
constexpr uint32_t kScenaricChallengersTries = 20;
struct GScenaricChallenger {
    int32_t slot = -1;
    uint8_t flags[2] = {};
};

class GServiceScenaric : public GService {
public:
    // Who is told of the tutorial state reader at Init (and of none at Term); null: nobody.
    static void SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher);

    const char* GetName() override { return "Service : Scenaric"; }
    // Hands its tutorial state to the player data, installs the world's fixed banks, loads the extra
    // challenges' intro cut-scenes into their slot, numbers the passenger missions and starts the pass-by
    // sounds; a bank that is missing leaves that bank empty and does not fail the service.
    bool Init(GApplication* app) override;
    // The player's figure acquired from the avatar bank, dressed in the player's configuration.
    void Start() override;
    // The player's figure leaves its car and every figure is released; the player's car is no longer
    // bound (SetPlayerCarState with none) and the countdown stops.
    void Stop() override;
    // The avatar bank's figures into their layers.
    void Draw() override;
    // Ends the pass-by sounds, unloads the fixed banks and the world packs.
    void Term() override;
    // Each frame: the countdown, the player record's driving time, the avatar bank's figures, then the
    // world's scenaric step.
    void Update(float dt, float t) override;
    static void SetWorldFrameHook(GScenaricWorldFrameHook hook);

    // The bank "<data root><folder>\<name>.bnk": from the boot data when it holds that file name,
    // else from the file. Always true: the bank's state tells the outcome. With an owner, the bank's
    // objects are instantiated into it (copies, or themselves when `inPlace`), as SCBank::Load does.
    bool InstallBank(const char* folder, const char* name, SCBank& bank, MngActor* owner = nullptr,
                     bool inPlace = false, qvMemHeap* allocator = nullptr);
    // Lists the bank (unless it is worldBank or already listed; refused and logged when the list is
    // full, the bank still loads), then loads "<data root><folder>\<name>.bnk" (no folder:
    // "<data root><name>.bnk") at once. Always true.
    bool LoadBank(SCBank& bank, const char* folder, const char* name, MngActor* owner = nullptr, bool inPlace = false,
                  qvMemHeap* allocator = nullptr);
    // Loads the bank in place (LoadBank with the owner), then gives each of its cut-scenes named exactly
    // `cinematicName` the allocator (null: the default heap) and, when given, the owner; the last of them, or
    // null when there is none.
    SCCinematic* LoadCinematicBank(SCBank& bank, const char* folder, const char* name, const char* cinematicName,
                                   qvMemHeap* allocator, MngActor* owner);
    // The same cut-scene search over a bank already loaded.
    static SCCinematic* TakeCinematics(const SCBank& bank, const char* cinematicName, qvMemHeap* allocator,
                                       MngActor* owner);
    // The same over an image the caller keeps until UnloadBank.
    bool LoadBankFromMemory(SCBank& bank, const uint8_t* image, uint32_t size, MngActor* owner = nullptr,
                            bool inPlace = false, qvMemHeap* allocator = nullptr);
    // Destroys the sectors' instances of the bank, unloads it and (unless it is worldBank) takes it out
    // of the list; a bank not listed is only unloaded.
    void UnloadBank(SCBank& bank);
    // The same for a bank over an image of the caller's, which is freed.
    void UnloadBank(SCBank& bank, uint8_t*& image);
    // The first object, over the listed banks in list order and each bank's objects in table order,
    // whose name is `name` exactly; null for none or a null name. worldBank is never searched.
    Entity* FindObjectByName(const char* name) const;
    // An instance, made into the manager (null: listed nowhere) from the global heap, of the pedestrian
    // ('PTDR') of the pedestrians' bank named `name` (letter case ignored); null when that bank is not
    // loaded or has no such pedestrian.
    Entity* CreatePedestrian(const char* name, MngActor* manager);
    // The node's matrix taken up its hierarchy: times each ancestor's matrix that has a parent itself, in
    // order upwards (the root's is not applied). The count of matrices applied: 0 for no node, 1 for a
    // node without parent (`out` untouched then).
    static int32_t GetChainMatrix(const qvRenderInstanceNode* node, qvMathMatrix& out);

    // The peer-to-peer session's event hook: 1 player ready, 2 car changed, 3 local player in session,
    // 7 player slot event; others are ignored. A car change naming an unknown car or a colour beyond the
    // car's colours is ignored (logged); the change notice and its log line still go out.
    void OnNetworkEvent(int32_t event, const GScenaricNetEvent& args);
    // A session event as the lobby declares it to the others (sender's slot, event, five words, two
    // 64-bit values and an int), read into the event's arguments and answered as above: event 1 is the
    // sender's ready flag (first word); event 2 the sender's car (words: car id, colour bytes low byte
    // first, paint, kit; the 8-byte text in the first 64-bit value, low byte first; the two further
    // words in the second, low half first; the upgrade level in the int); event 7 names its slot in
    // the first word.
    void OnLobbyEvent(uint16_t sender, uint16_t event, const uint32_t (&params)[kScenaricLobbyEventWords],
                      uint64_t text, uint64_t words, int32_t level);

    // The challengers list of an instant challenge, in a message of the kind, to every challenger in it
    // (logged); and to one player through a reliable action: the player, then each entry's slot (32-bit)
    // and flag bytes (the second first). Nothing is sent when no reliable action is free (false).
    void SendChallengersList(uint16_t kind);
    bool SendChallengersListTo(int32_t player, uint16_t kind);
    GScenaricChallenger challengers[kScenaricChallengers];

    // Line n of the HUD's players panel from the player: "/:Player<n>Name", "/:Player<n>Car",
    // "/:Player<n>Group" (a number when the group has fewer than two characters), "/:Player<n>Upgrade" and
    // "/:Player<n>Rank" ("-" for rank 0). An unknown player leaves the line as it is (logged).
    void FillPlayerHud(int32_t n, int32_t player, int32_t rank);

    // The countdown (seconds) the challenge code starts: it runs down in game modes 1 and 5 only, and
    // stops at 0; -1 when not running.
    float countdown = kScenaricCountdownStopped;
    uint32_t initTime = 0;  // the system's milliseconds at Init

    // The world's fixed banks, loaded at Init.
    SCBank worldBank;            // "scworld" of "Scenarics\Missions", never listed
    SCBank cinematicsBank;       // "pack_cinematiks" of "Scenarics\Missions\packs"
    SCBank extraChallengesBank;  // "extrachallenges" of "Scenarics\Missions": the passenger missions
    SCBank pedestrianBank;       // "scenaric_pedestrian" of "Scenarics\pedestrian"
    SCBank aircraftBank;         // "aircrafts" of "Scenarics\Packs"
    SCBank boatBank;             // "boats" of "Scenarics\Packs"
    SCBank worldAircraftBank;    // "world_aircrafts" of "Scenarics"
    SCBank worldBoatBank;        // "world_boats" of "Scenarics"
    // The extra challenges' intro or outro cut-scenes; Init loads the intro.
    SCBankSlot extraChallengeCineSlot;
    // The pass-by sounds: started at Init with the service's tuning when "WOOSHENABLED" is given (the
    // tuning stays zero otherwise), ended at Term.
    WooshSounds woosh;
    // Where the seated figures hold each vehicle; built at Init, read-only afterwards.
    SCIKOffsetDB ikOffsets;
    // The figures that sit in cars: made from "Scenarics\Avatars\avatarsdriver.bnk" (loaded at Init),
    // updated and drawn each frame, all released at Stop.
    SCAvatarBank avatarBank;
    // The player's figure, acquired at Start and seated in the player's car by the world modes; null
    // when the bank could not make it.
    SCAvatarDriver* GetPlayerDriver() const;

    // Name emptied, pending, id cleared.
    void ResetPendingScenario();
    // The tutorial is running: its state is neither 0 nor 13.
    bool IsStateActive() const { return tutorialState != kTutorialStateIdle && tutorialState != kTutorialStateDone; }

    // The passenger missions, over extraChallengesBank's objects in table order. The objects of a kind's
    // type code (16 ShopGirl 'SHOG', 17 HitchHiker 'HIHI', 18 Transport 'TRAN', 19 Convoy 'CVOY'; any
    // other kind counts the objects whose type code is 0), and those of them whose mission is done: bit 4
    // of the high byte of the player's mission state of their mission index. The All forms sum the four.
    int32_t CountPassengerMissions(int32_t kind) const;
    int32_t CountPassengerMissionsDone(int32_t kind) const;
    int32_t CountAllPassengerMissions() const;
    int32_t CountAllPassengerMissionsDone() const;
    // Init numbers the objects of the four codes in table order (each one's mission index, and the count).
    void NumberPassengerMissions();
    // The n-th (from 0) object of the four codes; null when there are fewer.
    ExtraChallenge* GetPassengerMission(int32_t n) const;
    int32_t passengerMissionCount = 0;
    // The game settings of the passenger missions: all of them off, and the distance within which the
    // nearest mission actor becomes the free ride's current one.
    bool missionsDisabled = false;
    float missionDetectionDistance = kScenaricMissionDetectionDistance;

    // The named positions whose name is set, in order, become the target's table (at most its size).
    void CopyNamedPositions(GScenaricPositionTable& target) const;
    // The first scenario bank slot that is free or holds a replaceable bank; null when none is.
    GScenaricBankSlot* FindFreeBankSlot();
    GScenaricNamedPosition namedPositions[kScenaricNamedPositions];
    GScenaricBankSlot bankSlots[kScenaricBankSlots];

    // Who hears the scenaric events (the AI registers at its start), and the sending of one.
    SCEventListeners eventListeners;
    void SendEvent(const SCEvent& event) const { eventListeners.Send(event); }

    // The player's car binding: the car (null: none) becomes the record's, the previous one let go and the
    // car-state service told. Nothing happens when the car is already the record's; without the car-state
    // service no car is bound, but the record still lets its car go (it may be on its way out).
    static void SetPlayerCarState(SCPlayerRecord& record, CarState* car);
    // Seats the figure as the car's driver: false for no car or figure, without the car-state service
    // (the car hooks), or for a car of the traffic brand whose row is not of the class. The car's driver
    // becomes the figure, which takes the car, is seated and shown (the player's figure is hidden while it
    // is in no car).
    bool SeatDriverInCar(CarState* car, SCAvatarDriver* avatar);
    // The car's driver leaves it (the player's figure is hidden again): true at once without one; false
    // without the car-state service.
    bool RemoveDriverAvatar(CarState* car);
    // Seats the figure as the car's passenger (the same refusals as SeatDriverInCar): its seat bound, the
    // car's passenger set, seat mode 2 with the seated LOD distances.
    bool SeatPassengerInCar(CarState* car, SCAvatar* avatar);
    // The passenger leaves: its seat unbound, the car's passenger cleared, seat mode 0 with the default
    // LOD distances; false for a null car or figure.
    bool RemovePassengerFromCar(CarState* car, SCAvatar* avatar);
    // Every driver figure of the avatar bank that sits in a car is seated in it anew.
    void ReseatOccupants();
    // The player record's frame: dt added to the driving time of the car selected in the player's garage.
    void UpdatePlayerRecord(float dt);
    SCPlayerRecord playerRecord;
    // The player's car as its readers name it: the car of playerRecord (bound through SetPlayerCarState).
    CarState*& playerCarState = playerRecord.car;
    int32_t tutorialState = kTutorialStateIdle;
    bool backToLogin = false;  // set when leaving for a trailer video that ends at the login mode
    bool worldHold = false;    // the scenaric world holds still (raised while the steadycam is the camera)
    GScenaricPendingScenario pendingScenario;
    // The ambient population: pedestrian models by kind, boats and aircraft of the loaded banks by kind.
    SCPedestrianPicker pedestrianPicker;
    SCVehiclePicker vehiclePicker;
    // "pack_spots" of "Scenarics\Packs": the spot markers' templates, among others.
    SCBank spotsBank;

    // The world packs, "worldactors" of "Scenarics\Missions\packs" and "worldlifeset" of
    // "Scenarics\Packs" (the templates the sectors' placed actors are made from). The world's streaming
    // asks for them when it starts; they load once, before any sector installs, and go at Term.
    void LoadMissionPacks();
    SCBank missionPackBankA;
    SCBank missionPackBankB;

private:
    void ListBank(SCBank& bank);
    bool missionPacksLoaded = false;
};

GServiceScenaric& GetScenaricService();
