#pragma once
// Writer of vehicle banks (car and bike bodies, interiors, rims, traffic vehicles) for the sample data,
// the tests and the fuzzers. A vehicle bank is a bank archive of these entries, by (kind, type):
//   (9, 3) texture images, (9, 15) texture animations, (9, 1) a geometry bank, (9, 4) the collision
//   package, (9, 2) the resource (material) image, (9, 0) the object image, and (11, 1) the vehicle
//   physics data: a 32-bit count and that many torque points (engine speed in rad/s, torque in N.m,
//   two floats each), enciphered in chained mode under the database table key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "vehiclebankwriter/CarLook.h"

constexpr uint16_t kVehicleBankImageKind = 9;
constexpr uint16_t kVehicleBankObjectType = 0;
constexpr uint16_t kVehicleBankGeometryType = 1;
constexpr uint16_t kVehicleBankResourceType = 2;
constexpr uint16_t kVehicleBankTextureType = 3;
constexpr uint16_t kVehicleBankCollisionType = 4;
constexpr uint16_t kVehicleBankTexAnimType = 15;
constexpr uint16_t kVehicleBankPhysicsKind = 11;
constexpr uint16_t kVehicleBankPhysicsType = 1;

// The slot of the car display service a bank is loaded into. A rim or interior bank must leave the file
// service's load slack in its slot, or the game refuses to load it.
enum class VehicleBankSlot : uint8_t {
    unchecked,  // bodies and traffic vehicles: any size a bank can hold
    rim,
    interior,
};
// The capacity of a slot in bytes (0 for an unchecked one), as the game allocates it.
uint32_t VehicleBankSlotCapacity(VehicleBankSlot slot);
// Whether a bank of `size` bytes loads into the slot; false (with the reason) when it does not.
bool VehicleBankFitsSlot(size_t size, VehicleBankSlot slot, std::string* error = nullptr);

class VehicleBankWriter {
public:
    void AddTexture(const std::string& name, const ByteBuffer& image);
    void AddTexAnim(const std::string& name, const ByteBuffer& image);
    void SetGeometry(const ByteBuffer& image) { geometry = image; }
    void SetCollision(const ByteBuffer& package) { collision = package; }
    void SetResourceImage(const ByteBuffer& image) { resource = image; }
    void SetObjectImage(const ByteBuffer& image) { objects = image; }
    // Torque points: speed, torque, speed, torque...
    void SetPhysics(const std::vector<float>& torquePoints) {
        physics = torquePoints;
        hasPhysics = true;
    }
    // A fixed initial block for the (11, 1) entry, so that a bank is the same bytes from run to run.
    void SetPhysicsInitialBlock(const uint8_t block[8]) {
        fixedBlock.assign(block, block + 8);
    }
    // The slot the bank is for: Build refuses a bank that would not load into it.
    void SetSlot(VehicleBankSlot bankSlot) { slot = bankSlot; }
    // False (with the reason, and `out` empty) when the bank cannot be built or does not fit its slot.
    bool Build(ByteBuffer& out, std::string* error = nullptr) const;

    // The (11, 1) entry: the count and the points, enciphered with a fresh initial block.
    static ByteBuffer EncipherPhysics(const std::vector<float>& torquePoints);
    // The same with the given initial block (8 bytes).
    static ByteBuffer EncipherPhysics(const std::vector<float>& torquePoints, const uint8_t* initialBlock);

private:
    struct Named {
        std::string name;
        ByteBuffer bytes;
    };
    std::vector<Named> textures;
    std::vector<Named> texAnims;
    ByteBuffer geometry;
    ByteBuffer collision;
    ByteBuffer resource;
    ByteBuffer objects;
    std::vector<float> physics;
    bool hasPhysics = false;
    ByteBuffer fixedBlock;
    VehicleBankSlot slot = VehicleBankSlot::unchecked;
};

// The body objects of a car bank, in this order.
constexpr const char* kVehicleBodyObjects[4] = {"D_CAR", "BODY_LR", "D_SHADOW", "D_SPLANE"};
// The dummies of a generated body: its lights, wheels and exhausts.
constexpr const char* kVehicleBodyDummies[14] = {"FA_S_RL", "FA_S_RR",  "FA_S_FL",  "FA_S_FR", "FA_W_RL", "FA_W_FL", "FA_W_RL1",
                                                 "FA_L_FR2", "STIR_FL", "STIR_RL", "FORK_FL", "FORK_RL", "EXH_FX0", "EXO_FX1"};
