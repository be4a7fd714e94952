// The effect banks the shared render resources open in place: the skid marks' bank (its two textures
// and the model whose first material is set up for the marks), the sun's bank (its textures), a
// front-end texture page (its pictures and the model whose materials are set up for the overlays), the
// map's globe (its pictures, model, banks and the hierarchy "Isles" whose nodes are set up), the sky's 3-D
// clouds and dome (their pictures, and models whose materials are set up) and the sea's and the river's
// banks (the same bytes as both). Any bytes load or are refused without reading past the image; at most
// two skid, sixteen sun, eight globe, sixteen cloud, thirty-two dome, two sea and three river textures and
// animations are kept; an unloaded bank gives back every device texture, registered object and node.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "bankwriter/BankWriter.h"
#include "effects/EarthResource.h"
#include "effects/OceanResource.h"
#include "effects/SkidMarksResource.h"
#include "effects/SkyResource.h"
#include "effects/SunResource.h"
#include "effects/TexturePageResource.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTexAnim.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

// Runs the same bytes through each effect resource in turn: skid marks, sun, page, globe, sky
// clouds, sky dome, then ocean and river together. Each block follows one order: copy the image,
// load it, check the texture limits, unload, check that the resource is empty where it can tell,
// free the copy. A refused load takes the same path as an accepted one, so Unload has to cope with
// a partly filled resource. The device and registry holdings are compared once, after the last
// block, and the input counts as accepted if at least one reader took it.
bool FuzzSkidBank(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    // The holdings are taken before the first load, as the measure for the comparison at the end.
    // Anything made before this point would be missed by that check.
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    bool accepted = false;
    {
        // Every reader gets a fresh copy, because a bank is opened in place and the loader works
        // on the image's own memory. A second reader must see the input's bytes, not what the
        // first one left of them.
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CSkidMarksResource skid;
        accepted = skid.LoadImage(image, static_cast<uint32_t>(size));
        FUZZ_CHECK(skid.Textures().Count() <= kSkidMarksTexturesMax, "%d skid textures", skid.Textures().Count());
        skid.Unload();
        FUZZ_CHECK(skid.Textures().Count() == 0 && !skid.HasModel(), "an unloaded skid bank kept its content");
        // The copy is freed only after Unload, since the loaded records still lie inside it until
        // then.
        qvMemFree(image);
    }
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CSunResource sun;
        // The load stands on the left of the ||, so it runs even when an earlier reader already
        // accepted the input. Put the other way round, a bank taken by the skid reader would never
        // reach this one.
        accepted = sun.LoadImage(image, static_cast<uint32_t>(size)) || accepted;
        FUZZ_CHECK(sun.Textures().Count() <= kSunTexturesMax, "%d sun textures", sun.Textures().Count());
        sun.Unload();
        qvMemFree(image);
    }
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CFlagPageResource page;
        accepted = page.LoadImage(image, static_cast<uint32_t>(size)) || accepted;
        // The flag is set by hand whatever LoadImage answered, so the lookup and the unload below
        // run on a page marked as loaded even after a refusal. FindMaterial's answer is dropped:
        // only the lookup itself is being tried.
        page.loaded = true;
        (void)page.FindMaterial("flags");
        FUZZ_CHECK(page.LoadedCount() <= page.TextureCount(), "%d of %d page textures", page.LoadedCount(),
                   page.TextureCount());
        page.Unload();
        FUZZ_CHECK(page.TextureCount() == 0, "an unloaded page kept its textures");
        qvMemFree(image);
    }
    {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CEarthResource earth;
        accepted = earth.LoadImage(image, static_cast<uint32_t>(size)) || accepted;
        FUZZ_CHECK(earth.Textures().Count() <= kEarthTexturesMax, "%d globe textures", earth.Textures().Count());
        earth.Unload();
        // The globe is the one resource here that makes scene nodes and instances, so its own
        // counters are checked on top of the holdings. Both must be back at zero.
        FUZZ_CHECK(earth.Instances().nodesMade == 0 && earth.Instances().instancesMade == 0,
                   "an unloaded globe kept %u nodes", earth.Instances().nodesMade);
        qvMemFree(image);
    }
    // The first pass loads the bytes as clouds, the second as the dome, each into a new
    // CSkyResource. One half is therefore empty at every Unload, and the limits and the emptiness
    // of both halves are checked in both passes.
    for (const bool clouds : {true, false}) {
        uint8_t* image = FuzzRenderImageCopy(data, size);
        CSkyResource sky;
        accepted = (clouds ? sky.LoadCloudsImage(image, static_cast<uint32_t>(size))
                           : sky.LoadDomeImage(image, static_cast<uint32_t>(size))) ||
                   accepted;
        FUZZ_CHECK(sky.CloudTextures().Count() <= kSkyCloudsTexturesMax, "%d cloud textures",
                   sky.CloudTextures().Count());
        FUZZ_CHECK(sky.DomeTextures().Count() <= kSkyDomeTexturesMax, "%d dome textures", sky.DomeTextures().Count());
        sky.Unload();
        FUZZ_CHECK(!sky.CloudsLoaded() && !sky.DomeLoaded() && sky.CloudTextures().Count() == 0 &&
                       sky.DomeTextures().Count() == 0,
                   "an unloaded sky kept its content");
        qvMemFree(image);
    }
    {
        // Two copies, because the ocean and the river banks are open at the same time and each is
        // worked on in place.
        uint8_t* ocean = FuzzRenderImageCopy(data, size);
        uint8_t* river = FuzzRenderImageCopy(data, size);
        COceanResource sea;
        (void)sea.LoadImages(ocean, static_cast<uint32_t>(size), river, static_cast<uint32_t>(size));
        FUZZ_CHECK(sea.Textures().Count() <= kOceanTexturesMax, "%d ocean textures", sea.Textures().Count());
        FUZZ_CHECK(sea.RiverTextureCount() <= kRiverTexturesMax && sea.RiverAnimationCount() <= kRiverAnimationsMax,
                   "%d river textures, %d animations", sea.RiverTextureCount(), sea.RiverAnimationCount());
        // The result of LoadImages is dropped above; acceptance is read from what was kept, either
        // a loaded river or at least one ocean texture. This must come before Unload, which
        // empties both.
        accepted = sea.RiverLoaded() || sea.Textures().Count() > 0 || accepted;
        sea.Unload();
        FUZZ_CHECK(!sea.RiverLoaded() && !sea.RiverClone().Valid() && sea.Detail() == nullptr,
                   "an unloaded ocean kept its river or pictures");
        qvMemFree(river);
        qvMemFree(ocean);
    }
    // One comparison covers all the blocks, so a failure here doesn't tell which resource kept
    // something. To find it, move the comparison to the end of each block.
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded effect bank leaves device textures or registered objects");
    return accepted;
}

