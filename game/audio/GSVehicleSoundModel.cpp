/*
 * Turns a vehicle's input block into the volume, pitch, position and playback of audio emitters,
 * using settings and curves read from XMB documents in sound banks. The common configuration is
 * shared by the models and has to be loaded first, because Configure resolves wave indexes against
 * its sample table. A model is then reset, bound to its instance and inputs, and configured from
 * the car's bank; a later Reset would wipe that configuration. Update turns events into
 * per-instance commands, lets the channels compute their levels and carry the commands out, and
 * finally adjusts the cockpit reverb. The command array is the link between these steps: triggers
 * and Resume write it, and Apply acts on it.
 */
#include "audio/GSVehicleSoundModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/VehicleSoundInstance.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr char kCommonConfigName[] = "CommonVSTConfig.xmb";
constexpr char kCarConfigName[] = "CarVSTConfig.xmb";
// Marks a place in the car's sample list that has no sample. The place still counts, so the wave
// indexes after it keep their meaning.
constexpr char kNoSampleFile[] = "No sample file";

// Shared by the models. Channels that use a common sample copy its pointer and size out of here,
// so resetting this object does not clear the copies they hold.
VehicleSoundCommonConfig g_common;

// A member's text, or null when it is missing or not a text.
const char* Text(const qvXMBNode& node) {
    return node.GetValueCode() == XMB_STRING && !node.IsArray() ? static_cast<const char*>(node.GetData()) : nullptr;
}

// An array member's elements (0 for a missing member or one that is not an array).
int32_t Count(const qvXMBNode& array) { return array.IsArray() ? static_cast<int32_t>(array.GetCount()) : 0; }

float Float(const qvXMBNode& node, const char* name) { return node.GetFloat(name, 0.0f); }
int32_t Int(const qvXMBNode& node, const char* name) { return node.GetInt(name, 0); }

// The data of a bank entry by name; null when it is not there.
const uint8_t* FindEntry(const qvBank& bank, const char* name, uint32_t* size) {
    qvBankEntry record;
    // A null name is accepted, so the result of Text can be passed straight in. On failure the
    // size is not written, which is why callers start it at a defined value.
    if (!name || !bank.IsOpen() || bank.GetEntryByName(name, record) != QV_BANK_OK) {
        return nullptr;
    }
    *size = record.GetSize();
    return record.GetData();
}

// Opens the named XMB document of a bank in place; the empty node when it is not there.
qvXMBNode OpenDocument(const qvBank& bank, const char* name) {
    uint32_t size = 0;
    const uint8_t* data = FindEntry(bank, name, &size);
    if (!data) {
        return qvXMBNode::Empty();
    }
    return qvXMBNode::Open(const_cast<uint8_t*>(data), size);
}

qvAudioReverbChannel* ReverbChannel(qvAudioReverb* reverb, int32_t i) { return reverb->GetChannel(i); }

}  // namespace

// Starts from a reset, so nothing of an earlier configuration survives a failed load. The loaded
// flag is set last, once the sample table is filled.
bool GSVehicleSoundModel::LoadCommonConfig(uint8_t* image, uint32_t size) {
    ResetCommonConfig();
    QV_GUARD_RET(g_gameLibrary, image && g_common.bank.Open(image, size, true) == QV_BANK_OK, false,
                 "GSVehicleSoundModel::LoadCommonConfig: the common bank does not open");
    g_common.root = OpenDocument(g_common.bank, kCommonConfigName);
    QV_GUARD_RET(g_gameLibrary, g_common.root != qvXMBNode::Empty(), false,
                 "GSVehicleSoundModel::LoadCommonConfig: no \"%s\" in the common bank", kCommonConfigName);
    const qvXMBNode files = g_common.root.GetChild("SampleFiles");
    const int32_t count = Count(files);
    if (count > VehicleSoundCommonConfig::kSampleCapacity) {
        QV_LOG_ERR(g_gameLibrary, "GSVehicleSoundModel::LoadCommonConfig: %d common samples, %d kept", count,
                   VehicleSoundCommonConfig::kSampleCapacity);
    }
    // Samples beyond the capacity are dropped. A channel that names one of them is later refused
    // by ReadChannel, because sampleCount is the limit for its wave index.
    g_common.sampleCount = count < VehicleSoundCommonConfig::kSampleCapacity ? count
                                                                              : VehicleSoundCommonConfig::kSampleCapacity;
    for (int32_t j = 0; j < g_common.sampleCount; ++j) {
        // An entry that is not found stores null but keeps its place, so nWaveIndex still equals
        // the position in "SampleFiles". ReadChannel leaves a channel with such a sample disabled.
        g_common.samples[j] = FindEntry(g_common.bank, Text(files.GetElement(j)), &g_common.sampleSizes[j]);
    }
    g_common.loaded = true;
    return true;
}

