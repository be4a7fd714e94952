/*
 * Collects particle system records and writes them out as one image in memory. The Add methods
 * append a record with usable defaults, note its index in the list of its group and return that
 * index, so a test can adjust the record before Build. Build places each block in the buffer and
 * stores its offset in whatever refers to it, which is why lists come before records and the
 * system header is written last. A group has to be added before anything that belongs to it.
 */
#pragma once
// Builds .PRT images for the tests: the records as the test sets them, laid out with their lists, curve
// samples and material chunk the way a file stores them.

#include <array>
#include <cstring>
#include <vector>

#include "qvParticles/qvPrtFormat.h"

struct PrtImageBuilder {
    // The size of the whole pool. AddGroup does not raise it, so a test with larger groups has to
    // set it.
    int32_t particleCount = 16;
    std::vector<qvPrtGroup> groups;
    std::vector<qvPrtEmitter> emitters;
    std::vector<qvPrtAffector> affectors;
    std::vector<qvPrtAttachment> attachments;
    std::vector<qvPrtRenderer> renderers;
    // Per group: the indices of its lists. Per attachment: its list.
    std::vector<std::vector<int32_t>> groupEmitters, groupAffectors, groupAttachments, groupRenderers;
    // Runs parallel to the attachments, as the four lists above do to the groups. Build looks them
    // up by the record's index, so a record pushed directly, without its list, would lead to a
    // read past the end.
    std::vector<std::vector<int32_t>> attachmentLists;
    // Curve sample blocks: an affector's curve names one by its index in `samples`.
    std::vector<std::array<float, kPrtCurveSamples>> samples;
    std::vector<uint64_t> materialKeys;
    float defaultStep = 1.0f / 30.0f;

    static qvPrtMatrix Identity() {
        qvPrtMatrix m{};
        for (int i = 0; i < 4; ++i) {
            m.m[i][i] = 1.0f;
        }
        return m;
    }
    // A group of `capacity` slots that integrates, with no gravity.
    int32_t AddGroup(int32_t capacity) {
        qvPrtGroup g{};
        g.capacity = capacity;
        g.freeCredit = capacity;
        // Every group starts at particle 0. A test with several groups has to move the later ones
        // if their slots must not overlap.
        g.firstParticle = 0;
        g.integrate = 1;
        g.timeFactor = 1.0f;
        // Negative while no particle has been measured; drawing skips such a group.
        g.radius = -1.0f;
        g.seed = 1;
        groups.push_back(g);
        groupEmitters.emplace_back();
        groupAffectors.emplace_back();
        groupAttachments.emplace_back();
        groupRenderers.emplace_back();
        return static_cast<int32_t>(groups.size()) - 1;
    }
    // A point emitter at the origin: one particle a frame (rate 0), lifetime 1 s, size 1, speed 0.
    int32_t AddEmitter(int32_t group) {
        qvPrtEmitter e{};
        e.shape = 8;
        e.scale[0] = e.scale[1] = e.scale[2] = e.scale[3] = 1.0f;
        e.placement = Identity();
        e.perEmission = 1.0f;
        e.countFactor = 1.0f;
        e.lifetimeDistribution = 1;
        e.lifetime[0] = 1.0f;
        e.speedDistribution = 1;
        e.base.size = 1.0f;
        memset(e.base.colour, 255, 4);
        emitters.push_back(e);
        const int32_t index = static_cast<int32_t>(emitters.size()) - 1;
        // The group index is not checked, so it must be one that AddGroup returned.
        groupEmitters[static_cast<size_t>(group)].push_back(index);
        return index;
    }
    int32_t AddAffector(int32_t group) {
        qvPrtAffector a{};
        a.scale[0] = a.scale[1] = a.scale[2] = a.scale[3] = 1.0f;
        // Build stores both matrices as they are. A test that moves the affector has to set the
        // matching inverse itself.
        a.placement = a.inverse = Identity();
        a.rawPositions = 1;
        affectors.push_back(a);
        const int32_t index = static_cast<int32_t>(affectors.size()) - 1;
        groupAffectors[static_cast<size_t>(group)].push_back(index);
        return index;
    }
    // A camera-facing sprite renderer of material entry 0.
    int32_t AddRenderer(int32_t group) {
        qvPrtRenderer r{};
        r.type = 1;
        r.widthFactor = 1.0f;
        memset(r.corners, 0xFF, 4);
        renderers.push_back(r);
        const int32_t index = static_cast<int32_t>(renderers.size()) - 1;
        groupRenderers[static_cast<size_t>(group)].push_back(index);
        // Gives the first renderer a material entry to refer to. Keys that the test added
        // beforehand are left alone.
        if (materialKeys.empty()) {
            materialKeys.push_back(0x1234);
        }
        return index;
    }
    int32_t AddAttachment(int32_t group, uint8_t kind, std::vector<int32_t> list) {
        qvPrtAttachment a{};
        a.kind = kind;
        attachments.push_back(a);
        // The list is moved in unchecked, and Build writes its indices just as given.
        attachmentLists.push_back(std::move(list));
        const int32_t index = static_cast<int32_t>(attachments.size()) - 1;
        groupAttachments[static_cast<size_t>(group)].push_back(index);
        return index;
    }

