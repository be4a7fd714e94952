#pragma once
// Avatar configurations from a text source, for the data tools, the sample data and the tests.
//
// One statement a line, words separated by blanks; '#' starts a comment. What no line names keeps its
// default (ids 0, no item on every part, colours and face parameters 0):
//   style N | body N | skin N | eye N   the four ids (0 to 65535)
//   clothe SET PART ITEM COLOUR         SET car|bike, PART one of the part words below, ITEM an item id
//                                       from 0 to 4094 or "none", COLOUR 0 to 15
//   face NAME VALUE                     a face parameter by its name (AVATAR_NOSE_WIDTH...) or index
//                                       (0 to 30), VALUE 0 to 15
//   moto 0|1                            bike clothes worn on a bike
//   form WORD                           ignored (the first line `avt dump` prints)
// Item ids stop at 4094: the compact form keeps 12 bits of an id, and 4095 is what "no item" becomes
// in it, so a larger id would change on its way through a save or the network.

#include <cstdint>
#include <string>
#include <vector>

#include "avatar/AvatarConfiguration.h"

constexpr uint16_t kAvatarSourceMaxItem = 4094;

// The words of the clothes sets and parts, in their index order ("?" outside).
const char* AvatarSetWord(int32_t set);
const char* AvatarPartWord(int32_t part);

// False with the line and the reason in `error` for a statement it cannot take.
bool ParseAvatarConfiguration(const std::string& source, AvatarConfiguration& out, std::string* error);
// The tagged (".avt") image of a source.
bool BuildAvatarTaggedImage(const std::string& source, std::vector<uint8_t>& image, std::string* error);
