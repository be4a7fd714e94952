/*
 * Reads a gauge bank into one fixed buffer and turns its entries into registered textures, a 2-D
 * model and script calls on a target object. StartLoad queues the read and OnLoaded passes the
 * result to Install, while InstallImage reaches Install from memory. Install counts the textures,
 * sizes the arrays, handles each entry in bank order and then ties the textures to the model's
 * materials. The state gates the calls: a load starts only from none, and Release and FindTexture
 * act only when loaded. ReleaseInstalled undoes a full or a partial install.
 */
#include "hud/HudGaugesBank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvScript/qvScript.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kBufferAlignment = 16;
constexpr int32_t kNameSize = 64;

// The bank's script table: "STYLE" and "ADDHUD" handed to the target; lines with other argument
// counts are ignored.
class GaugesScript : public qvScriptCommandTable {
public:
    // The commands are added only when Init returns 0; RunScript checks the entries before it uses
    // the table.
    explicit GaugesScript(HudGaugesScriptTarget* owner) : target(owner) {
        library = &g_gameLibrary;
        declaredCount = 2;
        if (Init() == 0) {
            AddCommand("STYLE", qvScriptMethod<GaugesScript, &GaugesScript::Style>, 1, this);
            AddCommand("ADDHUD", qvScriptMethod<GaugesScript, &GaugesScript::AddHud>, kHudGaugesScriptArgsLong, this);
        }
    }
    void Style(qvScriptArgs& args) {
        if (args.Count() == 1 && target) {
            target->OnGaugeStyle(args[1].text);
        }
    }
    void AddHud(qvScriptArgs& args) {
        const int count = args.Count();
        if ((count != kHudGaugesScriptArgsShort && count != kHudGaugesScriptArgsLong) || !target) {
            return;
        }
        // The two last values start at -1 to mean no knee. Arguments count from 1 and the name is
        // the first, so argument 2 lands in values[0]: a count of 5 fills values[0] to values[3],
        // a count of 7 fills all six.
        float values[6] = {0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f};
        for (int i = 2; i <= count; ++i) {
            values[i - 2] = args[i].floatValue;
        }
        target->OnAddHud(args[1].text, values);
    }

private:
    HudGaugesScriptTarget* target;
};

// The entry's name without ".2DB", hashed as the lookups hash a dial's name; a longer stem is cut to a
// name's size, as a dial's name is.
uint64_t TextureKey(const char* entryName) {
    // A null name hashes as an empty one. The cut is at the last dot, so "EXT_RPM.2DB" gives the 7
    // characters "EXT_RPM", and at most 63 characters are kept to leave room for the terminator.
    const char* name = entryName ? entryName : "";
    const char* dot = strrchr(name, '.');
    const size_t length = std::min(dot ? static_cast<size_t>(dot - name) : strlen(name), size_t{kNameSize - 1});
    char stem[kNameSize];
    memcpy(stem, name, length);
    stem[length] = '\0';
    return qvRenderHashName(stem);
}

}  // namespace

// Memory from the aligned form of new[] must go back through the aligned delete with the same
// alignment, which the default deleter would not do.
void HudGaugesBank::Aligned::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kBufferAlignment}); }

HudGaugesBank::HudGaugesBank()
    : buffer(static_cast<uint8_t*>(::operator new[](kHudGaugesBufferSize, std::align_val_t{kBufferAlignment}))) {}

HudGaugesBank::~HudGaugesBank() {
    // A pending read still targets the buffer and carries this object's address, so it is
    // abandoned before either goes away.
    if (state == kHudBankLoading) {
        GetFileService().AbandonRequests(reinterpret_cast<uintptr_t>(this));
    }
    ReleaseInstalled();
    // Unloaded here because the buffer is a member of this class and is destroyed before the base
    // class's destructor runs.
    GSBankFile::Unload();
}

