#pragma once
// Mission images from a text source, for the data tools, the sample data and the tests' fixtures.
//
// One statement a line, words separated by blanks; '#' starts a comment:
//   kind N                   the challenge kind (0 time attack, 1 speed, 2 driving, 3 race)
//   type solo|multi|club     the challenge type
//   name TEXT                the typed name (the rest of the line, at most 63 characters)
//   description TEXT         the typed description
//   dbname N                 the database name's index in the challenge names (-1 none)
//   times GOLD SILVER BRONZE the reference times in milliseconds
//   speeds GOLD SILVER BRONZE the reference speeds in hundredths of km/h
//   reward N                 the reward ("rewm")
//   laps COUNT GATE          a lap race: the loop switch on, its lap count ("nblp") and the index of the
//                            gate that closes each lap ("lcpi")
//   switch ID VALUE          any other control by its four-character id (an integer value)
//   object TYPE KIND INDEX X Y Z HEADING
//                            an object: its four-character type, a checkpoint's kind (0 for others),
//                            a checkpoint's index, its position and its heading in degrees (0 faces +z,
//                            90 faces +x)
// The objects are written in their order and belong to the challenge.

#include <cstdint>
#include <string>
#include <vector>

bool BuildMissionImage(const std::string& source, std::vector<uint8_t>& image, std::string* error);

// Hand-made images of the older forms, for fixtures and fuzz seeds: an "MDSC" image (version 0: records
// of id and data, properties unframed) and an "MDWV" image of version 515 (records framed without the
// flag word), each with the kind, the typed name and one checkpoint of the given kind at x.
std::vector<uint8_t> OldFormMissionImage(int32_t kind, const char* name, uint32_t checkpointKind, float x);
std::vector<uint8_t> Version515MissionImage(int32_t kind, const char* name, uint32_t checkpointKind, float x);
