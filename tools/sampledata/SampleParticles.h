#pragma once
// The sample particles bank, Data/FX/particles.bnk (group 15): the textures of type 3 ("PUFF", "DUST",
// "GRAVEL" and the 2 x 2 flip-book "LEAF"), one material resource of type 2 with the particles'
// materials ("smoke", "dust", "gravel", "leaf" and "sparkles"), and one .PRT file of type 18 for each
// description <NAME>.txt of the sources folder (tools/prtwriter/PrtWriter.h), in name order.

#include <filesystem>
#include <string>
#include <vector>

// The bank's bytes; empty with the reason when a description or a picture does not build.
std::vector<uint8_t> SampleParticlesBank(const std::filesystem::path& sources, std::string* why);
// Writes DATA/FX/particles.bnk and prints its path and size; non-zero (reported) on failure.
int BuildParticlesBank(const std::filesystem::path& sources, const std::filesystem::path& data);
