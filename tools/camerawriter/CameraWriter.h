#pragma once
// Builds "Cameras.bin" from a text description and prints what a file holds.
//
// The text, one statement a line ('#' starts a comment; names are case-sensitive):
//   views ID...              the view list, in the order the player steps through it
//   setzero KEY COUNT        set 0's key and the built-in camera count stored for it (9997 12 by default)
//   version V                the record version written: 100013, or 100010 to 100012 for tests
//   byteorder little|big     big writes every 16- and 32-bit value big-endian
//   set KEY                  starts a camera set
//   camera VIEW NAME         starts a camera of the current set: its view id and name (at most 14
//                            characters, the rest of the line)
//   FIELD VALUE...           a field of the current camera, by name (see the field table in
//                            CameraWriter.cpp); integers may be written in hex with 0x.

#include <cstdint>
#include <string>
#include <vector>

// False with a one-line reason (with its line number) in *error.
bool CameraWriterBuild(const std::string& text, std::vector<uint8_t>& out, std::string* error);
// The view list, the set table and one line per record; false with the reason when the file is refused.
bool CameraWriterDump(const uint8_t* data, uint32_t size, std::string& out, std::string* error);