// The further nodes of a generated car body, each a small box: the brake discs with a rim and a tyre
// dummy under each, the simple wheels, hubs, springs, doors, the low-detail cockpit and interior halves,
// the high-detail body and two kits.
constexpr const char* kVehicleBodyParts[22] = {"DISC_FL", "DISC_FR", "DISC_RL",  "DISC_RR",  "WLR_FL",  "WLR_FR",
                                               "WLR_RL",  "WLR_RR",  "FORK_FR",  "FORK_RR",  "SPRG_FL", "SPRG_FR",
                                               "SPRG_RL", "SPRG_RR", "DOOR_L",   "DOOR_R",   "COCK_LR", "BODY_HR",
                                               "INT_LR_L", "INT_LR_R", "KIT_1", "KIT_2"};
// The built-in figures of the driver's and the passenger's seat under "D_CAR" (dummies in a generated
// body; a body made from a look shows a simple seated shape in each).
constexpr const char* kVehicleBodyFigures[2] = {"PERSO_L", "PERSO_R"};
// The tyre models a body carries, named after the rims' diameters in inches.
constexpr int32_t kVehicleTyreFirst = 13;
constexpr int32_t kVehicleTyreLast = 20;

// What a small generated vehicle bank holds. A car of its own (the sample island's) gives its textures,
// models, collision package and initial block; the generated pieces stand in for what it leaves empty.
struct VehicleBankSpec {
    int32_t textureCount = 1;
    bool bike = false;  // a bike's nodes under "D_BIKE" instead of a car's under "D_CAR"
    bool withCollision = true;
    bool withPhysics = true;
    std::vector<float> torquePoints;  // empty: a plain curve of four points
    uint32_t padding = 0;             // extra bytes in an entry of its own, to reach a wanted size
    struct NamedImage {
        std::string name;
        ByteBuffer image;
    };
    std::vector<NamedImage> textures;  // given: these instead of textureCount grey ones; the paint uses the first
    std::vector<MeshDesc> models;      // given: the meshes of kVehicleBodyObjects, and a geometry image of them
    // Per object of kVehicleBodyObjects, the material its template names and its meshes draw with (of
    // DisplayMaterialsImage); empty or "" for none (the renderer's default).
    std::vector<std::string> modelMaterials;
    float modelRadius = 2.0f;
    // Further small boxes of these names under a car's "D_CAR" (more kits, windows and their open poses).
    std::vector<std::string> extraCarNodes;
    // Given (a bike's): the meshes of these nodes of "D_BIKE", by name, in the nodes' own frames, instead
    // of small boxes (see BikeSideMeshes).
    std::vector<std::pair<std::string, MeshDesc>> bikeModels;
    ByteBuffer collision;              // given: this package instead of a default car's
    std::vector<uint8_t> physicsInitialBlock;  // 8 bytes given: the (11, 1) entry is the same bytes every run
    // Given (a car's): the whole body made from this look instead of `models` and small boxes: the
    // detailed and low-detail bodies, shadow and shadow plane, the hubs "FORK_*" at the look's hubs (a
    // right one mirrored across x) each holding its wheel "DISC_*" (with the rim and tyre dummies) and
    // its simple wheel "WLR_*", the lamp flares "FA_*", the tyres "T_13P".."T_20P", the cockpit, interior
    // halves and a first kit (a spoiler); the other nodes of a car as dummies without a mesh.
    std::optional<CarLook> look;
};

