#pragma once
// IK offset databases from a text source, and files of every version in either byte order, for the
// data tools, the sample data, the tests and the fuzz seeds.
//
// One statement a line, words separated by blanks; '#' starts a comment:
//   car KEY [CAMERA]          begins a car record; its vehicle row's camera id is CAMERA (KEY when left out)
//   bike KEY [CAMERA]         begins a bike record likewise
//   values F...               the leading floats: a car's "Hands Size", "Seat Height", "Seat Front Back",
//                             "Psg Seat Height", "Psg Seat Front Back"; a bike's "Hand Size", "Rider
//                             Angle", "Rider Front Limit", "Rider Back Limit" (fewer leave the rest)
//   point N X Y Z [RX RY RZ]  point N's offset (and rotation) of the current record
//   spot N X Y Z              camera spot N's offset
// A record starts from its kind's defaults.

#include <cstdint>
#include <string>
#include <vector>

#include "scenaric/SCIKOffsetDB.h"

// False with the line and the reason in `error` for a statement it cannot take.
bool ParseIKOffsetSource(const std::string& source, SCIKOffsetDB& out, std::string* error);

// The file of that version (1.0 to 2.3; any other version is written in the current layout), big-endian
// or little-endian. The records are written as they are, with their own keys.
std::vector<uint8_t> WriteIKOffsetFile(SCIKOffsetDB& db, uint16_t major, uint16_t minor, bool littleEndian);
