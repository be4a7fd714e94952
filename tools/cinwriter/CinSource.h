#pragma once
// The text source of a cut-scene file, one statement a line ("#" starts a comment):
//   cinematic [version N] [second N]      or   scene [version N]      (the first statement)
//   ref TYPE HASH TEXT...      a reference: HASH is "-" or a hexadecimal hashcode, TEXT the rest of the
//                              line ("-" alone: no string id)
// A cinematic:
//   duration SECONDS
//   entry KIND REF             a scene table entry (kind 1: the scene file named by reference REF)
//   work N                     the scene work words (1 + objects + 2 x references of each scene file)
//   cut [SUBTYPE]              a cut track (subtype 1 by default); its keys:
//     key T L SCENE CAMERA S0 S1 FADEIN R G B FADEOUT R G B
//   messages [PROPERTY]        a message track; its keys: key T REF LENGTH
// A scene:
//   placement 16 floats        the placement matrix by rows
//   camera ID NAME  |  object ID NAME [HASH]
//   track PROPERTY SUBTYPE     PROPERTY is position, heading, up, fov, scale, visibility, animation,
//                              messages, effects or a hexadecimal id; the keys follow:
//     key T VALUES...          position 1: x y z; position 2: ref x y z; heading 0: qx qy qz qw;
//                              heading 2: ref x y z; up, scale: x y z; fov: degrees; visibility: 0 or 1;
//                              animation: ref blendStart mainStart tailStart blendEnd mainEnd tailEnd
//                              length0 length1 length2; messages: ref length; effects: ref word1 word2
//                              length word4 and 16 matrix floats
//     channel                  (effects) the next channel's key block

#include <cstdint>
#include <string>
#include <vector>

// Writes the file a source describes; on refusal says why (with the line) in error.
bool CinBuildFromSource(const std::string& source, std::vector<uint8_t>& image, std::string* error);
