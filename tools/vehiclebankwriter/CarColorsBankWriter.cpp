/*
 * Turns each colour into two materials, packs them all into one image and wraps that image as the
 * single entry of a bank. The materials of colour k land at positions 2k and 2k + 1 of the list
 * handed to MaterialBuildImage.
 */
#include "vehiclebankwriter/CarColorsBankWriter.h"

#include <cstring>

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"

namespace {

MaterialDesc Material(const std::string& name, const CarColorMaterial& colour) {
    MaterialDesc m;
    m.key = qvRenderHashName(name.c_str());
    m.family = colour.family;
    for (size_t i = 0; i < colour.colours.size(); ++i) {
        m.colours[i] = colour.colours[i];
    }
    MaterialSlotDesc slot;
    slot.texture = colour.texture;
    m.layers.push_back({slot});
    for (const auto& [id, values] : colour.parameters) {
        MaterialParameterDesc p;
        p.identifier = id;
        // `values` is an array of four floats, so 16 raw bytes are copied in the byte order of the
        // machine running the writer.
        p.data.resize(sizeof values);
        std::memcpy(p.data.data(), values.data(), sizeof values);
        m.parameters.push_back(p);
    }
    return m;
}

}  // namespace

std::vector<uint8_t> CarColorsImage(const std::vector<CarColorDesc>& colours, std::string* error) {
    std::vector<MaterialDesc> materials;
    for (const CarColorDesc& c : colours) {
        materials.push_back(Material(c.name, c.first));
        materials.push_back(Material(c.name + "_N", c.second));
    }
    return MaterialBuildImage(materials, error);
}

bool BuildCarColorsBank(const std::vector<CarColorDesc>& colours, ByteBuffer& out, std::string* error) {
    const std::vector<uint8_t> image = CarColorsImage(colours, error);
    // An empty image is the sign of failure here; `out` is then left untouched.
    if (image.empty()) {
        return false;
    }
    BankWriter bank;
    bank.Add("colors.2dm", image.data(), image.size(), kCarColorsBankKind, kCarColorsBankType);
    return bank.Build(out, error);
}