void GSVehicleSoundModel::ResetCommonConfig() { g_common = VehicleSoundCommonConfig{}; }

const VehicleSoundCommonConfig& GSVehicleSoundModel::GetCommonConfig() { return g_common; }

// Overwrites the emitter pointers without releasing the emitters, so a model that has played needs
// Release first. The owner and the input block stay as Bind set them.
void GSVehicleSoundModel::Reset(qvAudioReverb* reverbModule) {
    for (VehicleSoundChannel& channel : channels) {
        channel = VehicleSoundChannel{};
    }
    carRoot = qvXMBNode::Empty();
    reapplyReverb = false;
    paused = false;
    reverb = reverbModule;
    reverbPreset = 0;
    openness = 0.0f;
    slotFaultLogged = false;
}

// Only the pointers are kept: the instance and the input block must outlive their use here, and
// Update reads the block's current content on every call. With either one null, Update does
// nothing.
void GSVehicleSoundModel::Bind(VehicleSoundInstance* instance, VehicleSoundInputs* block) {
    owner = instance;
    inputs = block;
}

// Fails only when the car's document is missing, and then the channels are left as they were. A
// faulty channel entry is skipped and the result is still true. As in Reset, emitter pointers are
// overwritten, so Release comes before configuring again.
bool GSVehicleSoundModel::Configure(const qvBank& carBank) {
    carRoot = OpenDocument(carBank, kCarConfigName);
    QV_GUARD_RET(g_gameLibrary, carRoot != qvXMBNode::Empty(), false,
                 "GSVehicleSoundModel::Configure: no \"%s\" in the car's bank", kCarConfigName);
    const uint8_t* carSamples[kVsChannelCount] = {};
    uint32_t carSizes[kVsChannelCount] = {};
    const qvXMBNode files = carRoot.GetChild("SampleFiles");
    // The position in the file list is the wave index that the channels use. Names beyond
    // kVsChannelCount are ignored, and places without a sample stay null.
    for (int32_t e = 0; e < Count(files) && e < kVsChannelCount; ++e) {
        const char* name = Text(files.GetElement(e));
        if (name && strcmp(name, kNoSampleFile) != 0) {
            carSamples[e] = FindEntry(carBank, name, &carSizes[e]);
        }
    }
    // An index into the common document's "ReverbPresets"; a missing member gives 0, the first
    // preset. The range is checked in UpdateReverb, not here.
    reverbPreset = Int(carRoot, "nReverbInternal");
    for (VehicleSoundChannel& channel : channels) {
        channel = VehicleSoundChannel{};
    }
    const qvXMBNode configs = carRoot.GetChild("SamplesConfig");
    for (int32_t i = 0; i < Count(configs); ++i) {
        ReadChannel(configs.GetElement(i), carBank, carSamples, carSizes);
    }
    return true;
}

