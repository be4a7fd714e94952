#pragma once
// Shared by the database service's units; no other target includes it.
// The byte offsets at which the lookups read the rows: the table texts declare their fields so that
// these offsets hold.

#include <cstdint>

#include "data/GServiceDatabase.h"

// "MRV_Menus"
constexpr int32_t kMenuName = 0;
constexpr int32_t kMenuText = 8;
constexpr int32_t kMenuGroups = 16;

// "MRV_CarPhysicsData"
constexpr int32_t kCarBrand = 8;
constexpr int32_t kCarTrafficPrefix = 16;
constexpr int32_t kCarTrafficName = 24;
constexpr int32_t kCarDefaultPack = 32;
constexpr int32_t kCarBasePrice = 44;
constexpr int32_t kCarClass = 48;
constexpr int32_t kCarBankName = 56;
constexpr int32_t kCarModelName = 112;   // the names FindVehicleByNames compares
constexpr int32_t kCarVersionName = 72;
constexpr int32_t kCarTyre = 64;         // the tyre-size row ("MRV_Rims") the vehicle set-up reads
constexpr int32_t kCarWeightCode = 104;  // coded texts of the vehicle set-up
constexpr int32_t kCarDriveCode = 144;
constexpr int32_t kCarGearboxCode = 152;
constexpr int32_t kCarDisplayName = 80;  // "?..." means built from the brand and the two model texts
constexpr int32_t kCarDisplayModel = 88;
constexpr int32_t kCarDisplayVersion = 96;  // "??" means none
// What the car information sheet reads.
constexpr int32_t kCarPower = 124;
constexpr int32_t kCarTorque = 132;
constexpr int32_t kCarMaxRpm = 140;
constexpr int32_t kCarLength = 240;
constexpr int32_t kCarWidth = 236;
constexpr int32_t kCarHeight = 244;
constexpr int32_t kCarWheelbase = 256;
constexpr int32_t kCarFrontOverhang = 260;
constexpr int32_t kCarRearOverhang = 264;
constexpr int32_t kCarMass = 268;
constexpr int32_t kCarTopSpeed = 408;
constexpr int32_t kCarZeroTo100 = 412;       // float, seconds
constexpr int32_t kCarQuarterMile = 416;     // float, seconds
constexpr int32_t kCarBrakingDistance = 420; // float, metres from 100 km/h
constexpr int32_t kCarHandlingRating = 424;
constexpr int32_t kCarDisplacement = 428;
constexpr int32_t kCarBodyType = 432;        // a text id of the car table, as a number
constexpr int32_t kTyreWidth = 32;           // of the tyre-size row
constexpr int32_t kTyreAspect = 36;
constexpr int32_t kTyreRimDiameter = 40;
constexpr int32_t kTyreRearWidth = 44;
constexpr int32_t kCarSummaryWords[5] = {124, 268, 408, 400, 404};
constexpr int32_t kCarVehicleId = kDbCarVehicleId;
constexpr int32_t kCarFlags = 500;
constexpr uint32_t kCarFlagAvailable = 1u << 0;
constexpr uint32_t kCarFlagDoors = 1u << 1;
constexpr uint32_t kCarFlag5 = 1u << 5;

// "MRV_Brands"
constexpr int32_t kBrandName = kDbBrandName;
constexpr int32_t kBrandDisplayName = 16;
constexpr int32_t kBrandFlags = 40;
constexpr uint32_t kBrandFlagEnabled = 1u << 0;
constexpr uint32_t kBrandFlagHidden = 1u << 1;  // kept out of IsBrandUsable

// "MRV_CarRims", "MRV_Rims", "MRV_Interior"
constexpr int32_t kCarRimCar = 0;
constexpr int32_t kCarRimRim = 8;
constexpr int32_t kRimPrice = 56;
constexpr int32_t kInteriorPrice = 48;

// "MRV_CarColors"
constexpr int32_t kColorCar = 0;
constexpr int32_t kColorTexture0 = 8;
constexpr int32_t kColorName = 16;
constexpr int32_t kColorTexture6 = 24;
constexpr int32_t kColorValue = 32;
constexpr int32_t kColorPrice = 40;
constexpr int32_t kColorInteriors = 48;

// "MRV_CarShops"
constexpr int32_t kShopName = 8;
constexpr int32_t kShopKey = 16;
constexpr int32_t kShopCars = 24;
constexpr int32_t kShopSlotMask = 144;
constexpr int32_t kShopSlotMaskShift = 3;  // slot n is offered by bit n + 3

// "MRV_AfterMarketPacks", "MRV_CarPacks"
constexpr int32_t kAfterMarketName = 8;
constexpr int32_t kPackBaseCar = 0;
constexpr int32_t kPackShopKey = 24;
constexpr int32_t kPackVariants = 32;       // variant v (0..2) at 32 + 40 v: pack, name, car
constexpr int32_t kPackVariantStride = 40;
constexpr int32_t kPackVariantName = 8;
constexpr int32_t kPackVariantCar = 16;
constexpr int32_t kPackVariantCount = 3;

// "MRV_Bots" (kDbBot... in GServiceDatabase.h), "MRV_SubTitles"
constexpr int32_t kBotGroup = kDbBotZone;  // PickBot's group key is the bot's home zone
constexpr int32_t kBotWeight = kDbBotWeight;
constexpr int32_t kSubTitleName = 8;
constexpr int32_t kSubTitleValue = 16;
constexpr int32_t kSubTitleFlags = 20;

// Texts the lookups compare by identity.
constexpr uint64_t kDbClassTextId = 56468917;         // of "MRV_CarPhysicsData"
constexpr uint64_t kDbTrafficBrandTextId = 55838337;  // of "MRV_Brands"

inline const char* dbText(const uint8_t* row, int32_t offset) { return dbReadRef<const char>(row, offset); }
inline const uint8_t* dbRowRef(const uint8_t* row, int32_t offset) { return dbReadRef<const uint8_t>(row, offset); }
inline bool dbIsUnsetName(const char* text) { return !text || text[0] == '?'; }
inline bool dbIsNone(const char* text) { return !text || (text[0] == '?' && text[1] == '?' && text[2] == '\0'); }