namespace {

// An 8 by 8 picture of 64 equal pixels. Its key is the hash of the name, the same hash the
// material slots use, which is how a model's material and a texture in the bank are matched.
std::vector<uint8_t> Texture(const char* name) {
    std::string error;
    return TextureBuildImage({TexturePixels{8, 8, std::vector<uint32_t>(64, 0xC0302010u)}},
                             TextureImageDesc{qvRenderHashName(name), 1}, &error);
}

// The count may run from 0 to 3, as there are three names to take from. Each texture gets a bank
// entry and a slot in the single layer of the one material, so the model names exactly the
// textures that are present.
std::vector<uint8_t> SkidImage(int32_t textures) {
    std::string error;
    BankWriter writer;
    const char* names[] = {"SKIDTAR", "SKIDSOIL", "SKIDMUD"};
    MaterialDesc material;
    material.key = qvRenderHashName("SKIDMARK");
    material.family = 0xD3D2B1CFCF77C0C0ull;
    std::vector<MaterialSlotDesc> slots;
    for (int32_t i = 0; i < textures; ++i) {
        const std::vector<uint8_t> t = Texture(names[i]);
        writer.Add(names[i], t.data(), t.size(), kSkidMarksBankKind, kSkidMarksTextureType);
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName(names[i]);
        slots.push_back(slot);
    }
    material.layers = {slots};
    const std::vector<uint8_t> model = MaterialBuildImage({material}, &error);
    writer.Add("SkidMarks.2dm", model.data(), model.size(), kSkidMarksBankKind, kSkidMarksModelType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

// Three textures and no model: the sun's reader is only checked for its textures.
std::vector<uint8_t> SunImage() {
    std::string error;
    BankWriter writer;
    for (const char* name : {"Sun_Core", "Sun_Halo", "Moon_Core"}) {
        const std::vector<uint8_t> t = Texture(name);
        writer.Add(name, t.data(), t.size(), kSunBankKind, kSunTextureType);
    }
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

std::vector<uint8_t> PageImage() {
    std::string error;
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    for (const char* name : {"flags", "logo_forge"}) {
        const std::vector<uint8_t> t = Texture(name);
        writer.Add(name, t.data(), t.size(), kPageBankKind, kPageTextureType);
        // The material takes the texture's name hash as its own key as well, so one name finds
        // both. "flags" is the name FuzzSkidBank looks up.
        MaterialDesc material;
        material.key = qvRenderHashName(name);
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = material.key;
        material.layers = {{slot}};
        materials.push_back(material);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
    writer.Add("page.2dm", model.data(), model.size(), kPageBankKind, kPageModelType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

// The globe: its picture, the globe's and the root's materials, one triangle and the hierarchy "Isles"
// of the root and the node "Earth".
std::vector<uint8_t> EarthImage() {
    std::string error;
    BankWriter writer;
    const std::vector<uint8_t> t = Texture("EarthMap");
    writer.Add("EarthMap", t.data(), t.size(), kEarthBankKind, kEarthTextureType);
    // Both keys are hashed from the name constants in the resource's header, not from literals, so
    // the seed keeps matching if those names change.
    const uint64_t globeKey = qvRenderHashName(kEarthNodeName);
    const uint64_t rootKey = qvRenderHashName(kEarthHierarchyName);
    std::vector<MaterialDesc> materials;
    for (uint64_t key : {globeKey, rootKey}) {
        MaterialDesc material;
        material.key = key;
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName("EarthMap");
        material.layers = {{slot}};
        materials.push_back(material);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
    writer.Add("Earth.2dm", model.data(), model.size(), kEarthBankKind, kBankModelMaterialsType);
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.indices = {0, 1, 2};
    // Index 0 is the globe's material both in the bank's material list, where globeKey comes
    // first, and in the globe template's list of one. Changing the order of the keys above would
    // break the first.
    mesh.material = 0;
    const std::vector<uint8_t> geometry = BuildGeometryImage({mesh});
    writer.Add("Earth.2DG", geometry.data(), geometry.size(), kEarthBankKind, kBankModelGeometryType);
    ObjectDesc object;
    object.key = globeKey;
    object.radius = 1.0f;
    // The same mesh goes into the geometry entry and into the object's description, so the two
    // entries agree on its triangle and material.
    object.meshes = {mesh};
    TemplateDesc globe;
    globe.key = globeKey;
    globe.materials = {globeKey};
    LevelDesc level;
    level.object = globeKey;
    globe.levels = {level};
    // The root template has a material but no level, so it names no object; only the globe's
    // template leads to the mesh.
    TemplateDesc root;
    root.key = rootKey;
    root.materials = {rootKey};
    HierarchyDesc hierarchy;
    hierarchy.key = rootKey;
    HierarchyElementDesc top;
    top.templateKey = rootKey;
    // The elements are stored parent first, and the count says how many follow beneath: one for
    // the root, none set for the globe's node. Another node under the root needs this raised to 2.
    top.descendants = 1;
    HierarchyElementDesc node;
    node.templateKey = globeKey;
    hierarchy.elements = {top, node};
    ObjectBankWriter objects;
    objects.AddObject(object);
    objects.AddTemplate(globe);
    objects.AddTemplate(root);
    objects.AddHierarchy(hierarchy);
    const std::vector<uint8_t> objectImage = objects.Build();
    writer.Add("Earth.2DO", objectImage.data(), objectImage.size(), kEarthBankKind, kBankModelObjectsType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

// A river bank: two wave pictures, an animation and the model whose first material names both.
std::vector<uint8_t> RiverImage() {
    std::string error;
    BankWriter writer;
    for (const char* name : {"WAVE0", "WAVE1"}) {
        const std::vector<uint8_t> t = Texture(name);
        writer.Add(name, t.data(), t.size(), kRiverBankKind, kRiverTextureType);
    }
    TexAnimWriter animation;
    animation.Header(kRenderTexAnimVersion, qvRenderHashName("FLOW"));
    animation.Record(ResImageTag("DATA"), std::vector<uint8_t>(8, 0));
    animation.End();
    writer.Add("FLOW", animation.Bytes().data(), animation.Bytes().size(), kRiverBankKind, kRiverAnimationType);
    MaterialDesc vague;
    vague.key = qvRenderHashName("vague");
    MaterialSlotDesc slot;
    // The slot names the first wave picture and the animation; WAVE1 is in the bank without a
    // material that refers to it, so both cases are present.
    slot.texture = qvRenderHashName("WAVE0");
    slot.animation = qvRenderHashName("FLOW");
    vague.layers = {{slot}};
    const std::vector<uint8_t> model = MaterialBuildImage({vague}, &error);
    writer.Add("river.2dm", model.data(), model.size(), kRiverBankKind, kRiverModelType);
    // This entry carries the ocean's kind among the river's entries. FuzzSkidBank hands the same
    // bytes to both readers, and so this one seed gives each of them something to find.
    const std::vector<uint8_t> detail = Texture("detail");
    writer.Add("detail", detail.data(), detail.size(), kOceanBankKind, kOceanTextureType);
    ByteBuffer image;
    writer.Build(image, &error);
    return std::vector<uint8_t>(image.begin(), image.end());
}

}  // namespace

void SeedSkidBank(FuzzSeeds& out) {
    out.push_back({"SkidMarks.bnk", SkidImage(2)});
    // Three textures are one more than the skid reader may keep, so this seed starts right at the
    // limit checked in FuzzSkidBank.
    out.push_back({"three_textures.bnk", SkidImage(3)});
    out.push_back({"sun.bnk", SunImage()});
    out.push_back({"FlagPage.bnk", PageImage()});
    out.push_back({"Earth.bnk", EarthImage()});
    out.push_back({"river.bnk", RiverImage()});
}
