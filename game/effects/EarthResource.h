#pragma once
// The island's globe for the GPS map: "FX/Earth.bnk", its pictures (at most 8), material model, geometry
// and object bank, and the hierarchy "Isles" made from them once, whose node "Earth" is the globe. The
// globe draws with the map's globe shader class, the hierarchy's root with the map overlays'. A data folder
// without the bank leaves the map without a globe (logged); a bank that is there but lacks a part fails
// the load.

#include <cstdint>

#include "data/GSBankFile.h"
#include "effects/BankModel.h"
#include "effects/BankTextureArray.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderResourceSet.h"

class qvRenderInstanceNode;

constexpr char kEarthBankPath[] = "FX/Earth.bnk";
constexpr int32_t kEarthBankKind = 15;
constexpr int32_t kEarthTextureType = 3;
constexpr int32_t kEarthTexturesMax = 8;
constexpr char kEarthHierarchyName[] = "Isles";
constexpr char kEarthNodeName[] = "Earth";
// The instance bits set on the globe and the root, and their first materials' shader classes.
constexpr uint32_t kEarthInstanceFlags = 0x78;
constexpr uint16_t kEarthGlobeShaderClass = 41;
constexpr uint16_t kEarthRootShaderClass = 42;

class CEarthResource : public CTypedResource {
public:
    CEarthResource() = default;
    ~CEarthResource() override { Unload(); }
    CEarthResource(const CEarthResource&) = delete;
    CEarthResource& operator=(const CEarthResource&) = delete;

    // "<data folder>FX/Earth.bnk"; true without the bank (logged), with nothing loaded.
    bool Load() override;
    // The same over a bank image the caller keeps.
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload() override;

    const CBankTextureArray& Textures() const { return textures; }
    // The hierarchy "Isles" and its node "Earth"; null when not loaded.
    qvRenderInstanceNode* Isles() const { return isles; }
    qvRenderInstanceNode* Earth() const { return earth; }
    qvRenderInstanceSet& Instances() { return instances; }
    qvRenderResourceSet& Resources() { return resources; }

private:
    bool Fill();
    static void PrepareNode(qvRenderInstanceNode* node, uint16_t shaderClass);

    GSBankFile bank;
    CBankTextureArray textures{kEarthTexturesMax};
    CBankModel model;
    qvRenderInstanceSet instances;
    qvRenderResourceSet resources;
    qvRenderInstanceNode* isles = nullptr;
    qvRenderInstanceNode* earth = nullptr;
};
