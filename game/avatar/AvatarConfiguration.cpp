/*
 * Resets, compares and stores the look of one avatar. The tagged form finds each value by a 16-bit
 * id hashed from a key text, so its entries may come in any order; the compact form has no keys
 * inside, so its writer and reader must walk the fields in the same sequence. Writers and readers
 * of both forms take their ids from one table, built on first use. A tagged read changes the
 * object as entries arrive and ends by copying the shared parts between the sets, while a compact
 * read fills a copy and commits it only when whole.
 */
#include "avatar/AvatarConfiguration.h"

#include <string>

#include "qvStore/qvStoreCRC.h"

namespace {

// Indexed by AvatarPart, and hashed into the tagged keys: reordering or respelling a name changes
// which stored entries are recognised.
constexpr const char* kPartNames[kAvatarPartCount] = {
    "AVATAR_PART_HAIR",  "AVATAR_PART_PILOSITY", "AVATAR_PART_EYEBROWS", "AVATAR_PART_TOP",    "AVATAR_PART_BOTTOM",
    "AVATAR_PART_HANDS", "AVATAR_PART_SHOES",    "AVATAR_PART_GLASSES",  "AVATAR_PART_HELMET",
};
constexpr const char* kSetNames[kAvatarClotheSetCount] = {"AVATAR_CLOTHE_SET_CAR", "AVATAR_CLOTHE_SET_BIKE"};
// In AvatarFaceParam order. The spellings, "LENGHT" included, are hashed into the key ids, so
// correcting one would make the reader skip that parameter in existing files.
constexpr const char* kFaceNames[kAvatarFaceParamCount] = {
    "AVATAR_EYES_HEIGHT",     "AVATAR_EYES_DEPTH",       "AVATAR_EYES_WIDTH",       "AVATAR_EYESBROWS_HEIGHT",
    "AVATAR_EYESBROWS_DEPTH", "AVATAR_EARS_SIZE",        "AVATAR_EARS_HEIGHT",      "AVATAR_EARS_TILT",
    "AVATAR_NOSE_LENGHT",     "AVATAR_NOSE_WIDTH",       "AVATAR_NOSE_TILT",        "AVATAR_NOSE_DEPTH",
    "AVATAR_NOSE_HEIGHT",     "AVATAR_CHEEKBONES_DEPTH", "AVATAR_CHEEKBONES_WIDTH", "AVATAR_CHEEKBONES_HEIGHT",
    "AVATAR_CHEEKS_WIDTH",    "AVATAR_CHIN_DEPTH",       "AVATAR_CHIN_WIDTH",       "AVATAR_CHIN_HEIGHT",
    "AVATAR_MOUTH_THICKNESS", "AVATAR_MOUTH_WIDTH",      "AVATAR_MOUTH_HEIGHT",     "AVATAR_MOUTH_DEPTH",
    "AVATAR_JAW_DEPTH",       "AVATAR_JAW_WIDTH",        "AVATAR_JAW_HEIGHT",       "AVATAR_FOREHEAD_DEPTH",
    "AVATAR_FOREHEAD_WIDTH",  "AVATAR_HEAD_HEIGHT",      "AVATAR_HEAD_WIDTH",
};
// Item ids that count as motorbike clothes when worn as the car set's top or bottom. Both
// WearsMotoClothesOnBike and IsSameLook depend on this list.
constexpr uint16_t kMotoItems[] = {497, 911, 916, 917};

// The compact form's descriptor text: only its id travels; the widths written are the real ones.
constexpr const char* kCompactDescriptor =
    "avatarconfig::avatarconfig(qvU32 style,qvU32 body,qvU32 skin,qvU16 eye,qvU12.4 _clotheID[2][9],_color,qvU8 "
    "opfaceParam[31],qvU8 moto_clothes)";

// Work stores: one value entry, the two blocks, and an object popped for reading.
constexpr int kValueStoreBytes = 128;
// The clothes block needs 200 bytes: a 2-byte id, 18 item entries of 6 bytes and 18 colour entries
// of 5, each entry counting its 2-byte length and 2-byte id.
constexpr int kClothesStoreBytes = 512;
// The face block needs 157 bytes: its id and 31 entries of 5.
constexpr int kFaceStoreBytes = 1024;
// Also the limit on what a read accepts: a longer object is skipped, so this must stay above the
// size of the clothes block.
constexpr int kReadStoreBytes = 1024;

uint16_t Key(const std::string& text) {
    return qvStoreCRC16Str(text.c_str());
}

// Builds every id from its full key text. Entries are told apart by id alone, so a new field needs
// a text whose 16-bit hash differs from the others met in the same block.
AvatarConfigurationKeys MakeKeys() {
    const std::string c = "AvatarConfiguration::";
    AvatarConfigurationKeys k{};
    k.classId = Key(c + "AvatarConfiguration()");
    k.style = Key(c + "_StyleID");
    k.body = Key(c + "_BodyID");
    k.skin = Key(c + "_SkinID");
    k.eye = Key(c + "_EyeID");
    k.clothes = Key(c + "_ClotheID");
    for (int32_t part = 0; part < kAvatarPartCount; ++part) {
        // The car set's clothing keys name no set; the bike set's and every colour key do.
        k.clotheId[AVATAR_CLOTHE_SET_CAR][part] = Key(c + "_ClotheID16[" + kPartNames[part] + "]");
        // For the top this hashes
        // "AvatarConfiguration::_ClotheID16[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_TOP]", where the
        // car set's text has only the part in brackets.
        k.clotheId[AVATAR_CLOTHE_SET_BIKE][part] =
            Key(c + "_ClotheID16[" + kSetNames[AVATAR_CLOTHE_SET_BIKE] + "][" + kPartNames[part] + "]");
        for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
            k.colorId[set][part] = Key(c + "_ColorID8[" + kSetNames[set] + "][" + kPartNames[part] + "]");
        }
    }
    k.face = Key(c + "_FaceParam");
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        k.faceParam[i] = Key(c + "_FaceParam[" + kFaceNames[i] + "]");
    }
    k.wearMoto = Key(c + "_WearMotoClothesOnBike");
    // The whole descriptor is hashed, spaces included, so its text is part of the format: editing
    // it can change the id and make Unserialize refuse images already stored.
    k.compactId = qvStoreCRC16Str(kCompactDescriptor);
    return k;
}

