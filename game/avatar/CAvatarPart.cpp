/*
 * Turns a named resource of an avatar bank into drawable instances, and takes it apart again. Load
 * copies the images into the part's buffer and loads the model; a later Install installs the
 * object bank from that same buffer and makes one instance hierarchy for the world and, with an
 * impostor target, a second for the impostor scenes. Undoing runs backwards, Uninstall before
 * Unload, because the installed objects are linked to the model's materials. The body parts load
 * inside SetItem, while a clothing part waits for its bank request and advances through Update.
 * Attaching or detaching an impostor instance asks the low-detail part to draw its pictures again.
 */
#include "avatar/CAvatarPart.h"

#include <cstdio>
#include <cstring>

#include "avatar/AvatarBankSet.h"
#include "avatar/AvatarBnk.h"
#include "avatar/AvatarItems.h"
#include "avatar/AvatarTables.h"
#include "avatar/GServiceAvatar.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// A clothing resource of this name loads its model and objects but skips the geometry lookup, so a
// missing geometry bank does not fail it.
constexpr char kNoMesh[] = "NO_MESH";

// Calls `apply` on every instance of a hierarchy: the root's and its descendants'.
template <typename Apply>
void ForEachInstance(qvRenderInstanceNode* root, Apply apply) {
    // The root is index 0 and its descendants follow it in the next chain, so a root with 2
    // descendants visits indices 0, 1 and 2. The count ends the walk at the last descendant even
    // when the chain runs on.
    uint32_t index = 0;
    for (qvRenderInstanceNode* node = root; node && index <= root->descendants; node = node->next, ++index) {
        if (node->instance) {
            apply(*node->instance);
        }
    }
}

// The bits are added to the flags already set; none are cleared.
void SetInstanceFlags(qvRenderInstanceNode* root, uint32_t bits) {
    ForEachInstance(root, [bits](qvRenderInstance& instance) { instance.flags |= bits; });
}

// The matrix palette of every instance of a hierarchy (a low-detail pose: kAvatarPoseBones matrices).
void SetInstancePalette(qvRenderInstanceNode* root, const qvMathMatrix* palette) {
    ForEachInstance(root, [palette](qvRenderInstance& instance) {
        instance.palette = palette;
        instance.paletteCount = palette ? kAvatarPoseBones : 0;
    });
}

// The material of a resource: its name followed by "_MAT".
uint64_t MaterialKey(const char* resource) {
    char name[kAvatarBnkNameSize];
    snprintf(name, sizeof name, "%s%s", resource, kAvatarMaterialSuffix);
    return AvatarFoldKey(name);
}

}  // namespace

// A null target means the part has no impostor: Install then makes the main instance alone and
// SetVisible just records its value.
void CAvatarPart::Init(AvatarBankSet* bankSet, CAvatarLodPart* target) {
    banks = bankSet;
    impostorTarget = target;
    visible = 1;
    attached = 0;
}

void CAvatarPart::Term() {
    Uninstall();
    Unload();
}

