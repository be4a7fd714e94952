#pragma once
// How one avatar looks, independent of any renderer: style, body, skin and eyes, the item and colour worn on each of
// nine body parts in the car and the bike clothes sets, 31 face-shape parameters and whether bike clothes are worn on a
// bike. A plain record, copied by value.
//
// Two stored forms, both big-endian store images:
// - tagged (the ".avt" files): the class id, then one framed object per field, each led by the field's key id; the
//   clothes and the face parameters travel as blocks of framed sub-objects. A reader skips keys it does not know, so a
//   file survives added fields. 392 bytes as written here.
// - compact (network messages and the player's save): 63 bytes, fixed order, clothing ids cut to 12 bits with the
//   colour in the low nibble, face parameters two to a byte.

#include <cstdint>

#include "qvStore/qvStore.h"

enum AvatarClotheSet : int32_t {
    AVATAR_CLOTHE_SET_CAR = 0,
    AVATAR_CLOTHE_SET_BIKE = 1,
};
constexpr int32_t kAvatarClotheSetCount = 2;

enum AvatarPart : int32_t {
    AVATAR_PART_HAIR = 0,
    AVATAR_PART_PILOSITY = 1,
    AVATAR_PART_EYEBROWS = 2,
    AVATAR_PART_TOP = 3,
    AVATAR_PART_BOTTOM = 4,
    AVATAR_PART_HANDS = 5,
    AVATAR_PART_SHOES = 6,
    AVATAR_PART_GLASSES = 7,
    AVATAR_PART_HELMET = 8,
};
constexpr int32_t kAvatarPartCount = 9;

enum AvatarFaceParam : int32_t {
    AVATAR_EYES_HEIGHT = 0,
    AVATAR_EYES_DEPTH,
    AVATAR_EYES_WIDTH,
    AVATAR_EYESBROWS_HEIGHT,
    AVATAR_EYESBROWS_DEPTH,
    AVATAR_EARS_SIZE,
    AVATAR_EARS_HEIGHT,
    AVATAR_EARS_TILT,
    AVATAR_NOSE_LENGHT,
    AVATAR_NOSE_WIDTH,
    AVATAR_NOSE_TILT,
    AVATAR_NOSE_DEPTH,
    AVATAR_NOSE_HEIGHT,
    AVATAR_CHEEKBONES_DEPTH,
    AVATAR_CHEEKBONES_WIDTH,
    AVATAR_CHEEKBONES_HEIGHT,
    AVATAR_CHEEKS_WIDTH,
    AVATAR_CHIN_DEPTH,
    AVATAR_CHIN_WIDTH,
    AVATAR_CHIN_HEIGHT,
    AVATAR_MOUTH_THICKNESS,
    AVATAR_MOUTH_WIDTH,
    AVATAR_MOUTH_HEIGHT,
    AVATAR_MOUTH_DEPTH,
    AVATAR_JAW_DEPTH,
    AVATAR_JAW_WIDTH,
    AVATAR_JAW_HEIGHT,
    AVATAR_FOREHEAD_DEPTH,
    AVATAR_FOREHEAD_WIDTH,
    AVATAR_HEAD_HEIGHT,
    AVATAR_HEAD_WIDTH,
};
constexpr int32_t kAvatarFaceParamCount = 31;

constexpr uint16_t kAvatarNoItem = 0xFFFF;
constexpr int32_t kAvatarTaggedBytes = 392;  // a tagged image as the writer makes it
constexpr int32_t kAvatarCompactBytes = 63;  // every compact image

// The key texts and their ids (the message-id fold of the text's CRC-32).
struct AvatarConfigurationKeys {
    uint16_t classId;
    uint16_t style, body, skin, eye;
    uint16_t clothes;  // the clothes block
    uint16_t clotheId[kAvatarClotheSetCount][kAvatarPartCount];
    uint16_t colorId[kAvatarClotheSetCount][kAvatarPartCount];
    uint16_t face;  // the face block
    uint16_t faceParam[kAvatarFaceParamCount];
    uint16_t wearMoto;
    uint16_t compactId;  // the compact form's id
};
const AvatarConfigurationKeys& AvatarConfigurationKeyTable();
// A face parameter's name ("AVATAR_NOSE_WIDTH"...), as its key text holds it; "?" outside 0 to 30.
const char* AvatarFaceParamName(int32_t index);

