#pragma once
// The vehicle sound banks from text: the common bank (its "CommonVSTConfig.xmb" with the shared samples
// and the reverb presets) and a car's bank (its "CarVSTConfig.xmb" with its samples and channels), every
// sample synthesised from a recipe. One statement a line, "#" starts a comment:
//
//   sample NAME RECIPE ARGS...        a sample entry NAME (in the order given: the wave index)
//       engine F SECONDS              a looped harmonic stack on F Hz (loop labels at both ends)
//       tone F SECONDS loop|once      a sine
//       noise CUTOFF SECONDS loop|once  low-passed white noise
//       chirp F SECONDS               a short decaying harmonic burst (a click, a clunk, a horn)
//   reverb DRY WET RATIO CUTOFF SIZE COMPLEXITY DIFFUSION   (common bank) a reverb preset
//   internal INDEX                    (car bank) "nReverbInternal"
//   channel ID WAVE BANK LOOP TRIGGER PANEL VOLUME NEAR FAR NAME
//                                     a channel: BANK "car" or "common"; LOOP and TRIGGER 0 or 1; the
//                                     tracking clip distances are the same as the outside ones
//   state F0 F1 F2 F3 F4 F5           the last channel's six state factors
//   at X Y Z                          one more instance of the last channel at that place
//   link pitch|volume SLOTS X,Y X,Y...  a curve of the last channel; SLOTS one slot per instance
//                                     separated by commas

#include <cstdint>
#include <string>
#include <vector>

// False with the reason (and its line) for a statement that cannot be read or a bank that cannot be made.
bool BuildVehicleSoundBank(const std::string& text, bool common, std::vector<uint8_t>& bank, std::string* error);
// The configuration document alone ("CommonVSTConfig.xmb" or "CarVSTConfig.xmb"), no sample made.
bool BuildVehicleSoundConfig(const std::string& text, bool common, std::vector<uint8_t>& document, std::string* error);