bool CAvatarPart::Load(const char* resource, AvatarBnk* bank) {
    if (!resource) {
        return false;
    }
    // A no-item name succeeds before the bank is looked at, so the bank may be null here.
    // Overrides that go on to use the bank have to allow for that.
    if (IsNoItemName(resource)) {
        return true;
    }
    uint32_t sizeModel = 0;
    uint32_t sizeObjects = 0;
    const uint8_t* modelImage = bank ? bank->Find2dm(resource, &sizeModel) : nullptr;
    const uint8_t* objectImage = bank ? bank->Find3dd(resource, &sizeObjects) : nullptr;
    // A null bank ends here too, since both images are then null. The limits are checked before
    // any copy because the buffer is split at a fixed point: a model of 6000 bytes still has its
    // objects at offset 10240, and a larger one than 10240 would run into them.
    if (!modelImage || !objectImage || sizeModel > kAvatarPartModelBytes || sizeObjects > kAvatarPartObjectBytes) {
        QV_LOG_WARN(g_gameLibrary, "CAvatarPart::Load: %s has no .2DM of at most %u bytes and .3DD of at most %u",
                    resource, kAvatarPartModelBytes, kAvatarPartObjectBytes);
        Unload();
        return false;
    }
    // The old model was loaded from this buffer, so it goes before the bytes are overwritten. The
    // call is virtual and also clears what a derived part holds, which is why the overrides set
    // their own fields after this function returns. An installed object bank is not touched, so
    // callers run Uninstall first.
    Unload();
    memcpy(buffer, modelImage, sizeModel);
    memcpy(buffer + kAvatarPartModelBytes, objectImage, sizeObjects);
    if (!qvRenderResource::Load2DM(model, buffer, sizeModel)) {
        Unload();
        return false;
    }
    // The model's slots show the textures its bank installed (a bank that installs none leaves them to
    // the renderer's placeholder).
    if (AvatarTexturedBnk* textured = bank->AsTexturedBank()) {
        for (int32_t i = 0; i < textured->textureCount; ++i) {
            if (textured->textures[i].bitmap) {
                qvRenderMaterialLinkTexture(model, textured->textures[i]);
            }
        }
    }
    // The sizes are recorded last: after a failed load they are 0 and InstallData finds nothing to
    // install.
    modelSize = sizeModel;
    objectSize = sizeObjects;
    return true;
}

void CAvatarPart::Unload() {
    model.Unload();
    modelSize = 0;
    objectSize = 0;
}

// The objects' meshes draw with the part's own materials (a figure's are skinned).
void CAvatarPart::InstallData() {
    // Does nothing when the object bank is already installed. The buffer must still hold the bytes
    // Load put there, and the materials are linked only after the objects have loaded.
    if (objectSize > 0 && !objects.Installed() &&
        qvRenderResource::LoadObjects(objects, buffer + kAvatarPartModelBytes, objectSize) && modelSize > 0) {
        objects.LinkMaterials(model);
    }
}

void CAvatarPart::UninstallData() {
    if (objects.Installed()) {
        qvRenderResource::UnloadObjects(objects);
    }
}

// Marks the part installed even when it has nothing to show, as with a no-item name. It overwrites
// both instance pointers, so an earlier install has to be undone by Uninstall first. The state of
// the derived parts is left to the caller.
void CAvatarPart::Install() {
    InstallData();
    installed = 1;
    if (instanceSet && objects.Installed() && resourceName && !IsNoItemName(resourceName)) {
        // The object bank joins the instance set first, because the hierarchies are created from
        // that set by the hash of the resource name.
        AddToInstanceSet();
        const uint64_t key = qvRenderHashName(resourceName);
        mainInstance = instanceSet->CreateHierarchy(key);
        impostorInstance = impostorTarget ? instanceSet->CreateHierarchy(key) : nullptr;
    }
    // Runs without an impostor instance as well: the refresh it asks for redraws the pictures
    // without the item that was there before.
    if (impostorTarget && visible && !attached) {
        AttachImpostor();
    }
}

// Mirrors Install in reverse: the impostor instance leaves its scenes before it is freed, the
// instances are freed before their object bank leaves the set, and the bank leaves the set before
// it is unloaded. The resource name is cleared too, so a caller that wants to install the same
// data again has to put it back first.
void CAvatarPart::Uninstall() {
    if (attached) {
        DetachImpostor();
    }
    FreeInstances();
    RemoveFromInstanceSet();
    UninstallData();
    installed = 0;
    resourceName = nullptr;
}

void CAvatarPart::AddToInstanceSet() {
    // The flag keeps the bank from being added twice, and lets RemoveFromInstanceSet take out only
    // what was added.
    if (instanceSet && objects.Installed() && !inInstanceSet) {
        instanceSet->AddModel(&objects);
        inInstanceSet = 1;
    }
}

void CAvatarPart::RemoveFromInstanceSet() {
    if (instanceSet && inInstanceSet) {
        instanceSet->RemoveModel(&objects);
    }
    inInstanceSet = 0;
}

