#pragma once
// Mission files (".IGE"): the image of a challenge, its description and the scenaric objects placed for
// it, as the challenge editor stores it and the mission, drive-in and lobby modes read it.
//
// The image is two chunks, each opened by its four-character tag and a little-endian 32-bit size that
// counts the chunk from its tag on. The description chunk ("MDWV" with a big-endian version word, or the
// older "MDSC" without one, read as version 0) holds a count and one record per control of the
// description's control list (id, tag, size, flag, data); the entity chunk ("ENTI") holds a count and,
// per object, its type code, a checkpoint's kind and its property block. Every other value is big-endian.
// A file of the player's profile storage is the image behind two CRC-32 checksums (little-endian): A of
// the bytes from offset 4 on, B of the image.
//
// The reader checks every count and size against the bytes left: a truncated or damaged image ends the
// read with failure, leaves the description at its defaults and keeps none of the objects it read.

#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"

class Entity;
class MngActor;
class SCBank;
struct FlashForm;

constexpr uint32_t kIGETagCurrent = 0x4D445756u;  // "MDWV"
constexpr uint32_t kIGETagOld = 0x4D445343u;      // "MDSC"
constexpr uint32_t kIGETagEntities = 0x454E5449u; // "ENTI"
constexpr uint32_t kIGETypeNone = 0x5F454E54u;    // "_ENT": an object without a type record
constexpr uint32_t kIGETypeCheckpoint = 0x43485054u;  // "CHPT"

constexpr int32_t kIGEVersion = 535;              // the version every image is written with
constexpr int32_t kIGEVersionFlagWord = 516;      // from here on every description record is framed
constexpr int32_t kIGEVersionUnframed = 100000;   // from here on unknown records are 4 bytes
constexpr uint32_t kIGEChunkHeaderSize = 8;
constexpr uint32_t kIGEStoredHeaderSize = 8;      // the two checksums of a profile file

// The writer's buffer: 2000 bytes and 500 per object (and the stored header for a profile file).
constexpr uint32_t kIGESizeBase = 2000;
constexpr uint32_t kIGESizePerObject = 500;
uint32_t IGESizeBound(uint32_t objectCount, bool stored);

// Checkpoint kinds.
constexpr uint32_t kIGECheckpointStart = 1;
constexpr uint32_t kIGECheckpointFinish = 2;
constexpr uint32_t kIGECheckpointGate = 3;
constexpr uint32_t kIGECheckpointRadar = 4;

// An object of the challenge's object list as the writer sees it: the scenaric object (its type code and
// its properties), a checkpoint's kind, and the mark of the objects that belong to the challenge (only
// those are written).
struct IGEObject {
    Entity* entity = nullptr;
    uint32_t checkpointKind = 0;
    bool inChallenge = false;
};

// Where a checkpoint of an image read without a challenge bank (or for a preview) goes: its index in the
// image (from 0), its position on the road and the road's width (0 when no road was found).
using IGECheckpointPreview = void (*)(void* context, int32_t index, const qvMathVec& roadPosition, float roadWidth);

// An object of an image as read: its type code, a checkpoint's kind (0 for other objects), its world
// matrix, a checkpoint's own index property (-1 without one) and its rank among the image's objects.
struct IGEEntityInfo {
    uint32_t type = 0;
    uint32_t checkpointKind = 0;
    qvMathMatrix matrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    bool hasMatrix = false;
    int32_t checkpointIndex = -1;
    uint32_t rank = 0;
    bool firstIsMatrix = false;  // the property block opens with the matrix
    // The object's property block in the image, and the image's version that frames it.
    const uint8_t* properties = nullptr;
    uint32_t propertiesSize = 0;
    int32_t version = 0;
};
using IGEEntityVisitor = void (*)(void* context, const IGEEntityInfo& entity);

class IGEFile {
public:
    // Writes the image of the description (its control list) and of the objects marked as belonging to
    // the challenge into the buffer of `size` bytes; `size` becomes the image's length. False (logged,
    // `size` 0) when the buffer is too small: nothing past it is written.
    static bool WriteMission(uint8_t* buffer, uint32_t& size, FlashForm& description, const IGEObject* objects,
                             uint32_t objectCount);

    // Reads an image: resets the description through `resetDescription`, reads its records, normalises
    // the kind and type (kind -1 becomes time attack solo; `allSolo` makes every type solo) and, unless
    // `headerOnly`, reads the objects: with a challenge bank (and not only previewing) each object whose
    // template the bank holds is made into the target manager (GetCreatedObjects); otherwise the objects
    // are read past and each checkpoint is handed to the registered preview.
    // False for a null image and for a damaged one (the description reset again, the objects made
    // destroyed).
    static bool ParseMission(FlashForm& description, void (*resetDescription)(void* context), void* resetContext,
                             const uint8_t* image, uint32_t length, bool headerOnly, bool allSolo);

    // Reads the objects of an image one by one into the visitor (the data tools' view); false for a
    // damaged image, whose objects up to the damage were visited.
    static bool VisitEntities(const uint8_t* image, uint32_t length, IGEEntityVisitor visitor, void* context);

    // The challenge bank the objects of an image are made from (a checkpoint from the gate template of its
    // kind and of the road's width class: wide above two lanes both ways together; another object from
    // the first template of its type) and the object manager that lists them; null for none.
    static void SetChallengeBank(SCBank* bank, MngActor* target);
    // While set, images are read as without a challenge bank (the lobby only shows a challenge).
    static void SetPreviewOnly(bool preview);
    // The objects the last read made, in the image's order, each marked as belonging to the challenge;
    // they belong to the target manager. A new read starts a new list.
    static const std::vector<IGEObject>& GetCreatedObjects();
    static void ForgetCreatedObjects();

    // The checkpoint preview that images read without a challenge bank feed; null removes it.
    static void SetCheckpointPreview(IGECheckpointPreview preview, void* context);

    // A stored file: writes both checksums in front of the image that stands 8 bytes into `file`.
    static void SealStoredFile(uint8_t* file, uint32_t imageLength);
    // True when the stored file's two checksums match (B first, then A); the image is the bytes from 8 on.
    static bool VerifyStoredFile(const uint8_t* file, uint32_t length);
};