// A body bank with the objects of kVehicleBodyObjects (a small box each unless given) and the dummies of
// kVehicleBodyDummies (a small box each), an instance template of the same name each, the hierarchy
// "D_CAR" holding "D_CAR" over "BODY_LR" and the dummies, the materials of DisplayMaterialsImage (the paint
// over the first texture), textures, the collision package of a car and its physics data. Empty (with the
// reason) when it cannot be built.
ByteBuffer BuildMinimalBodyBank(const VehicleBankSpec& spec, std::string* error = nullptr);
// Where a generated bike's nodes stand in "D_BIKE" (x = 0 is the bike's plane, z points forward).
constexpr float kBikeFrontWheelAt[3] = {0.0f, 0.33f, 0.7f};
constexpr float kBikeRearWheelAt[3] = {0.0f, 0.33f, -0.7f};
constexpr float kBikeForkAt[3] = {0.0f, 0.6f, 0.65f};
constexpr float kBikeArmAt[3] = {0.0f, 0.33f, -0.1f};  // 0.6 ahead of the rear wheel
constexpr float kBikeBarsAt[3] = {0.0f, 0.9f, 0.5f};
// The look of a bike seen from its side: each part an upright panel in the bike's plane, of its own
// colour, drawn from both sides. The body spans bodyHalf[0] along z and bodyHalf[1] up about the body's
// centre height; the fork is a bar of forkHalf (z, y) about its node; each wheel a square of wheelHalf
// about its node (a square turning about x keeps its centre's disc of that radius covered); the swing
// arm a bar from its node back towards the rear wheel.
struct BikeLook {
    uint32_t body = 0xFFC83228u;
    uint32_t fork = 0xFF20C040u;
    uint32_t arm = 0xFFC0C020u;
    uint32_t wheel = 0xFF404040u;
    float bodyCentreY = 0.75f;
    float bodyHalf[2] = {0.45f, 0.2f};
    float forkHalf[2] = {0.05f, 0.25f};
    float wheelHalf = 0.25f;
    float armLength = 0.4f;
};
// The meshes of "D_BIKE", "FORK", "ARM", "WHR_F" and "WHR_R" of that look, for VehicleBankSpec::bikeModels.
std::vector<std::pair<std::string, MeshDesc>> BikeSideMeshes(const BikeLook& look);
// The same parts made solid for the sample bike: the tank, seat, tail and engine of the body with its
// head and tail lamps, the fork's two legs, the swing arm's two sides, each wheel a tyre over a rim.
std::vector<std::pair<std::string, MeshDesc>> BikeSolidMeshes(const BikeLook& look);

// The named materials of the generated banks, with every parameter the display models write: "PAINT"
// (over "TEX_0"), "C1", "C2", "MAT_SEAT", the satin "C1_SAT" and the dirty "GLASS"; for a body also
// "PAINT2", "P_DOOR", "C1_LR", "C2_LR", the lights "LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR", "LGT_L", "LGT_R",
// "P_FL", "P_FR", "P_RR" and the flare "FLARE". "PAINT", "C1", "C2", "PAINT2" and "P_DOOR" have their
// reflection key on: they show the cube maps a slot of theirs names.
std::vector<uint8_t> DisplayMaterialsImage(bool body, std::string* error = nullptr, const char* paintTexture = "TEX_0");
// A rim or interior bank: one object, one texture and the interior's materials; refused past the rim
// slot (the smaller of the two).
ByteBuffer BuildMinimalPartBank(const char* objectName, std::string* error = nullptr);

// A rim bank whose one object "D_RIM" is the look's rim (see CarLookRim), for the rim slot.
ByteBuffer BuildLookRimBank(const CarLook& look, std::string* error = nullptr);

// Where the generated cockpit's screen "GPS" (a square of 0.2 facing up) stands in the car, apart from
// the needles and belts.
constexpr float kInteriorGpsAt[3] = {0.3f, 0.8f, 0.5f};
constexpr float kInteriorDriverSeatHeight = 0.55f;  // "DvrSeat_HR" above the cockpit's origin, before any lift
constexpr uint32_t kInteriorGpsShade = 0xFF808080u;  // the screen's vertex colour: the cockpit's shading