void CAvatarPart::FreeInstances() {
    if (!instanceSet) {
        return;
    }
    if (mainInstance) {
        instanceSet->FreeHierarchy(mainInstance);
    }
    if (impostorInstance) {
        instanceSet->FreeHierarchy(impostorInstance);
    }
    mainInstance = impostorInstance = nullptr;
}

// In the impostor pictures: drawn in the model's own frame, from the front and from the back.
int32_t CAvatarPart::ItemGender() const { return kAvatarNoGender; }

int32_t CAvatarCommonPart::ItemGender() const { return item ? item->gender : kAvatarNoGender; }

int32_t CAvatarClothingPart::ItemGender() const { return item ? item->gender : kAvatarNoGender; }

// Needs a non-null target, which Install and SetVisible check. The flag is set even without an
// instance, so that a later detach still asks for a refresh.
void CAvatarPart::AttachImpostor() {
    attached = 1;
    if (impostorInstance && impostorInstance->instance) {
        SetInstanceFlags(impostorInstance, kAvatarInstanceDrawn);
        // The pose is picked by the gender of the current item, so the item has to be set before
        // the part is installed.
        SetInstancePalette(impostorInstance, GetAvatarService().GetLodPose(ItemGender()));
        qvRenderInstance* root = impostorInstance->instance;
        // The impostor's root stands at the origin, independent of where SetTransform places the
        // main instance.
        qvMathMat44Identity(impostorInstance->local);
        root->matrix = impostorInstance->local;
        root->UpdateFromMatrix();
        for (qvRenderScene* scene : impostorTarget->impostorScenes) {
            if (scene) {
                // Passing false adds the hierarchy to stay until DetachImpostor removes it;
                // Register passes true for the per-frame list and is called again each frame.
                scene->AddHierarchy(impostorInstance, false);
            }
        }
    }
    impostorTarget->RequestRefresh();
}

void CAvatarPart::DetachImpostor() {
    attached = 0;
    if (!impostorTarget) {
        return;
    }
    if (impostorInstance) {
        for (qvRenderScene* scene : impostorTarget->impostorScenes) {
            if (scene) {
                scene->RemoveHierarchy(impostorInstance);
            }
        }
    }
    // The pictures still show the part at this point, so they have to be drawn again without it.
    impostorTarget->RequestRefresh();
}

bool CAvatarPart::Register(qvRenderScene* scene) {
    if (!visible || !scene || !mainInstance) {
        return false;
    }
    SetInstanceFlags(mainInstance, kAvatarInstanceDrawn);
    return scene->AddHierarchy(mainInstance, true);
}

// Places the whole main hierarchy in one pass. A parent comes before its descendants in the list,
// so its world matrix is already up to date when a child multiplies its local matrix by it.
void CAvatarPart::SetTransform(const qvMathMatrix& matrix) {
    if (!mainInstance || !mainInstance->instance) {
        return;
    }
    mainInstance->local = matrix;
    mainInstance->instance->matrix = matrix;
    mainInstance->instance->UpdateFromMatrix();
    // Descendants follow one another; a node's parent is the nearest earlier node whose run holds it.
    qvRenderInstanceNode* chain[64];
    // Holds, for each stacked node, the index of its last descendant. Take a root with 3
    // descendants, where A at index 1 has one child B at 2, and C is at 3: A is stacked with end
    // 2, B finds A on top, and at C, as 3 is greater than 2, A is popped and the root is the
    // parent.
    uint32_t ends[64];
    int32_t depth = 0;
    chain[depth] = mainInstance;
    ends[depth++] = mainInstance->descendants;
    uint32_t index = 1;
    for (qvRenderInstanceNode* node = mainInstance->next; node && index <= mainInstance->descendants;
         node = node->next, ++index) {
        while (depth > 1 && index > ends[depth - 1]) {
            --depth;
        }
        qvRenderInstanceNode* parent = chain[depth - 1];
        if (node->instance) {
            if (parent->instance) {
                qvMathMatrixMultiply(node->instance->matrix, node->local, parent->instance->matrix);
            } else {
                // A parent without an instance has no world matrix to build on, so the local
                // matrix is used as it is.
                node->instance->matrix = node->local;
            }
            node->instance->UpdateFromMatrix();
        }
        if (node->descendants > 0 && depth < 64) {
            chain[depth] = node;
            ends[depth++] = index + node->descendants;
        }
    }
}

