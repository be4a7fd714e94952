#pragma once
// Movie banks: the VMF image of a movie source with the textures of its bitmaps and font pages, and
// the shared banks whose textures the movies name by key.
//
// A movie bank holds, all of kind 3: the image "<name>.vmf" (type 0), the resource image "<name>.2DM"
// (type 1) that names every texture by the hashcode of its entry name, and the textures (type 2)
// "F00_<id>.2DB", where <id> is the bitmap's character id. A shared bank holds each keyed texture as
// "<KEY>.2DB" (type 2) with its resource image "<KEY>.2DM" (type 1), KEY the hexadecimal key.

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint16_t kMovieBankKind = 3;
enum : uint16_t { kMovieEntryImage = 0, kMovieEntryResources = 1, kMovieEntryTexture = 2, kMovieEntrySound = 3 };

struct VMFTexturePicture {
    std::string name;  // the entry name without extension
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top first
};

// A movie source (text) into its bank; false with the reason. `baseDir` is where its pictures lie.
bool VMFBuildMovieBank(const std::string& name, const std::string& source, const std::string& baseDir,
                       ByteBuffer& bank, std::string* error);
// The blueprint bank: each car's line drawing "<name>.2DB" (kind 1, type 3), the 2-D model
// "blueprints.2DM" naming them (kind 1, type 2) and the script "blueprints.ini" (kind 3, type 6) whose
// lines "ADDCARBLUEPRINT <index> <name>" give each drawing its blueprint index.
constexpr uint16_t kBankBlueprintKind = 1;
enum : uint16_t { kBankBlueprintModel = 2, kBankBlueprintTexture = 3 };
constexpr uint16_t kBankBlueprintScriptKind = 3;
constexpr uint16_t kBankBlueprintScript = 6;

struct VMFBlueprint {
    int32_t index = 0;
    VMFTexturePicture picture;  // its name is the drawing's name, at most 31 characters
};
bool VMFBuildBlueprintBank(const std::vector<VMFBlueprint>& drawings, ByteBuffer& bank, std::string* error);
// Drawings from their text: "blueprint INDEX NAME WIDTH HEIGHT" starts one (clear), "line X0 Y0 X1 Y1"
// and "box X Y W H" draw white lines into the last one; "#" starts a comment line.
bool VMFParseBlueprints(const std::string& text, std::vector<VMFBlueprint>& drawings, std::string* error);

// A shared bank of keyed textures (names are the keys in hexadecimal).
bool VMFBuildSharedBank(const std::vector<VMFTexturePicture>& pictures, ByteBuffer& bank, std::string* error);

// A gauge bank: the dial textures "<NAME>.2DB" (kind 1, type 3), the 2-D model "<bank>.2DM" naming them
// (kind 1, type 2) and the script "<bank>.ini" (kind 3, type 4) of "STYLE" and "ADDHUD" lines.
constexpr uint16_t kBankGaugeKind = 1;
enum : uint16_t { kBankGaugeModel = 2, kBankGaugeTexture = 3 };
constexpr uint16_t kBankGaugeScriptKind = 3;
constexpr uint16_t kBankGaugeScript = 4;

struct VMFGauges {
    std::vector<VMFTexturePicture> pictures;
    std::string script;  // CRLF lines
};
// The gauges' text: "dial NAME SIZE R G B" paints a round dial face of that colour with white ticks
// (SIZE pixels square, clear outside), "needle NAME WIDTH HEIGHT R G B" a plain bar, "script LINE..."
// adds a script line; "#" starts a comment line.
bool VMFParseGauges(const std::string& text, VMFGauges& gauges, std::string* error);
bool VMFBuildGaugeBank(const std::string& name, const VMFGauges& gauges, ByteBuffer& bank, std::string* error);