class AvatarConfiguration {
public:
    AvatarConfiguration() { Reset(); }
    // Ids 0, no item (0xFFFF) on every part of both sets, colours, face parameters and the bike flag 0.
    void Reset();

    uint16_t GetStyleID() const { return _StyleID; }
    void SetStyleID(uint16_t id) { _StyleID = id; }
    uint16_t GetBodyID() const { return _BodyID; }
    void SetBodyID(uint16_t id) { _BodyID = id; }
    uint16_t GetSkinID() const { return _SkinID; }
    void SetSkinID(uint16_t id) { _SkinID = id; }
    uint16_t GetEyeID() const { return _EyeID; }
    void SetEyeID(uint16_t id) { _EyeID = id; }
    // The set and part are not checked: callers pass the enumerations above.
    uint16_t GetClotheID(int32_t set, int32_t part) const { return _ClotheID16[set][part]; }
    void SetClotheID(int32_t set, int32_t part, uint16_t id) { _ClotheID16[set][part] = id; }
    uint8_t GetColorID(int32_t set, int32_t part) const { return _ColorID8[set][part]; }
    void SetColorID(int32_t set, int32_t part, uint8_t color) { _ColorID8[set][part] = color; }
    uint8_t GetFaceParam(int32_t index) const { return _FaceParam[index]; }
    void SetFaceParam(int32_t index, uint8_t value) { _FaceParam[index] = value; }
    void SetWearMotoClothesOnBike(bool wear) { _WearMotoClothesOnBike = wear ? 1 : 0; }
    uint8_t GetWearMotoClothesOnBikeFlag() const { return _WearMotoClothesOnBike; }

    // True when the car set's top or bottom is a motorbike item, whatever the flag says; else the flag.
    bool WearsMotoClothesOnBike() const;
    // Every id, colour and face parameter equal; then the bike-clothes rule against `other`.
    bool IsSameLook(const AvatarConfiguration& other) const;
    // Hair, pilosity, eyebrows and glasses of the car set into the bike set; the bike set's helmet into the car set.
    void ShareCommonParts();

    // The tagged form, written as the store's whole content (begun anew with the class id).
    void SerializeTagged(qvStore& store) const;
    // False, the configuration untouched, when the store's id is not the class id. Otherwise every entry found is taken
    // (unknown keys and objects too long for their work store skipped), the shared parts copied, and true; fields no
    // entry names keep their values.
    bool UnserializeTagged(qvStore& store);
    void SerializeTaggedClothes(qvStore& store) const;
    void SerializeTaggedFaceParams(qvStore& store) const;
    void UnserializeTaggedClothes(qvStore& block);
    void UnserializeTaggedFaceParams(qvStore& block);

    // The compact form as the store's whole content (begun anew with the compact id).
    void Serialize(qvStore& store) const;
    // False, untouched, on another id or an image cut short; else every field in order and true. The shared parts are
    // not copied.
    bool Unserialize(qvStore& store);
    // The compact image as one object appended to a larger store, and popped back from one.
    void SerializeObject(qvStore& store) const;
    bool UnserializeObject(qvStore& store);

    bool operator==(const AvatarConfiguration&) const = default;

    uint16_t _StyleID;
    uint16_t _BodyID;
    uint16_t _SkinID;
    uint16_t _EyeID;
    uint16_t _ClotheID16[kAvatarClotheSetCount][kAvatarPartCount];
    uint8_t _ColorID8[kAvatarClotheSetCount][kAvatarPartCount];
    uint8_t _FaceParam[kAvatarFaceParamCount];
    uint8_t _WearMotoClothesOnBike;
};