void CAvatarPart::SetVisible(bool value) {
    const uint8_t wanted = value ? 1 : 0;
    // An unchanged value stops here, which keeps an attached instance from being added to the
    // scenes a second time.
    if (wanted == visible) {
        return;
    }
    visible = wanted;
    // Before installation the value is just stored and Install reads it. The main instance needs
    // no step here either way, as Register tests the value on each call.
    if (!impostorTarget || !installed) {
        return;
    }
    if (wanted) {
        AttachImpostor();
    } else {
        DetachImpostor();
    }
}

bool CAvatarCommonPart::Load(const char* resource, AvatarBnk* bank) {
    if (!CAvatarPart::Load(resource, bank)) {
        return false;
    }
    // A no-item name passes the base load even without a bank, hence the null check. A body
    // without its material entry is refused as a whole, and the model just loaded is dropped.
    material = bank ? bank->FindMaterial(MaterialKey(resource)) : nullptr;
    if (!material) {
        Unload();
        return false;
    }
    return true;
}

// Finishes within the call: the state ends as loaded, or as none when the entry is null, the
// bodies bank is absent or the load fails.
void CAvatarCommonPart::SetItem(const AvatarBodyEntry* entry) {
    Release();
    pending = entry;
    state = kAvatarPartLoading;
    LoadPending();
}

void CAvatarCommonPart::LoadPending() {
    Unload();
    AvatarBnk* bodies = banks ? banks->GetBodies() : nullptr;
    if (pending && bodies && Load(pending->name, bodies)) {
        item = pending;
        // The name is kept by pointer, so the entry has to outlive its use by the part.
        resourceName = pending->name;
        pending = nullptr;
        state = kAvatarPartLoaded;
        return;
    }
    item = pending = nullptr;
    material = nullptr;
    state = kAvatarPartNone;
}

void CAvatarCommonPart::Update() {
    // Falls on into the next test, so a requested part moves to loading and loads in the same
    // call.
    if (state == kAvatarPartRequested) {
        state = kAvatarPartLoading;
    }
    if (state == kAvatarPartLoading) {
        LoadPending();
    }
}

void CAvatarCommonPart::Release() {
    // Each case undoes its own stage and falls through to the earlier ones: an installed part is
    // uninstalled, unloaded and loses its pending entry, while a loading part loses just the
    // pending entry.
    switch (state) {
    case kAvatarPartInstalled:
        Uninstall();
        item = nullptr;
        [[fallthrough]];
    case kAvatarPartLoaded:
        Unload();
        material = nullptr;
        [[fallthrough]];
    case kAvatarPartLoading:
        pending = nullptr;
        [[fallthrough]];
    default:
        state = kAvatarPartNone;
        break;
    }
}

bool CAvatarBodyPart::Load(const char* resource, AvatarBnk* bank) {
    if (!CAvatarCommonPart::Load(resource, bank)) {
        return false;
    }
    // Set after the base load, whose virtual Unload would have cleared it. The pointer is kept
    // rather than copied into the part's buffer, and the load succeeds whatever the lookup
    // returns.
    skeleton = bank->FindXsb(resource, &skeletonSize);
    return true;
}

void CAvatarBodyPart::Unload() {
    skeleton = nullptr;
    skeletonSize = 0;
    CAvatarCommonPart::Unload();
}