void GSVehicleSoundModel::ReadChannel(const qvXMBNode& node, const qvBank&, const uint8_t* const* carSamples,
                                      const uint32_t* carSizes) {
    // A missing "SampleID" reads as 0, so such an entry configures channel 0.
    const int32_t id = Int(node, "SampleID");
    if (id < 0 || id >= kVsChannelCount) {
        QV_LOG_ERR(g_gameLibrary, "GSVehicleSoundModel::Configure: SampleID %d outside 0..%d", id, kVsChannelCount - 1);
        return;
    }
    VehicleSoundChannel& channel = channels[id];
    // Cleared again because two entries may carry the same id. The later one then replaces the
    // earlier one completely, and if the later one is refused below, nothing of the earlier one
    // remains.
    channel = VehicleSoundChannel{};
    const bool common = Int(node, "Bank") == 1;
    const int32_t wave = Int(node, "nWaveIndex");
    // The car's table has a fixed length with null in its gaps, while the common table is only as
    // long as what was loaded.
    const int32_t tableSize = common ? g_common.sampleCount : kVsChannelCount;
    if (wave < 0 || wave >= tableSize) {
        QV_LOG_ERR(g_gameLibrary, "GSVehicleSoundModel::Configure: channel %d: nWaveIndex %d outside its table (%d)",
                   id, wave, tableSize);
        return;
    }
    channel.sample = common ? g_common.samples[wave] : carSamples[wave];
    channel.sampleSize = common ? g_common.sampleSizes[wave] : carSizes[wave];
    if (!channel.sample) {
        return;
    }
    channel.enabled = true;
    channel.looped = node.GetBool("nMustBeLooped", false);
    channel.trigger = node.GetBool("bIsTrigger", false);
    channel.panel = Int(node, "PanelID");
    channel.baseVolume = Float(node, "fBaseVolume");
    channel.clipNear = Float(node, "fClipNear");
    channel.clipFar = Float(node, "fClipFar");
    channel.refraction = Float(node, "fRefractionFactor");
    channel.trackingClipNear = Float(node, "fTrackingClipNear");
    channel.trackingClipFar = Float(node, "fTrackingClipFar");
    channel.trackingRefraction = Float(node, "fTrackingRefractionFactor");
    const qvXMBNode factors = node.GetChild("TrackingClippingFactors");
    channel.trackingFactorCount = Count(factors) < kVsTrackingFactorCount ? Count(factors) : kVsTrackingFactorCount;
    for (int32_t k = 0; k < channel.trackingFactorCount; ++k) {
        channel.trackingFactors[k] = factors.GetElement(k).GetFloat();
    }
    const qvXMBNode states = node.GetChild("PlaybackStateVolume");
    // UpdateChannel skips a channel without state factors altogether, so an entry with no
    // "PlaybackStateVolume" makes no sound even when its sample exists.
    channel.hasStateFactors = Count(states) > 0;
    for (int32_t b = 0; b < kVsStateFactorCount && b < Count(states); ++b) {
        channel.stateFactors[b] = states.GetElement(b).GetFloat();
    }
    snprintf(channel.emitterName, sizeof channel.emitterName, "%s", node.GetString("sSampleName", "") ? node.GetString("sSampleName", "") : "");
    // These channels ignore the file's positions and get one instance on either side of the car.
    // Instance 0 at x = +1 takes the left door's events and instance 1 at x = -1 the right door's,
    // as RunTriggers assigns them.
    if (id >= kVsChannelDoorOpen && id <= kVsChannelWindow) {
        channel.instanceCount = 2;
        channel.positions[0] = {1.0f, 0.0f, 0.0f, 1.0f};
        channel.positions[1] = {-1.0f, 0.0f, 0.0f, 1.0f};
    } else {
        const qvXMBNode places = node.GetChild("InstancePosition");
        channel.instanceCount = Count(places) < kVsInstanceCount ? Count(places) : kVsInstanceCount;
        for (int32_t i = 0; i < channel.instanceCount; ++i) {
            const qvXMBNode p = places.GetElement(i);
            channel.positions[i] = {Float(p, "fX"), Float(p, "fY"), Float(p, "fZ"), 1.0f};
        }
    }
    const qvXMBNode links = node.GetChild("Links");
    channel.linkCount = Count(links) < kVsLinkCount ? Count(links) : kVsLinkCount;
    for (int32_t l = 0; l < channel.linkCount; ++l) {
        const qvXMBNode link = links.GetElement(l);
        VehicleSoundLink& out = channel.links[l];
        const qvXMBNode physic = link.GetChild("Physic");
        out.slotCount = Count(physic) < kVsInstanceCount ? Count(physic) : kVsInstanceCount;
        for (int32_t s = 0; s < out.slotCount; ++s) {
            out.slots[s] = physic.GetElement(s).GetInt();
        }
        // A link drives either volume or pitch: a nonzero "Audio" makes its curve scale the
        // volume, and zero or a missing member makes it scale the pitch.
        out.scalesVolume = Int(link, "Audio") != 0;
        const qvXMBNode curve = link.GetChild("CurveSet");
        // The curve is a flat list of x, y pairs, so the point count is half the element count. An
        // odd last value is dropped: 7 numbers give 3 points.
        out.pointCount = Count(curve) / 2 < kVsCurvePoints ? Count(curve) / 2 : kVsCurvePoints;
        for (int32_t k = 0; k < out.pointCount * 2; ++k) {
            out.points[k] = curve.GetElement(k).GetFloat();
        }
    }
}