    std::vector<uint8_t> Build() const {
        // The first 0x100 bytes are kept free for the headers, which are copied in at the end when
        // the offsets are known. It also means that no placed block can have offset 0.
        std::vector<uint8_t> out(0x100, 0);
        // Pads to a multiple of 16, appends the block and returns where it starts: a buffer of
        // 0x104 bytes grows to 0x110 first. An empty block returns 0, which stands for no data.
        // Offsets are used instead of pointers because growing the vector can move it.
        auto place = [&out](const void* data, size_t bytes) {
            while (out.size() % 16) {
                out.push_back(0);
            }
            const uint32_t at = static_cast<uint32_t>(out.size());
            out.resize(out.size() + bytes);
            if (bytes) {
                memcpy(out.data() + at, data, bytes);
            }
            return bytes ? at : 0u;
        };
        auto placeList = [&](const std::vector<int32_t>& list) { return place(list.data(), list.size() * 4); };
        qvPrtHeader h{};
        h.defaultStep = defaultStep;
        h.particleCount = particleCount;
        // One zero block serves as the source for all three particle arrays, so none of their
        // record types may be larger than 64 bytes, or the copy would read past its end.
        const std::vector<uint8_t> zeros(static_cast<size_t>(particleCount) * 64, 0);
        h.particles = place(zeros.data(), static_cast<size_t>(particleCount) * sizeof(qvPrtParticle));
        h.motions = place(zeros.data(), static_cast<size_t>(particleCount) * sizeof(qvPrtMotion));
        h.positions = place(zeros.data(), static_cast<size_t>(particleCount) * sizeof(qvPrtPosition));
        std::vector<uint32_t> sampleOffsets;
        for (const auto& block : samples) {
            sampleOffsets.push_back(place(block.data(), sizeof(block)));
        }
        // Works on copies, since the counts and offsets belong to one image. The builder stays as
        // the test set it and can build again.
        std::vector<qvPrtGroup> g = groups;
        for (size_t i = 0; i < g.size(); ++i) {
            g[i].emitterCount = g[i].emitterInstallCount = static_cast<int32_t>(groupEmitters[i].size());
            g[i].emitterList = placeList(groupEmitters[i]);
            g[i].affectorCount = static_cast<int32_t>(groupAffectors[i].size());
            g[i].affectorList = placeList(groupAffectors[i]);
            g[i].attachmentCount = static_cast<int32_t>(groupAttachments[i].size());
            g[i].attachmentList = placeList(groupAttachments[i]);
            g[i].rendererCount = g[i].rendererInstallCount = static_cast<int32_t>(groupRenderers[i].size());
            g[i].rendererList = placeList(groupRenderers[i]);
        }
        std::vector<qvPrtAttachment> at = attachments;
        for (size_t i = 0; i < at.size(); ++i) {
            at[i].listCount = static_cast<int32_t>(attachmentLists[i].size());
            at[i].list = placeList(attachmentLists[i]);
        }
        std::vector<qvPrtAffector> af = affectors;
        for (auto& a : af) {
            // Also stops at kPrtMaxCurves, so a count set too high by a test cannot run past the
            // curve array.
            for (int32_t k = 0; k < a.curveCount && k < kPrtMaxCurves; ++k) {
                // Up to here the field holds an index into the sample blocks and from here on a
                // file offset. An index without a block becomes 0.
                a.curves[k].samples = a.curves[k].samples < sampleOffsets.size() ? sampleOffsets[a.curves[k].samples] : 0;
            }
        }
        // The records can go in now that their list offsets are filled in. An empty vector leaves
        // offset 0 and count 0.
        h.groups = place(g.data(), g.size() * sizeof(qvPrtGroup));
        h.groupCount = h.groupInstallCount = static_cast<int32_t>(g.size());
        h.emitters = place(emitters.data(), emitters.size() * sizeof(qvPrtEmitter));
        h.emitterCount = h.emitterInstallCount = static_cast<int32_t>(emitters.size());
        h.affectors = place(af.data(), af.size() * sizeof(qvPrtAffector));
        h.affectorCount = h.affectorInstallCount = static_cast<int32_t>(af.size());
        h.attachments = place(at.data(), at.size() * sizeof(qvPrtAttachment));
        h.attachmentCount = static_cast<int32_t>(at.size());
        h.renderers = place(renderers.data(), renderers.size() * sizeof(qvPrtRenderer));
        h.rendererCount = h.rendererInstallCount = static_cast<int32_t>(renderers.size());
        const uint8_t aux[16] = {};
        h.auxiliary = place(aux, sizeof(aux));
        std::vector<qvPrtMaterialEntry> entries(materialKeys.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {};
            entries[i].key = materialKeys[i];
        }
        const qvPrtChunkHeader mat{{'M', 'A', 'T', '.'}, kPrtMaterialVersion, 0, 0, 0};
        // The offset of the chunk header is kept for the main header below. The entries that
        // follow start at the next multiple of 16.
        const uint32_t chunk = place(&mat, sizeof(mat));
        place(entries.data(), entries.size() * sizeof(qvPrtMaterialEntry));
        memcpy(out.data() + 0x0C, ".PRT", 4);
        // The distance is counted from this header's own place at 0x10, so a material chunk at
        // 0x900 is stored as 0x8F0.
        const qvPrtChunkHeader prt{{'.', 'P', 'R', 'T'}, kPrtVersion, 0, static_cast<int32_t>(chunk - 0x10), 0};
        memcpy(out.data() + 0x10, &prt, sizeof(prt));
        // Copied over the reserved zeros. The system header has to end before 0x100, or it would
        // overwrite the first particle records.
        memcpy(out.data() + kPrtSystemOffset, &h, sizeof(h));
        return out;
    }
};