bool AvatarImpostorTexture::Create(const char* name) {
    Destroy();
    const uint32_t size = qvRenderTextureGetSize(kAvatarImpostorWidth, kAvatarImpostorHeight, 1, 1,
                                                 kRenderFormatA8R8G8B8, kBitmapRenderTarget);
    image = size ? static_cast<uint8_t*>(qvMemAllocAligned(size, 16)) : nullptr;
    uint8_t* root = image ? qvRenderTextureBuildHeader(image, size, kAvatarImpostorWidth, kAvatarImpostorHeight, 1, 1,
                                                       kRenderFormatA8R8G8B8, kBitmapRenderTarget, name)
                          : nullptr;
    // A null root stands for any earlier failure: a size of 0, a failed allocation or a header
    // that could not be built.
    if (!root || !qvRenderResource::Load2DB(texture, root, size) || !texture.bitmap) {
        Destroy();
        return false;
    }
    qvRenderBitmap::Upload(texture.bitmap, true);  // the device texture the target draws into
    target = qvRenderTarget::CreateFromTexture(&texture, 0);
    if (!target) {
        Destroy();
        return false;
    }
    return true;
}

// The order follows who depends on whom: the target draws into the texture, and the texture was
// loaded from the image memory, so that memory is freed last.
void AvatarImpostorTexture::Destroy() {
    if (target) {
        qvRenderTarget::Delete(target);
        target = nullptr;
    }
    texture.Unload();
    qvMemFree(image);
    image = nullptr;
}

bool CAvatarLodPart::CreateImpostors(int32_t slot) {
    // A two-digit slot gives 14 characters and the terminator, 15 of the 16 bytes: slot 4 becomes
    // AVATAR_FRONT04.
    snprintf(targetName, sizeof targetName, "AVATAR_FRONT%02d", slot);
    // Both pictures exist or neither does: when the back one fails, the front one is destroyed as
    // well.
    if (!front.Create("AVT_FRT") || !back.Create("AVT_BCK")) {
        QV_LOG_WARN(g_gameLibrary, "CAvatarLodPart: no impostor textures for %s", targetName);
        DestroyImpostors();
        return false;
    }
    return true;
}

void CAvatarLodPart::DestroyImpostors() {
    front.Destroy();
    back.Destroy();
}

// A request sets the counter to 2: the first two calls turn the scenes on and the third turns them
// off. Further requests set it back to 2 instead of adding up, so several part changes in one
// frame cost no extra draws.
void CAvatarLodPart::DrawImpostor() {
    if (refresh > 0) {
        impostorScenesOn = 1;
        --refresh;
    } else {
        impostorScenesOn = 0;
    }
}

CAvatarClothingPart::~CAvatarClothingPart() {
    // The slots' own geometry was loaded at addresses inside the copy buffer, so the references
    // are released before the buffer is freed.
    ReleaseReferences();
    qvMemFree(geometryCopy);
    qvMemFree(textureCopy);
}

void CAvatarClothingPart::InitWithCopyBuffers(AvatarBankSet* bankSet, CAvatarLodPart* target, uint32_t geometryBytes,
                                              uint32_t textureBytes) {
    Init(bankSet, target);
    // A buffer from an earlier call is kept at its old size. When the allocation fails the
    // capacity stays 0, and ReferenceGeometry then refuses to copy from plain banks.
    if (geometryBytes && !geometryCopy) {
        geometryCopy = static_cast<uint8_t*>(qvMemAllocAligned(geometryBytes, kAvatarBnkLoadBufferAlignment));
        geometryCopyCapacity = geometryCopy ? geometryBytes : 0;
    }
    if (textureBytes && !textureCopy) {
        textureCopy = static_cast<uint8_t*>(qvMemAllocAligned(textureBytes, kAvatarBnkLoadBufferAlignment));
        textureCopyCapacity = textureCopy ? textureBytes : 0;
    }
}

void CAvatarClothingPart::Term() {
    Release();
    // A bank still loading for the part is given back all the same: the part goes.
    if (request.bank) {
        request.bank->RemoveUser();
    }
    request = AvatarBankRequest{};
    CAvatarPart::Term();
    ReleaseReferences();
    qvMemFree(geometryCopy);
    qvMemFree(textureCopy);
    geometryCopy = textureCopy = nullptr;
    geometryCopyCapacity = textureCopyCapacity = 0;
}