// Linear interpolation between points with ascending x, held flat beyond both ends. With the
// points (0, 0) and (100, 1), x = 25 gives 0.25 and x = 150 gives 1. An empty curve gives 1, which
// leaves the volume or pitch it multiplies unchanged.
float GSVehicleSoundModel::EvaluateCurve(const float* points, int32_t count, float x) {
    if (count <= 0) {
        return 1.0f;
    }
    for (int32_t k = 0; k + 1 < count; ++k) {
        const float x0 = points[2 * k];
        const float x1 = points[2 * k + 2];
        // The interval excludes its right end, so two points with the same x never match and the
        // division by x1 - x0 cannot be by zero. With x values 0, 5, 5, 10, an input of 5 takes
        // the y of the second 5, which makes a clean step.
        if (x0 <= x && x < x1) {
            return points[2 * k + 1] + (x - x0) * (points[2 * k + 3] - points[2 * k + 1]) / (x1 - x0);
        }
    }
    if (x < points[0]) {
        return points[1];
    }
    // The last point's own x is handled here, since the intervals above exclude it. A curve with a
    // single point is answered by this test and the one before it.
    if (x >= points[2 * (count - 1)]) {
        return points[2 * (count - 1) + 1];
    }
    return 1.0f;  // not comparable (NaN)
}

// "Play": command 1 unless a resume is pending; only for an enabled channel.
void GSVehicleSoundModel::Play(int32_t channel, int32_t instance) {
    VehicleSoundChannel& c = channels[channel];
    // Apply's play branch starts only a stopped emitter, so letting a play replace a pending
    // resume would lose the call that fades the paused sound back in.
    if (c.enabled && c.commands[instance] != kVsResume) {
        c.commands[instance] = kVsPlay;
    }
}

// Unlike Play, this replaces whatever is pending, a resume included.
void GSVehicleSoundModel::Command(int32_t channel, int32_t instance, int32_t command) {
    channels[channel].commands[instance] = command;
}

// The off events are tested after their on events, so if both are set in one update the stop is
// what remains. Nothing is cleared in the block here. The commands have to be written before the
// channels run, because UpdateChannel consumes them in the same Update.
void GSVehicleSoundModel::RunTriggers() {
    const uint8_t* e = inputs->events;
    if (e[kVsEventGearUp]) {
        Play(kVsChannelGearUp, 0);
    }
    if (e[kVsEventGearDown]) {
        Play(kVsChannelGearDown, 0);
    }
    if (e[kVsEventHornOn]) {
        Play(kVsChannelHorn, 0);
    }
    if (e[kVsEventHornOff]) {
        Command(kVsChannelHorn, 0, kVsStop);
    }
    if (e[kVsEventStartingOn]) {
        Play(kVsChannelStarter, 0);
    }
    if (e[kVsEventStartingOff]) {
        Command(kVsChannelStarter, 0, kVsStop);
    }
    if (e[kVsEventLeftDoorClosed]) {
        Play(kVsChannelDoorClose, 0);
    }
    if (e[kVsEventRightDoorClosed]) {
        Play(kVsChannelDoorClose, 1);
    }
    if (e[kVsEventLeftDoorOpened]) {
        Play(kVsChannelDoorOpen, 0);
    }
    if (e[kVsEventRightDoorOpened]) {
        Play(kVsChannelDoorOpen, 1);
    }
    if (e[kVsEventWindowStarted]) {
        Play(kVsChannelWindow, 0);
        Play(kVsChannelWindow, 1);
    }
    if (e[kVsEventWindowStopped]) {
        Command(kVsChannelWindow, 0, kVsStop);
        Command(kVsChannelWindow, 1, kVsStop);
    }
}

// While paused nothing is read or applied, so events that are set only during the pause are not
// acted on. Commands written by Resume wait for the next call.
void GSVehicleSoundModel::Update(const qvMathVec& listener) {
    if (!owner || !inputs || paused) {
        return;
    }
    RunTriggers();
    for (int32_t i = 0; i < kVsChannelCount; ++i) {
        if (i != kVsChannelNeverUpdated) {
            UpdateChannel(i, listener);
        }
    }
    UpdateReverb();
}