bool IsMotoItem(uint16_t id) {
    for (const uint16_t item : kMotoItems) {
        if (id == item) {
            return true;
        }
    }
    return false;
}

// One framed entry: an object whose image is the key id followed by the value.
template <typename T>
void PushEntry(qvStore& store, uint16_t key, T value) {
    qvStoreFixed<kValueStoreBytes> entry;
    entry.begin_write(key);
    if constexpr (sizeof(T) == 1) {
        entry.push_byte(value);
    } else {
        entry.push_ushort(value);
    }
    store.push_object(entry);
}

}  // namespace

const char* AvatarFaceParamName(int32_t index) {
    return index >= 0 && index < kAvatarFaceParamCount ? kFaceNames[index] : "?";
}

const AvatarConfigurationKeys& AvatarConfigurationKeyTable() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together; later calls only return the reference.
    static const AvatarConfigurationKeys keys = MakeKeys();
    return keys;
}

// The constructor relies on this to give every member a value, since none has an initialiser; a
// new field must be added here too.
void AvatarConfiguration::Reset() {
    _StyleID = _BodyID = _SkinID = _EyeID = 0;
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            _ClotheID16[set][part] = kAvatarNoItem;
            _ColorID8[set][part] = 0;
        }
    }
    for (uint8_t& p : _FaceParam) {
        p = 0;
    }
    _WearMotoClothesOnBike = 0;
}

bool AvatarConfiguration::WearsMotoClothesOnBike() const {
    return IsMotoItem(_ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_TOP]) ||
           IsMotoItem(_ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_BOTTOM]) || _WearMotoClothesOnBike != 0;
}