void CAvatarClothingPart::SetItem(const AvatarClothingItem* newItem, uint8_t newColour, bool asJob, bool async) {
    // With no state the same item still goes through, so a part that was released can be given it
    // again.
    if (newItem == item && newColour == colour && state != kAvatarPartNone) {
        return;
    }
    request.Request(newItem, asJob, async);
    colour = newColour;
    // A loaded or installed part keeps its state, so its look stays while the new bank is on its
    // way. A part still loading goes back to requested, to start over with the new item.
    if (state == kAvatarPartNone || state == kAvatarPartLoading) {
        state = kAvatarPartRequested;
    }
    if (!asJob) {
        Update();
    }
}

// The tests are ordered so that one call can go a long way: an installed part whose request is
// ready is uninstalled, becomes requested, takes the request and loads, all before returning.
// Loaded is as far as it gets here; installing is left to the model's gate.
void CAvatarClothingPart::Update() {
    if (!banks) {
        return;
    }
    if (!request.Update(*banks)) {
        Release();
        return;
    }
    if (state == kAvatarPartInstalled && request.state == kAvatarRequestReady) {
        Uninstall();
        Unload();
        state = kAvatarPartRequested;
    }
    if (state == kAvatarPartRequested && request.state == kAvatarRequestReady) {
        // Marking the request as taken keeps it from being picked up again as ready while its load
        // runs.
        request.state = kAvatarRequestTaken;
        state = kAvatarPartLoading;
    }
    if (state == kAvatarPartLoading) {
        LoadStep();
    }
    // A newer item became ready before the loaded one was installed. The loaded one is dropped,
    // and the new one loads on the next call, because the test for requested parts has already
    // passed.
    if (state == kAvatarPartLoaded && request.state == kAvatarRequestReady) {
        Unload();
        state = kAvatarPartRequested;
    }
}

void CAvatarClothingPart::LoadStep() {
    // Can be null when an empty item was asked for; the part then ends with no state.
    const AvatarClothingItem* wanted = request.pendingItem ? request.pendingItem : request.currentItem;
    if (!wanted) {
        request.Reset();
        state = kAvatarPartNone;
        return;
    }
    if (IsNoItemName(wanted->GetBankName())) {
        item = wanted;
        resourceName = wanted->GetResourceName();
        request.Reset();
        // A no-item name counts as loaded without any model, so the part can still go through
        // installation and shows nothing.
        state = kAvatarPartLoaded;
        return;
    }
    AvatarBnk* bank = request.bank;
    // Common items are read from the shared clothes bank instead of the bank of the request.
    if (wanted->IsCommon()) {
        bank = banks->GetClothes();
    }
    item = wanted;  // the load reads its geometry key
    const bool loaded = Load(wanted->GetResourceName(), bank);
    // The request is reset after the load and not before, because Load reads from the bank that
    // the request holds.
    request.Reset();
    if (loaded) {
        resourceName = wanted->GetResourceName();
        state = kAvatarPartLoaded;
    } else {
        item = nullptr;
        state = kAvatarPartNone;
    }
}

bool CAvatarClothingPart::Load(const char* resource, AvatarBnk* bank) {
    ReleaseReferences();
    variantCount = 0;
    appliedVariant = -1;
    if (!CAvatarPart::Load(resource, bank)) {
        return false;
    }
    if (IsNoItemName(resource)) {
        return true;
    }
    const qvRenderMaterialBank* material = bank->FindMaterial(MaterialKey(resource));
    if (material) {
        const int32_t count = material->GetEntryCount();
        variantCount = static_cast<uint8_t>(count > 255 ? 255 : count);
    }
    // A colour past the last entry falls back to the model's own material: with 4 variants, colour
    // 2 gives 2 and colour 5 gives -1. Without a material bank the count is 0, so the result is -1
    // for every colour.
    appliedVariant = colour < variantCount ? colour : -1;
    if (strcmp(resource, kNoMesh) != 0 && item) {
        uint8_t key[kStringFoldKeySize];
        item->GetGeometryKey(key);
        const uint64_t geometryKey = qvSysReadLE64(key);
        // The item's own bank is tried first, then the shared clothes bank. If neither has the
        // geometry, the model is unloaded too, so the part is not left half loaded.
        if (!ReferenceGeometry(geometryKey, bank) && !ReferenceGeometry(geometryKey, banks->GetClothes())) {
            QV_LOG_WARN(g_gameLibrary, "CAvatarClothingPart::Load: no geometry for %s", resource);
            Unload();
            return false;
        }
    }
    return true;
}