qvMathVec GSVehicleSoundModel::InstancePosition(const VehicleSoundChannel& channel, int32_t instance) const {
    qvMathMatrix world;
    const float* m = &inputs->slots[kVsSlotMatrix];
    for (int32_t r = 0; r < 4; ++r) {
        world.row[r] = qvMathVec{m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]};
    }
    // An untracked car with several instances sounds from its origin, the matrix's translation
    // row, because UpdateChannel then plays only the first instance. A single instance keeps its
    // own place on the car in both cases.
    if (inputs->tracked || channel.instanceCount == 1) {
        return qvMathMat44TransformPoint(channel.positions[instance], world);
    }
    return {world.row[3].x, world.row[3].y, world.row[3].z, 1.0f};
}

// The input of a link for an instance; a slot outside the block or a link without that instance gives 0
// (logged once per model).
float GSVehicleSoundModel::LinkInput(const VehicleSoundLink& link, int32_t instance) {
    const int32_t slot = instance < link.slotCount ? link.slots[instance] : -1;
    if (slot < 0 || slot >= kVehicleSoundSlotCount) {
        if (!slotFaultLogged) {
            slotFaultLogged = true;
            QV_LOG_ERR(g_gameLibrary, "GSVehicleSoundModel: a link names slot %d for instance %d (%d slots): input 0",
                       slot, instance, link.slotCount);
        }
        // This 0 still goes through the link's curve, so the resulting factor is the curve's value
        // at 0 and not necessarily silence.
        return 0.0f;
    }
    return inputs->slots[slot];
}

// For each instance this picks the clip distances, works out volume and pitch if the listener is
// in range, settles the command and passes it to Apply. The volume, pitch and distances are fields
// of the channel shared by its instances, so Apply must run before the next instance overwrites
// them.
void GSVehicleSoundModel::UpdateChannel(int32_t index, const qvMathVec& listener) {
    VehicleSoundChannel& c = channels[index];
    if (!c.enabled || !c.hasStateFactors || c.instanceCount <= 0) {
        return;
    }
    const int32_t tracking = static_cast<int32_t>(inputs->slots[kVsSlotTrackingIndex]);
    for (int32_t i = 0; i < c.instanceCount; ++i) {
        const qvMathVec position = InstancePosition(c, i);
        if (inputs->tracked && tracking != kVsTrackingOutside) {
            c.near = c.trackingClipNear;
            c.far = c.trackingClipFar;
            c.refractionNow = c.trackingRefraction;
            c.doppler = 0.0f;
            // The factors scale both distances for the current tracking index: a far distance of
            // 40 with a factor of 0.5 becomes 20. An index without a factor leaves the distances
            // as configured.
            if (tracking >= 0 && tracking < c.trackingFactorCount) {
                c.near *= c.trackingFactors[tracking];
                c.far *= c.trackingFactors[tracking];
            }
        } else {
            c.near = c.clipNear;
            c.far = c.clipFar;
            c.refractionNow = c.refraction;
            c.doppler = 1.0f;
        }
        const float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
        int32_t remembered = kVsNone;
        bool outOfRange = false;
        // Squared lengths are compared, which avoids a square root. A listener exactly at the far
        // distance counts as out of range.
        if (dx * dx + dy * dy + dz * dz < c.far * c.far) {
            c.volume = (c.panel >= 0 && c.panel < kVsPanelCount) ? c.baseVolume * owner->panelVolumes[c.panel] : 0.0f;
            c.pitch = 1.0f;
            const uint32_t bits = inputs->StateBits(i);
            // The factor of each set bit is multiplied in. With base volume 0.8, panel volume 0.5
            // and state bits 5 (bits 0 and 2) whose factors are 0.5 and 1, the volume is 0.2.
            for (int32_t b = 0; b < kVsStateFactorCount; ++b) {
                if (bits & (1u << b)) {
                    c.volume *= c.stateFactors[b];
                }
            }
            // A channel already silenced by its panel or states skips the curves, so a curve value
            // above 1 cannot make it audible again.
            if (c.volume > kVsAudibleVolume) {
                for (int32_t l = 0; l < c.linkCount; ++l) {
                    const VehicleSoundLink& link = c.links[l];
                    const float y = EvaluateCurve(link.points, link.pointCount, LinkInput(link, i));
                    (link.scalesVolume ? c.volume : c.pitch) *= y;
                }
                c.volume *= inputs->slots[kVsSlotMaster];
            }
            // Continuous channels are started and stopped by their level on each update. Trigger
            // channels keep the command that RunTriggers or Resume gave them, so a low volume does
            // not stop them.
            if (!c.trigger) {
                if (c.volume < kVsAudibleVolume || c.pitch < kVsAudiblePitch) {
                    c.commands[i] = kVsStop;
                } else if (c.commands[i] != kVsResume) {
                    c.commands[i] = kVsPlay;
                }
            }
        } else {
            outOfRange = true;
            remembered = c.commands[i];
            // The emitter is stopped out of range, but a sound that was playing is remembered as a
            // play, so it starts again when the listener returns. An explicit stop, such as the
            // horn's off event, is remembered as a stop and overrides an earlier remembered play.
            if (remembered != kVsStop && c.emitters[i] && !c.emitters[i]->IsStopped()) {
                remembered = kVsPlay;
            }
            c.commands[i] = kVsStop;
        }
        Apply(c, i, position);
        // A command acts once. Only an instance out of range keeps one for the next update.
        c.commands[i] = outOfRange ? remembered : kVsNone;
        // An untracked car plays one instance per channel. The others are stopped and their
        // pending commands dropped, so a right door event, which goes to instance 1, makes no
        // sound on such a car. The break keeps the outer loop from visiting them again.
        if (!inputs->tracked && c.instanceCount >= 2) {
            for (int32_t k = 1; k < c.instanceCount; ++k) {
                c.commands[k] = kVsStop;
                Apply(c, k, position);
                c.commands[k] = kVsNone;
            }
            break;
        }
    }
}