bool AvatarConfiguration::IsSameLook(const AvatarConfiguration& other) const {
    if (_StyleID != other._StyleID || _BodyID != other._BodyID || _SkinID != other._SkinID || _EyeID != other._EyeID) {
        return false;
    }
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            if (_ClotheID16[set][part] != other._ClotheID16[set][part] ||
                _ColorID8[set][part] != other._ColorID8[set][part]) {
                return false;
            }
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        if (_FaceParam[i] != other._FaceParam[i]) {
            return false;
        }
    }
    // The clothes are already known to match, so both looks wear the motorbike item. The flag of
    // `other` is then ignored and this one's must be exactly 1, which makes the operand order
    // matter: with top 497 on both, flags 1 and 0 give true, 0 and 1 give false.
    if (IsMotoItem(other._ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_TOP]) ||
        IsMotoItem(other._ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_BOTTOM])) {
        return _WearMotoClothesOnBike == 1;
    }
    // Without a motorbike item the flags compare as booleans, so stored values 1 and 2 count as
    // equal.
    return (_WearMotoClothesOnBike != 0) == (other._WearMotoClothesOnBike != 0);
}

void AvatarConfiguration::ShareCommonParts() {
    for (const int32_t part : {AVATAR_PART_HAIR, AVATAR_PART_PILOSITY, AVATAR_PART_EYEBROWS, AVATAR_PART_GLASSES}) {
        _ClotheID16[AVATAR_CLOTHE_SET_BIKE][part] = _ClotheID16[AVATAR_CLOTHE_SET_CAR][part];
        _ColorID8[AVATAR_CLOTHE_SET_BIKE][part] = _ColorID8[AVATAR_CLOTHE_SET_CAR][part];
    }
    // The helmet travels the other way, so one set only on the car set is overwritten here.
    _ClotheID16[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HELMET] = _ClotheID16[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET];
    _ColorID8[AVATAR_CLOTHE_SET_CAR][AVATAR_PART_HELMET] = _ColorID8[AVATAR_CLOTHE_SET_BIKE][AVATAR_PART_HELMET];
}

// The 392 bytes add up as 2 for the class id, 24 for the four ids, 202 for the framed clothes
// block, 159 for the framed face block and 5 for the flag.
void AvatarConfiguration::SerializeTagged(qvStore& store) const {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    store.begin_write(k.classId);
    PushEntry(store, k.style, _StyleID);
    PushEntry(store, k.body, _BodyID);
    PushEntry(store, k.skin, _SkinID);
    PushEntry(store, k.eye, _EyeID);
    SerializeTaggedClothes(store);
    SerializeTaggedFaceParams(store);
    PushEntry(store, k.wearMoto, _WearMotoClothesOnBike);
}

void AvatarConfiguration::SerializeTaggedClothes(qvStore& store) const {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    qvStoreFixed<kClothesStoreBytes> block;
    block.begin_write(k.clothes);
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            PushEntry(block, k.clotheId[set][part], _ClotheID16[set][part]);
            PushEntry(block, k.colorId[set][part], _ColorID8[set][part]);
        }
    }
    store.push_object(block);
}

void AvatarConfiguration::SerializeTaggedFaceParams(qvStore& store) const {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    qvStoreFixed<kFaceStoreBytes> block;
    block.begin_write(k.face);
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        PushEntry(block, k.faceParam[i], _FaceParam[i]);
    }
    store.push_object(block);
}

bool AvatarConfiguration::UnserializeTagged(qvStore& store) {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    store.begin_read();
    if (store.id != k.classId) {
        return false;
    }
    qvStoreFixed<kReadStoreBytes> entry;
    while (store.can_read()) {
        // An object of length 0 or too long for the work store is passed over whole.
        if (!store.pop_object_noalloc(entry)) {
            continue;
        }
        const uint16_t key = entry.id;
        if (key == k.style) {
            _StyleID = entry.pop_ushort();
        } else if (key == k.body) {
            _BodyID = entry.pop_ushort();
        } else if (key == k.skin) {
            _SkinID = entry.pop_ushort();
        } else if (key == k.eye) {
            _EyeID = entry.pop_ushort();
        } else if (key == k.clothes) {
            UnserializeTaggedClothes(entry);
        } else if (key == k.face) {
            UnserializeTaggedFaceParams(entry);
        } else if (key == k.wearMoto) {
            _WearMotoClothesOnBike = entry.pop_byte();
        }
    }
    // Done after the loop because entries may arrive in any order. The stored bike hair does not
    // survive: with car hair 12 and bike hair 30 in the file, both sets end with 12.
    ShareCommonParts();
    return true;
}