// Takes one reference to a geometry bank, sharing a slot when the key is already held. A failure
// leaves the slot free, since its use count is set last.
bool CAvatarClothingPart::ReferenceGeometry(uint64_t key, AvatarBnk* bank) {
    if (!bank || geometryReferenceCount >= kAvatarPartReferences) {
        return false;
    }
    // Held keys are searched before free slots, so one key does not take up two slots.
    for (int32_t i = 0; i < kAvatarPartSlots; ++i) {
        if (geometrySlots[i].uses > 0 && geometrySlots[i].key == key) {
            ++geometrySlots[i].uses;
            geometryReferences[geometryReferenceCount++] = i;
            return true;
        }
    }
    for (int32_t i = 0; i < kAvatarPartSlots; ++i) {
        GeometrySlot& slot = geometrySlots[i];
        if (slot.uses > 0) {
            continue;
        }
        if (AvatarTexturedBnk* textured = bank->AsTexturedBank()) {
            // Geometry of a textured bank is used where it is installed: the slot keeps a pointer
            // and takes nothing from the copy buffer.
            slot.shared = textured->FindGeometryBankWithObject(key);
            if (!slot.shared) {
                return false;
            }
        } else {
            uint32_t size = 0;
            const uint8_t* data = bank->FindGeometryByKey(key, &size);
            // Rounds down to 16 and adds 16, which leaves 1 to 16 spare bytes and keeps the next
            // copy aligned: 100 bytes take 112, and so do 96.
            const uint32_t copy = (size & ~15u) + 16u;
            // The sum is made in 64 bits so that a large size cannot wrap around and pass the
            // capacity test.
            if (!data || !geometryCopy || uint64_t{geometryCopyUsed} + copy > geometryCopyCapacity) {
                return false;
            }
            uint8_t* at = geometryCopy + geometryCopyUsed;
            memcpy(at, data, size);
            if (!qvRenderResource::LoadGeometry(slot.own, at, copy)) {
                return false;
            }
            // Advanced after a successful load, so the space of a failed one is used again.
            geometryCopyUsed += copy;
        }
        slot.key = key;
        slot.uses = 1;
        geometryReferences[geometryReferenceCount++] = i;
        return true;
    }
    return false;
}

void CAvatarClothingPart::ReleaseReferences() {
    for (int32_t r = 0; r < geometryReferenceCount; ++r) {
        GeometrySlot& slot = geometrySlots[geometryReferences[r]];
        // The last use empties the slot. A key referenced twice appears twice in the list, so its
        // count goes from 2 to 1 to 0. Geometry loaded by the part is unloaded, while a shared
        // bank is just forgotten, as it belongs to the bank that installed it.
        if (slot.uses > 0 && --slot.uses == 0) {
            if (slot.own.Installed()) {
                qvRenderResource::UnloadAndMark(slot.own);
            }
            slot.shared = nullptr;
            slot.key = 0;
        }
    }
    geometryReferenceCount = 0;
    // The copy buffer can start again from 0, because every reference is gone and no slot still
    // uses geometry in it.
    geometryCopyUsed = 0;
}

void CAvatarClothingPart::Unload() {
    ReleaseReferences();
    variantCount = 0;
    appliedVariant = -1;
    CAvatarPart::Unload();
}

void CAvatarClothingPart::Release() {
    // Falls through from the current state down to none, so the request is reset from any state
    // but none. The item is cleared after Uninstall and Unload have run.
    switch (state) {
    case kAvatarPartInstalled:
        Uninstall();
        [[fallthrough]];
    case kAvatarPartLoaded:
        Unload();
        item = nullptr;
        [[fallthrough]];
    case kAvatarPartLoading:
    case kAvatarPartRequested:
        request.Reset();
        [[fallthrough]];
    default:
        state = kAvatarPartNone;
        break;
    }
}
