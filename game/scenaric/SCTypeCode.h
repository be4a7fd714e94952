/*
 * Packs four characters into a 32-bit number at compile time and names the codes that tell the
 * scenaric objects apart. Apart from one alias, each constant below goes through SCTypeCode, so
 * the text in the source and the number compared at run time cannot disagree. Banks store these
 * numbers, so changing a text here stops existing banks from matching it.
 */
#pragma once
// Four-character type codes of the scenaric objects: the first character is the most significant
// byte, so 'ZONE' is 0x5A4F4E45. Banks store the code as a little-endian word.

#include <cstdint>

// The parameter is an array of exactly five characters, four and the terminator, so a shorter or
// longer literal does not compile. The terminator takes no part in the code.
constexpr uint32_t SCTypeCode(const char (&text)[5]) {
    // Each character passes through uint8_t first: where char is signed, one above 0x7F would
    // otherwise be sign-extended and set the bits of the characters before it.
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

constexpr uint32_t kSCTypeEntity = SCTypeCode("_ENT");  // an entity without a type descriptor
constexpr uint32_t kSCTypeActor = SCTypeCode("_ACT");
constexpr uint32_t kSCTypeCinematic = SCTypeCode("CINE");
constexpr uint32_t kSCTypeActorStatic = SCTypeCode("ACTS");
constexpr uint32_t kSCTypeZone = SCTypeCode("ZONE");
constexpr uint32_t kSCTypeVolume = SCTypeCode("VELU");
constexpr uint32_t kSCTypeTrafficLight = SCTypeCode("TRLI");
constexpr uint32_t kSCTypeAircraft = SCTypeCode("AIRC");
constexpr uint32_t kSCTypeBoat = SCTypeCode("BOAT");
constexpr uint32_t kSCTypeVehicleActor = SCTypeCode("ASLB");  // the road barrier
// The same number under a second name, so the two cannot both be cases of one switch.
constexpr uint32_t kSCTypeRoadBarrier = kSCTypeVehicleActor;
constexpr uint32_t kSCTypeCarPosition = SCTypeCode("CARP");
constexpr uint32_t kSCTypeLitActor = SCTypeCode("INAC");
constexpr uint32_t kSCTypeFlag = SCTypeCode("FLAG");
constexpr uint32_t kSCTypeBoatPath = SCTypeCode("BOPA");
constexpr uint32_t kSCTypeAircraftPath = SCTypeCode("ACPA");
constexpr uint32_t kSCTypeAmbianceList = SCTypeCode("AACM");
constexpr uint32_t kSCTypeListener = SCTypeCode("MICR");
constexpr uint32_t kSCTypeSoundEmitter = SCTypeCode("SDEM");
// Differs from the code above in its last byte alone: 0x5344454E against 0x5344454D.
constexpr uint32_t kSCTypeStreamedSoundEmitter = SCTypeCode("SDEN");
constexpr uint32_t kSCTypePedestrianSpawn = SCTypeCode("PDRS");
constexpr uint32_t kSCTypePnj = SCTypeCode("CPNJ");
constexpr uint32_t kSCTypePedestrian = SCTypeCode("PTDR");
constexpr uint32_t kSCTypeBoatTour = SCTypeCode("BOTO");
// The digits count as characters, not as values: the code is 0x33323147.
constexpr uint32_t kSCTypeCountdown = SCTypeCode("321G");
constexpr uint32_t kSCTypeCheckpoint = SCTypeCode("CHPT");
constexpr uint32_t kSCTypeAnimationSet = SCTypeCode("ANMS");
constexpr uint32_t kSCTypeShopData = SCTypeCode("SHDA");
constexpr uint32_t kSCTypeHouseData = SCTypeCode("HODA");
constexpr uint32_t kSCTypeMusicDesc = SCTypeCode("MUSD");
constexpr uint32_t kSCTypeWeatherDesc = SCTypeCode("WTHD");
constexpr uint32_t kSCTypeAvatar = SCTypeCode("AVAT");
constexpr uint32_t kSCTypeAvatarDriver = SCTypeCode("AVPL");
constexpr uint32_t kSCTypeAvatarShopGirl = SCTypeCode("AVSG");
constexpr uint32_t kSCTypeAvatarHitchHiker = SCTypeCode("AVHI");
constexpr uint32_t kSCTypeAvatarConvoy = SCTypeCode("AVCO");
constexpr uint32_t kSCTypeAvatarTransport = SCTypeCode("AVTR");
constexpr uint32_t kSCTypeCamera = SCTypeCode("_CAM");
constexpr uint32_t kSCTypeCameraAlt = SCTypeCode("CACI");
constexpr uint32_t kSCTypeShopGirl = SCTypeCode("SHOG");
constexpr uint32_t kSCTypeHitchHiker = SCTypeCode("HIHI");
constexpr uint32_t kSCTypeTransporter = SCTypeCode("TRAN");
constexpr uint32_t kSCTypeConvoy = SCTypeCode("CVOY");
constexpr uint32_t kSCTypeMissionMarker = SCTypeCode("MPTS");