// Carries out one instance's command and manages its emitter, which exists only from a play until
// the sound stops. A null emitter is therefore normal, and commands other than play then do
// nothing.
void GSVehicleSoundModel::Apply(VehicleSoundChannel& c, int32_t i, const qvMathVec& position) {
    const int32_t command = c.commands[i];
    qvAudioEmitter*& emitter = c.emitters[i];
    if (!emitter && command == kVsPlay) {
        // If no emitter is available or the sample is refused, the pointer stays null and the next
        // play command tries again. For a continuous audible channel that is the next update.
        emitter = owner->CreateEmitter();
        if (emitter) {
            if (!emitter->SetSample(const_cast<uint8_t*>(c.sample), c.sampleSize, c.emitterName)) {
                emitter->ReleaseSample();
                emitter = nullptr;
            } else {
                emitter->SetLoopCount(c.looped ? -1 : 0);
                c.sampleSeconds = emitter->GetDuration();
            }
        }
    }
    if (!emitter) {
        return;
    }
    // A stop leaves the emitter's settings alone. Out of range, UpdateChannel has not computed
    // volume and pitch, so the channel may still hold values from another instance or an earlier
    // update.
    if (command != kVsStop) {
        const qvMathVec velocity{inputs->slots[kVsSlotVelocity], inputs->slots[kVsSlotVelocity + 1],
                                 inputs->slots[kVsSlotVelocity + 2], 0.0f};
        emitter->SetVolume(c.volume);
        emitter->SetPitch(c.pitch);
        emitter->SetClipDistances(c.near, c.far);
        emitter->SetRefractionFactor(c.refractionNow);
        emitter->SetPosition(position, false);
        emitter->SetVelocity(velocity);
        emitter->SetDopplerFactor(c.doppler);
    }
    if (command == kVsPlay) {
        // Continuous channels ask for play on every update, so only a stopped emitter is started.
        // A trigger fired again while its sound still plays does not restart it.
        if (emitter->IsStopped()) {
            emitter->Play(0.0f);
            // Looped instances share one sample, so their starts are spread evenly over its length
            // to keep them from running in step. With 4 instances of a 2 second sample they begin
            // at 0, 0.5, 1 and 1.5 seconds.
            if (c.looped && c.instanceCount > 0) {
                emitter->SetPlayPosition(static_cast<float>(i) * c.sampleSeconds / static_cast<float>(c.instanceCount),
                                         false);
            }
        }
    } else if (command == kVsStop) {
        emitter->Stop(0.0f);
    } else if (command == kVsResume) {
        emitter->Play(kVsFadeSeconds);
    }
    // This also catches one-shot sounds that ended by themselves since the last update. The
    // pointer is cleared with the release, so the next play creates a new emitter.
    if (emitter->IsStopped() || emitter->GetPlayState() == kAudioStopping) {
        emitter->ReleaseSample();
        emitter = nullptr;
    }
}