// What a generated interior bank holds.
struct InteriorBankSpec {
    bool rightHalf = true;      // "Int_HR_R" of its own, else the left half serves twice
    bool turboFullScale = true;  // "ND_TRB_2"
    bool gpsTexture = true;      // the "satellitemap" texture
    bool bike = false;           // a bike's rider view instead of a cockpit
    // Light materials of the interior ("LGT_FL"...), plain ones with every parameter the models write:
    // the lamps a bike's rider sees.
    std::vector<std::string> lightMaterials;
    // Moves the cockpit's needles, screen, belts and the dummies placing the halves up (down when
    // negative), to fit a lower cabin.
    float cockpitLift = 0.0f;
    // Moves the seats (the dummies placing the halves, the seated figures' seat, cushion and back points)
    // down by this much more than the rest of the cockpit, so that a seated figure fits under a low roof.
    float seatDrop = 0.0f;
    // The parts made solid and dark (a dashboard, needles, belts and seats) instead of white squares.
    bool solid = false;
};
// An interior bank: the hierarchy "COCK_HR" (the cockpit, the needles "ND_SPD_1/2", "ND_RPM_1/2",
// "ND_TRB_1/2" whose full-scale nodes are turned half a turn about z, the screen "GPS" drawn with its material, the belts
// "BELT_L"/"BELT_R", the dummies "D_Int_HR_L"/"D_Int_HR_R", the steering wheel "Steer_HR", the gear
// lever "Gear_HR" and the dummies the seated figures hold: "DvrSeat_HR", "Seat_HR_L", "Hand_HR_R" ... and
// the passenger's "PsgSeat_HR", "Seat_HR_R" ...), the halves "Int_HR_L" and "Int_HR_R" and the shadow hull "D_CAST_I", each a hierarchy of its own; the materials of DisplayMaterialsImage (its
// glass named "GLASS_I") and the screen material "GPS" over "satellitemap". A bike's holds the rider view "D_BIKE_I" instead: the
// wheels "WHR_F_I"/"WHR_R_I", the bars "BARS_I" holding the needles, "FORK_I" and "ARM_I". Refused past
// the interior slot.
ByteBuffer BuildInteriorBank(const InteriorBankSpec& spec, std::string* error = nullptr);

// What a generated traffic bank holds beside its body, wheels, parts and windows.
struct TrafficBankSpec {
    bool gyro = true;     // the light bar: material "GYRO", node "SP4", lamps "FA_G_R1".."FA_G_A4", material "FRL_G"
    bool trailer = true;  // "REMORK" and "BENE_LR" in the body, the hierarchy "D_SPLANB"
    bool logo = true;     // the material "LOGO" (its second slot names "SWITCH1")
    // Given: the meshes of the body "D_CAR" and the low-detail body "BODY_LR" (with a geometry image of
    // them); else a small box each.
    std::vector<MeshDesc> models;
    float modelRadius = 2.5f;
    std::vector<uint8_t> physicsInitialBlock;  // 8 bytes given: the same bytes every run
    // Given (ARGB of the red, green, blue and amber flares): each lamp flare is a small square of its
    // colour, lamp n's at x = -0.9 + 0.6 (n - 1) over the roof (height roofHeight); else the flares are
    // dummies without a mesh.
    std::vector<uint32_t> lampColours;
    float roofHeight = 1.5f;
    // Given: the meshes of parts, by part name ("BODY" for the object "P_BODY"), drawn in the vehicle's
    // own copies of the part materials; else the parts carry no mesh.
    std::vector<std::pair<std::string, MeshDesc>> partModels;
    // Given (with vertices): the shadow under the car, drawn by "D_SHADOW" and "D_SPLANE"; else a square
    // quad each.
    MeshDesc shadow;
    // Given (with vertices): the simple wheel "WLR_*" of the middle levels of detail; else a small quad.
    MeshDesc simpleWheel;
    // Given: the material the bodies "D_CAR" and "BODY_LR" draw with ("PAINT", the first material, whose
    // body colour a livery sets: over its white texture the body shows its vertices' colours times the
    // livery's); else they draw with the renderer's default material.
    std::string bodyMaterial;
};
// The traffic paint's texture: white, so that the paint shows its vertices' and its livery's colours.
constexpr const char* kTrafficPaintTexture = "TR_PAINT";
// A traffic vehicle's bank: the hierarchy "D_CAR" with the low-detail body, brake discs "DISC_*" and simple
// wheels "WLR_*" (small boxes; the other nodes carry no mesh but the lamps given colours), hubs "FORK_*",
// rims "RIM_L1/L2/R1/R2", the driver "PERSO", the parts "P_<part>" of the 29 traffic parts, the windows
// "GLASS_F", "GLASS_R", "GLASS_ML", "GLASS_MR", the light dummies, and, as the bank's options ask, the light
// bar and the trailer; "D_SHADOW", "D_SPLANE" (and "D_SPLANB") as
// hierarchies of their own. Materials: those of DisplayMaterialsImage but the part lights, a material
// "P_<part>" of the metal family for each part (with every parameter the model writes), the windows
// (a second slot over the crack texture "CRACK"), "LGT_L", "LGT_R" and the options' materials.
ByteBuffer BuildTrafficBank(const TrafficBankSpec& spec, std::string* error = nullptr);
// The 29 traffic parts, in the model's order.
extern const char* const kTrafficBankParts[29];