void HudGaugesBank::MakePath(const char* bankName, float screenWidth, char (&path)[kHudGaugesPathSize]) {
    // A width of exactly 640 still takes "LowRes"; the fallback below stays in the same resolution
    // folder.
    const char* res = screenWidth <= static_cast<float>(kHudGaugesLowResWidth) ? "LowRes" : "HiRes";
    GSFile& files = GetFileService();
    const char* root = files.GetDataRoot();
    const int n = snprintf(path, sizeof path, "%sFrontEnd/%s/Gauges/%s.bnk", root, res,
                           bankName && bankName[0] ? bankName : kHudGaugesDefaultBank);
    // A path cut short by the buffer counts as a missing file, so a truncated name is never
    // opened.
    if (n < 0 || n >= static_cast<int>(sizeof path) || !files.FileExists(path)) {
        snprintf(path, sizeof path, "%sFrontEnd/%s/Gauges/%s.bnk", root, res, kHudGaugesDefaultBank);
    }
}

bool HudGaugesBank::StartLoad(const char* bankName, float screenWidth, HudGaugesScriptTarget* target,
                              void (*done)(void*), void* context) {
    if (state != kHudBankNone) {
        return false;
    }
    char path[kHudGaugesPathSize];
    MakePath(bankName, screenWidth, path);
    GSBankFile::Unload();
    // The target and the callback are stored before the request is queued, because the completion
    // reads them from the object.
    scriptTarget = target;
    onDone = done;
    doneContext = context;
    // The base class's data pointer is aimed at this object's buffer, which the unique_ptr frees,
    // and the buffer's size is passed below as the read's capacity.
    data = buffer.get();
    notOwned = 1;
    if (!GetFileService().LoadFileAsync(nullptr, path, &data, &size, &HudGaugesBank::OnLoaded,
                                        reinterpret_cast<uintptr_t>(this), kHudGaugesBufferSize, "Gauges")) {
        QV_LOG_ERR(g_gameLibrary, "HudGaugesBank: \"%s\" cannot be read", path);
        data = nullptr;
        return false;
    }
    state = kHudBankLoading;
    return true;
}

void HudGaugesBank::OnLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // The user data is taken out before the request is released, since the request must not be
    // used afterwards.
    auto* self = reinterpret_cast<HudGaugesBank*>(files.GetRequestUserData(request));
    files.ReleaseRequest(request);
    if (!self) {
        return;
    }
    const bool read = status && status->words[0] == kFileStatusCompleted && flag == 1;
    // Install runs only after a complete read. When either fails the data is unloaded and the done
    // callback is not called.
    if (!read || !self->Install(self->scriptTarget)) {
        self->GSBankFile::Unload();
        return;
    }
    if (self->onDone) {
        self->onDone(self->doneContext);
    }
}

bool HudGaugesBank::Install(HudGaugesScriptTarget* target) {
    if (!IsOpen() && Open() != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "HudGaugesBank: the bank does not open");
        ReleaseInstalled();
        return false;
    }
    // The textures are counted first so that the arrays are allocated once: each texture is handed
    // out by reference when it is attached, so it must not move later.
    qvBankEntry e;
    int32_t count = 0;
    for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
        count += e.kind == kHudGaugesEntryKind && e.type == kHudGaugesTextureType;
    }
    textures.reset(new qvRenderTexture[static_cast<size_t>(count)]);
    handles.reset(new uint32_t[static_cast<size_t>(count)]());
    keys.reset(new uint64_t[static_cast<size_t>(count)]());
    textureCount = 0;
    for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
        bool good = true;
        if (e.kind == kHudGaugesEntryKind && e.type == kHudGaugesModelType) {
            good = InstallModel(e);
        } else if (e.kind == kHudGaugesEntryKind && e.type == kHudGaugesTextureType) {
            good = textureCount < count && InstallTexture(e);
        } else if (e.kind == kHudGaugesScriptKind && e.type == kHudGaugesScriptType) {
            // The script runs at its place in the entry order and before the state becomes loaded,
            // so on a first install FindTexture still answers 0 inside the target's callbacks.
            RunScript(e, target);
        }
        if (!good) {
            QV_LOG_ERR(g_gameLibrary, "HudGaugesBank: entry %d \"%s\" cannot be read", e.GetIndex(), e.GetName());
            // Releases what earlier entries installed, so a bank is installed whole or not at all.
            ReleaseInstalled();
            return false;
        }
    }
    // The model names each texture by the hash of its entry name: its materials draw them in 2-D.
    if (model) {
        // This waits for a pass of its own because the model may come before or after its textures
        // in the bank. Two hashes are in play: the key without the extension finds the handle, the
        // full entry name finds the material in the model.
        for (bank.GetFirstEntry(e); e.GetIndex() != -1; bank.GetNextEntry(e)) {
            if (e.kind != kHudGaugesEntryKind || e.type != kHudGaugesTextureType) {
                continue;
            }
            for (int32_t t = 0; t < textureCount; ++t) {
                if (keys[t] == TextureKey(e.GetName())) {
                    FlashSetTextureMaterial(handles[t], qvRenderModel::Find(*model, qvRenderHashName(e.GetName())).body);
                    if (uint8_t* entry = model->FindEntryByName(e.GetName())) {
                        FlashMarkResourceEntry(entry);
                    }
                }
            }
        }
    }
    state = kHudBankLoaded;
    return true;
}