void AvatarConfiguration::UnserializeTaggedClothes(qvStore& block) {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    qvStoreFixed<kValueStoreBytes> entry;
    while (block.can_read()) {
        if (!block.pop_object_noalloc(entry)) {
            continue;
        }
        // The id is compared with all 36 clothing and colour keys; one that matches none changes
        // nothing and the loop moves on to the next entry.
        for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
            for (int32_t part = 0; part < kAvatarPartCount; ++part) {
                if (entry.id == k.clotheId[set][part]) {
                    _ClotheID16[set][part] = entry.pop_ushort();
                } else if (entry.id == k.colorId[set][part]) {
                    _ColorID8[set][part] = entry.pop_byte();
                }
            }
        }
    }
}

void AvatarConfiguration::UnserializeTaggedFaceParams(qvStore& block) {
    const AvatarConfigurationKeys& k = AvatarConfigurationKeyTable();
    qvStoreFixed<kValueStoreBytes> entry;
    while (block.can_read()) {
        if (!block.pop_object_noalloc(entry)) {
            continue;
        }
        for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
            if (entry.id == k.faceParam[i]) {
                _FaceParam[i] = entry.pop_byte();
            }
        }
    }
}

// The 63 bytes are 2 for the id, 8 for the four ids, 36 for the clothes, 16 for the face and 1 for
// the flag. Any change of order or width here must be mirrored in Unserialize.
void AvatarConfiguration::Serialize(qvStore& store) const {
    store.begin_write(AvatarConfigurationKeyTable().compactId);
    store.push_ushort(_StyleID);
    store.push_ushort(_BodyID);
    store.push_ushort(_SkinID);
    store.push_ushort(_EyeID);
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            // In 16 bits: the id's top four bits fall out.
            store.push_ushort(static_cast<uint16_t>((_ClotheID16[set][part] << 4) | (_ColorID8[set][part] & 15)));
        }
    }
    // The even index takes the high nibble: parameters 0 and 1 holding 9 and 5 give 0x95. With 31
    // parameters the last one has no partner, so its byte has a low nibble of 0. Values above 15
    // keep only their low four bits.
    for (int32_t i = 0; i < kAvatarFaceParamCount; i += 2) {
        const uint8_t low = i + 1 < kAvatarFaceParamCount ? (_FaceParam[i + 1] & 15) : 0;
        store.push_byte(static_cast<uint8_t>(((_FaceParam[i] & 15) << 4) | low));
    }
    store.push_byte(_WearMotoClothesOnBike);
}

bool AvatarConfiguration::Unserialize(qvStore& store) {
    if (store.begin_read_id(AvatarConfigurationKeyTable().compactId) != 0) {
        return false;
    }
    // Into a copy first: a cut-short image (the store's error flag set) leaves this one as it was.
    AvatarConfiguration read;
    read._StyleID = store.pop_ushort();
    read._BodyID = store.pop_ushort();
    read._SkinID = store.pop_ushort();
    read._EyeID = store.pop_ushort();
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            // Undoes the packing: 0x1F13 gives item 497 and colour 3.
            const uint16_t word = store.pop_ushort();
            read._ClotheID16[set][part] = static_cast<uint16_t>(word >> 4);
            read._ColorID8[set][part] = static_cast<uint8_t>(word & 15);
        }
    }
    for (int32_t i = 0; i < kAvatarFaceParamCount; i += 2) {
        const uint8_t byte = store.pop_byte();
        read._FaceParam[i] = static_cast<uint8_t>(byte >> 4);
        // At index 30 there is no next parameter; without this test the write would land past the
        // end of the array.
        if (i + 1 < kAvatarFaceParamCount) {
            read._FaceParam[i + 1] = static_cast<uint8_t>(byte & 15);
        }
    }
    read._WearMotoClothesOnBike = store.pop_byte();
    // One check after all the pops is enough, because nothing has reached this object yet.
    if (store.has_error()) {
        return false;
    }
    *this = read;
    return true;
}

void AvatarConfiguration::SerializeObject(qvStore& store) const {
    // The 63-byte image fits this work store with room to spare.
    qvStoreFixed<kValueStoreBytes> image;
    Serialize(image);
    store.push_object(image);
}

bool AvatarConfiguration::UnserializeObject(qvStore& store) {
    qvStoreFixed<kReadStoreBytes> image;
    // An empty or oversized object ends here, before any field is touched.
    if (!store.pop_object_noalloc(image)) {
        return false;
    }
    return Unserialize(image);
}
