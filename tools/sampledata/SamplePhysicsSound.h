#pragma once
// The sample collision sounds: Data/Sound/Physics/SFXConfig.bin (tools/soundwriter/SfxConfigWriter.h) and
// Data/Sound/Physics/Samples.bnk, from the description SOURCES/SFXConfig.txt, one statement a line:
//   sample NAME thump|scrape SECONDS      a synthesised sample (a low decaying thump, a looping scrape)
//   settings NEAR FAR REFRACTION
//   pair FIRST SECOND KIND                 a pair record; the ranges that follow are its own
//   range FIRST_MIN FIRST_MAX SECOND_MIN SECOND_MAX
//   layer                                  a layer of the last range; the entries that follow are its own
//   entry SAMPLE VOL_LOW VOL_HIGH PITCH_LOW PITCH_HIGH SPEED_LOW SPEED_HIGH FAMILY1 FAMILY2
//         EMISSION1 EMISSION2 SIZE1 SIZE2 SPEED1 SPEED2     ("-" for no family)
// "#" starts a comment.

#include <filesystem>
#include <string>
#include <vector>

#include "soundwriter/SfxConfigWriter.h"

struct SamplePhysicsSoundSource {
    struct Sample {
        std::string name;
        std::string kind;
        double seconds = 0.0;
    };
    std::vector<Sample> samples;
    SfxConfigDesc config;
};

// False with the line and the reason when the description does not read.
bool SampleParsePhysicsSound(const std::string& text, SamplePhysicsSoundSource& out, std::string* why);
// Writes both files and prints their paths and sizes; non-zero (reported) on failure.
int BuildPhysicsSound(const std::filesystem::path& sources, const std::filesystem::path& data);