bool HudGaugesBank::InstallImage(const uint8_t* image, uint32_t bytes, HudGaugesScriptTarget* target) {
    // Both refusals come before the unload and the copy, so a refused image leaves the buffer and
    // the state as they were.
    if (state != kHudBankNone || !image) {
        return false;
    }
    if (bytes > kHudGaugesBufferSize) {
        QV_LOG_ERR(g_gameLibrary, "HudGaugesBank: a bank of %u bytes does not fit the %u-byte buffer",
                   static_cast<unsigned>(bytes), static_cast<unsigned>(kHudGaugesBufferSize));
        return false;
    }
    GSBankFile::Unload();
    memcpy(buffer.get(), image, bytes);
    data = buffer.get();
    size = bytes;
    notOwned = 1;
    state = kHudBankLoading;  // as a read that has just completed
    // Each failing path of Install ends in ReleaseInstalled, which sets the state back to none, so
    // only the data is left to unload.
    if (!Install(target)) {
        GSBankFile::Unload();
        return false;
    }
    return true;
}

bool HudGaugesBank::InstallModel(const qvBankEntry& e) {
    if (model) {
        return true;  // one model a bank; a second is not read
    }
    model = std::make_unique<qvRenderMaterialBank>();
    if (!qvRenderResource::Load2DM(*model, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
        // Dropped before it was added to the resource list, so ReleaseInstalled will not try to
        // detach it.
        model.reset();
        return false;
    }
    // The list gets a plain pointer while this object keeps ownership; the model must be detached
    // before it is destroyed.
    FlashResourceList().AddModel(model.get());
    return true;
}

bool HudGaugesBank::InstallTexture(const qvBankEntry& e) {
    const int32_t t = textureCount;
    if (!FlashAttachTexture(textures[t], e, handles[t])) {
        return false;
    }
    keys[t] = TextureKey(e.GetName());
    // The count goes up only after the attach succeeds, so a release never detaches a slot that
    // was not attached.
    ++textureCount;
    return true;
}

void HudGaugesBank::RunScript(const qvBankEntry& e, HudGaugesScriptTarget* target) {
    // The command table lives for this one run. If it has no entries the script is skipped and the
    // bank still installs.
    GaugesScript script(target);
    if (script.entries) {
        qvScriptRun(&script, reinterpret_cast<const char*>(e.GetData()), e.GetSize(), nullptr);
    }
}

void HudGaugesBank::ReleaseInstalled() {
    // Textures and model are detached while their objects still exist, then freed. With nothing
    // installed the loop and the model branch do nothing, so a repeated call is harmless.
    for (int32_t i = 0; i < textureCount; ++i) {
        FlashDetachTexture(textures[i], handles[i]);
    }
    textures.reset();
    handles.reset();
    keys.reset();
    textureCount = 0;
    if (model) {
        FlashDetachResource(*model);
        model.reset();
    }
    state = kHudBankNone;
}

void HudGaugesBank::Release() {
    // A read in progress is left alone here; the destructor is what abandons it.
    if (state != kHudBankLoaded) {
        return;
    }
    ReleaseInstalled();
    GSBankFile::Unload();
}

uint32_t HudGaugesBank::FindTexture(const char* name) const {
    if (state != kHudBankLoaded || !name) {
        return 0;
    }
    // The name is hashed as given, so it must come without the extension, as the keys do. If two
    // textures share a key, the first in bank order is returned.
    const uint64_t key = qvRenderHashName(name);
    for (int32_t t = 0; t < textureCount; ++t) {
        if (keys[t] == key) {
            return handles[t];
        }
    }
    return 0;
}