// Only the tracked car drives the reverb module. Inside the cockpit its preset applies, and the
// sound moves towards fully dry as a window or door opens.
void GSVehicleSoundModel::UpdateReverb() {
    if (!inputs->tracked || !reverb) {
        return;
    }
    // The request stays set until the preset has really been written below. If the module is not
    // connected yet or the preset index is out of range, a later update still applies it.
    if (inputs->events[kVsEventCockpitChanged] && inputs->cockpit) {
        reapplyReverb = true;
    }
    // The mixing thread runs the reverb's channels: they are set (and exist) under the graph lock.
    qvSysMutexLock graph(qvAudioGetEngine().GetGraphLock());
    if (!reverb->GetChannel(0)) {
        return;  // not connected in the audio graph
    }
    const qvXMBNode presets = g_common.root.GetChild("ReverbPresets");
    if (reverbPreset < 0 || reverbPreset >= Count(presets)) {
        return;
    }
    const qvXMBNode preset = presets.GetElement(reverbPreset);
    float target = 1.0f;
    if (inputs->cockpit) {
        target = inputs->slots[kVsSlotWindow] > inputs->slots[kVsSlotDoors] ? inputs->slots[kVsSlotWindow]
                                                                            : inputs->slots[kVsSlotDoors];
    }
    // Moves a tenth of the remaining way on each update: from 0 towards 1 it goes 0.1, 0.19,
    // 0.271. The step does not depend on elapsed time, so the speed follows the update rate.
    openness = 0.9f * openness + 0.1f * target;
    // Blends from the preset to dry 1 and wet 0 as openness reaches 1. With openness 0.25,
    // DryVolume 0.6 and WetVolume 0.4, dry is 0.7 and wet is 0.3.
    lastDry = (1.0f - openness) * Float(preset, "DryVolume") + openness;
    lastWet = (1.0f - openness) * Float(preset, "WetVolume");
    const int32_t count = reverb->GetChannelCount();
    // The room settings are written once per request, while the dry and wet levels below follow
    // openness on every update.
    if (reapplyReverb) {
        const qvXMBNode room = preset.GetChild("Room");
        for (int32_t i = 0; i < count; ++i) {
            if (qvAudioReverbChannel* channel = ReverbChannel(reverb, i)) {
                channel->SetMix(Float(preset, "DryWetRatio"));
                channel->SetCutoff(Float(preset, "LowPassCutoffFrequency"));
                channel->SetRandomTaps(Float(room, "Size"), Int(room, "Complexity"), Float(room, "Diffusion"));
            }
        }
        reverb->ClearAll();
        reapplyReverb = false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (qvAudioReverbChannel* channel = ReverbChannel(reverb, i)) {
            channel->SetDry(lastDry);
            channel->SetWet(lastWet);
        }
    }
}

// Fades out the emitters of enabled channels but keeps them, so Resume can continue the same
// sounds. A second call has no effect.
void GSVehicleSoundModel::Pause() {
    if (paused) {
        return;
    }
    for (VehicleSoundChannel& c : channels) {
        for (qvAudioEmitter* emitter : c.emitters) {
            if (c.enabled && emitter) {
                emitter->Pause(kVsFadeSeconds);
            }
        }
    }
    paused = true;
}

// Only marks the paused instances; the next Update restarts them with a fade through Apply.
// Emitters still fading out, or with the pause still pending, are marked too, otherwise a quick
// pause and resume would leave them to fall silent.
void GSVehicleSoundModel::Resume() {
    if (!paused) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());  // the passes carry the pause fades out
    for (VehicleSoundChannel& c : channels) {
        for (int32_t i = 0; i < kVsInstanceCount; ++i) {
            const qvAudioEmitter* e = c.emitters[i];
            if (e && (e->IsPaused() || e->GetPlayState() == kAudioPausing ||
                      e->GetPendingAction() == kAudioFadeActionPause)) {
                c.commands[i] = kVsResume;
            }
        }
    }
    paused = false;
}

// Gives up the emitters but keeps the configuration and pending commands, so a later play can
// create emitters again. Calling it twice does no harm, since released pointers are null.
void GSVehicleSoundModel::Release() {
    for (VehicleSoundChannel& c : channels) {
        for (qvAudioEmitter*& emitter : c.emitters) {
            if (emitter) {
                emitter->ReleaseSample();
                emitter = nullptr;
            }
        }
    }
}
