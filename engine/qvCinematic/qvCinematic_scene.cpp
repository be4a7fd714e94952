// The scenes of a cinematic: loading a scene file into its block of work memory, creating and releasing
// its cameras and objects, and evaluating them at a scene time.

#include <cstring>

#include "qvCinematic/qvCinematic.h"
#include "qvCinematic/qvCinematicLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// Scene DATA header words.
constexpr uint32_t kSceneObjectCount = 4;
// ReadMatrix takes 64 bytes from here, 40 to 103, so kCinSceneHeaderSize, the size LoadSceneFile
// checks for, must be at least 104.
constexpr uint32_t kScenePlacement = 40;

// Object record fields.
constexpr uint32_t kRecordSize = 0;
// ForEachProperty uses the value stored here as an offset within the record, not within the scene.
constexpr uint32_t kRecordFirstTrack = 4;
constexpr uint32_t kRecordClass = 8;
constexpr uint32_t kRecordId = 12;
constexpr uint32_t kRecordPropertyCount = 16;
// The name fills the 32 bytes from 20 to 51, right up to the high half of the hash at 52.
constexpr uint32_t kRecordName = 20;
constexpr uint32_t kRecordHashHigh = 52;
constexpr uint32_t kRecordHashLow = 56;

// Property subtypes.
constexpr uint16_t kSubtypeRotation = 0;
// An object's position and scale accept this subtype alone; a camera's position accepts the
// relative one too.
constexpr uint16_t kSubtypeAbsolute = 1;
constexpr uint16_t kSubtypeRelative = 2;

// Animation key fields.
constexpr uint32_t kAnimRef = 0;
// The key has three parts, blend, main and tail, each with a start, an end and a length 12 bytes
// apart. The main part, for instance, has its start at 8, its end at 20 and its length at 32. The
// last length ends at byte 40.
constexpr uint32_t kAnimBlendStart = 4;
constexpr uint32_t kAnimMainStart = 8;
constexpr uint32_t kAnimTailStart = 12;
constexpr uint32_t kAnimBlendEnd = 16;
constexpr uint32_t kAnimMainEnd = 20;
constexpr uint32_t kAnimTailEnd = 24;
constexpr uint32_t kAnimLengths = 28;

// Effect key fields.
constexpr uint32_t kEffectLength = 12;
// The matrix follows the four words at 4 to 19 that EvaluateEffects copies raw, and takes 64
// bytes, so the fields read from an effect key end at byte 84.
constexpr uint32_t kEffectMatrix = 20;

// The record's name, or null (reported) when it has no terminator within its 32 characters.
const char* RecordName(CinSpan record) {
    const char* name = reinterpret_cast<const char*>(record.data + kRecordName);
    // The search is held to kCinNameSize bytes, so a name with no terminator cannot lead a reader
    // into the fields behind it. The pointer returned points into the scene file's buffer, not to
    // a copy.
    if (!memchr(name, 0, kCinNameSize)) {
        QV_CIN_REPORT("object name without its terminator");
        return nullptr;
    }
    return name;
}

// A bad name does not stop the other fields from being filled: the descriptor comes back with a
// null name, and callers test that before they use it.
qvCinObjDesc RecordDesc(CinSpan record, qvCinHandle handle) {
    qvCinObjDesc desc;
    desc.name = RecordName(record);
    desc.id = CinReadU32(record.data + kRecordId);
    // Each half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. A high word of 1 and a low word of 2 give 0x0000000100000002.
    desc.hashcode = uint64_t{CinReadU32(record.data + kRecordHashLow)} |
                    uint64_t{CinReadU32(record.data + kRecordHashHigh)} << 32;
    desc.handle = handle;
    return desc;
}

// The 16 floats lie row after row: element [2][1] is read from byte 16 * 2 + 4 * 1 = 36.
qvMathMatrix ReadMatrix(const uint8_t* p) {
    qvMathMatrix m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = CinReadF32(p + 16 * r + 4 * c);
        }
    }
    return m;
}

// Walks the property tracks of a record; a track outside the record ends the walk.
template <typename Visit>
void ForEachProperty(CinSpan record, Visit&& visit) {
    uint32_t offset = CinReadU32(record.data + kRecordFirstTrack);
    const uint32_t count = CinReadU32(record.data + kRecordPropertyCount);
    CinTrack track;
    for (uint32_t i = 0; i < count && CinReadTrack(record, offset, track); ++i) {
        // The step uses the size of the whole track, not that of its body, and is taken whether or
        // not the visitor knows the property, so unknown tracks are passed over.
        offset += track.whole.size;
        visit(track);
    }
}

// Whether a key that started `local` seconds ago with a length runs now (a negative length never ends).
bool KeyRuns(float local, float length) { return local >= 0.0f && (local < length || length < 0.0f); }

}  // namespace

// Checks no bounds of its own: it relies on block.objectCount, which LoadSceneFile cut down to the
// records that lie whole within the data. The index handed to the visitor counts records of every
// class, and is also the record's place in block.Handles().
template <typename Visit>
void qvCinematic::ForEachRecord(SceneBlock& block, Visit&& visit) {
    uint32_t offset = kCinSceneHeaderSize;
    for (uint32_t i = 0; i < block.objectCount; ++i) {
        const CinSpan record = block.data.Sub(offset, CinReadU32(block.data.data + offset + kRecordSize));
        offset += record.size;
        visit(i, record);
    }
}

// Works in three stages: check the file and count its usable records, claim the work memory, then
// fill the block and create the cameras, objects and references. Each failure returns before the
// cursor moves or the block is written, so a false result leaves nothing to release. The block
// keeps pointers into the buffer, which must therefore outlive it.
bool qvCinematic::LoadSceneFile(const uint8_t* buffer, uint32_t size, SceneBlock* block, uint8_t*& cursor, uint8_t* end) {
    const CinFileChunks file = CinReadFileChunks({buffer, size}, kCinTagScene);
    // Only a version that is present and different is refused; a file without the identity goes on
    // to the DATA check.
    if (file.hasIdentity && file.version != kCinSceneVersion) {
        QV_LOG_ERR(qvCinematicGetLibrary(), "Wrong file version: is '%d', should be '%d'", static_cast<int>(file.version),
                   static_cast<int>(kCinSceneVersion));
        return false;
    }
    if (!file.hasData || !file.data.Has(0, kCinSceneHeaderSize)) {
        QV_CIN_REPORT("scene without its DATA");
        return false;
    }
    // Only the records that lie whole within the data count.
    const uint32_t stated = CinReadU32(file.data.data + kSceneObjectCount);
    // A bad record ends the count but not the load. If the header states 5 objects and the third
    // record runs past the data, objects stays at 2 and the scene is loaded with those two.
    uint32_t objects = 0;
    for (uint32_t offset = kCinSceneHeaderSize; objects < stated; ++objects) {
        if (!file.data.Has(offset, kCinRecordHeaderSize)) {
            QV_CIN_REPORT("object record past the scene data");
            break;
        }
        const uint32_t recordSize = CinReadU32(file.data.data + offset + kRecordSize);
        // The lower limit matters as much as the upper: a record size of 0 would leave the offset
        // where it is and count the same bytes again, and the fixed fields are later read without
        // a further check.
        if (recordSize < kCinRecordHeaderSize || !file.data.Has(offset, recordSize)) {
            QV_CIN_REPORT("object record size outside the scene data");
            break;
        }
        offset += recordSize;
    }
    CinResCollection sceneRefs;
    if (file.hasRefs) {
        sceneRefs.Attach(file.refs);
    }
    const uint32_t references = static_cast<uint32_t>(sceneRefs.NbRes());
    // The sum covers the SceneBlock and its two arrays, one handle per record and one RefSlot per
    // reference. It is done in 64 bits so that large counts from the file cannot wrap to a small
    // size and pass the test below.
    const uint64_t bytes = sizeof(SceneBlock) + uint64_t{objects} * sizeof(qvCinHandle) + uint64_t{references} * sizeof(RefSlot);
    if (bytes > static_cast<uint64_t>(end - cursor)) {
        QV_CIN_REPORT("work memory too small for the cinematic");
        return false;
    }
    cursor += bytes;
    block->buffer = buffer;
    block->data = file.data;
    block->refs = file.refs;
    block->objectCount = objects;
    block->refCount = references;
    // The work memory is not assumed to be zero. A record that CreateSceneObjects skips keeps this
    // 0 as its handle.
    for (uint32_t i = 0; i < objects; ++i) {
        block->Handles()[i] = 0;
    }
    RefSlot* slots = block->Refs();
    // A slot has the same index as its resource entry, because the keys in the tracks name a
    // reference by that index.
    sceneRefs.ForEach([slots](int32_t index, const CinRes& res) { slots[index] = RefSlot{res.entry, 0}; });
    // Cameras and objects are created before the references; a slot's handle stays 0 until the
    // loop below has reached it.
    CreateSceneObjects(*block);
    for (uint32_t i = 0; i < references; ++i) {
        const CinRes res = CinResCollection::Read(slots[i].entry);
        slots[i].handle = CreateRef(res.type, res.string, res.Hashcode(), 0);
    }
    return true;
}

// Records of another class, or without a usable name, are skipped but still use up an index, so
// the handles stay in step with the records.
void qvCinematic::CreateSceneObjects(SceneBlock& block) {
    ForEachRecord(block, [this, &block](uint32_t index, CinSpan record) {
        const uint32_t kind = CinReadU32(record.data + kRecordClass);
        if (kind != kCinClassCamera && kind != kCinClassObject) {
            return;
        }
        const qvCinObjDesc desc = RecordDesc(record, 0);
        if (!desc.name) {
            return;
        }
        block.Handles()[index] = kind == kCinClassCamera ? CreateCamera(desc) : CreateObject(desc);
    });
}

// Applies the same class and name tests as CreateSceneObjects, so that exactly the records that
// were created are released, each with its stored handle. The two sets of tests must change
// together. The handles made by CreateRef are not touched here.
void qvCinematic::ReleaseSceneObjects(SceneBlock& block) {
    ForEachRecord(block, [this, &block](uint32_t index, CinSpan record) {
        const uint32_t kind = CinReadU32(record.data + kRecordClass);
        if (kind != kCinClassCamera && kind != kCinClassObject) {
            return;
        }
        const qvCinObjDesc desc = RecordDesc(record, block.Handles()[index]);
        if (!desc.name) {
            return;
        }
        if (kind == kCinClassCamera) {
            ReleaseCamera(desc);
        } else {
            ReleaseObject(desc);
        }
    });
}

// The one range check for a reference index taken from a key: with 4 references, 0 to 3 pass. On
// false, slot and res are left as they were. An index of -1 is reported like any other bad one, so
// callers that read -1 as "no reference" must test for it first.
bool qvCinematic::SceneRef(SceneBlock& block, int32_t index, RefSlot*& slot, CinRes& res) {
    if (!(index >= 0 && static_cast<uint32_t>(index) < block.refCount)) {
        QV_CIN_REPORT("index>=0&&index<NbRes()");
        return false;
    }
    slot = &block.Refs()[index];
    res = CinResCollection::Read(slot->entry);
    return true;
}

// The placement matrix goes to BeginScene before any camera or object is evaluated. After that the
// records are taken in file order: all objects, but only cameras whose id is cameraId. If no
// camera has that id, the objects are still updated.
void qvCinematic::UpdateScene(SceneBlock& block, float sceneTime, uint32_t cameraId) {
    BeginScene(ReadMatrix(block.data.data + kScenePlacement));
    ForEachRecord(block, [&](uint32_t index, CinSpan record) {
        const uint32_t kind = CinReadU32(record.data + kRecordClass);
        if (kind == kCinClassCamera && CinReadU32(record.data + kRecordId) == cameraId) {
            EvaluateCamera(block, record, block.Handles()[index], sceneTime);
        } else if (kind == kCinClassObject) {
            EvaluateObject(block, record, block.Handles()[index], sceneTime);
        }
    });
}

// Gathers what the camera's tracks say at time t into one state and hands it to UpdateCamera once,
// after the last track. A property with no track or no keys keeps the default value of the state.
// A camera without a usable name is not updated at all.
void qvCinematic::EvaluateCamera(SceneBlock& block, CinSpan record, qvCinHandle handle, float t) {
    qvCinCamState state;
    state.name = RecordName(record);
    if (!state.name) {
        return;
    }
    state.id = CinReadU32(record.data + kRecordId);
    state.handle = handle;
    state.time = t;
    // The reference named by the lower key of a reference-vector track: a REF entry with its name.
    auto reference = [&block](const CinKeyBlock& keys, const CinKeyLocation& at, const char*& name, qvCinHandle& refHandle) {
        // Even where the vector is taken between two keys, the reference comes from the lower key
        // alone, since an index cannot be blended.
        const int32_t index = CinReadI32(keys.Value(at.lower));
        RefSlot* slot = nullptr;
        CinRes res;
        // The test for -1 comes first, so that a key without a reference passes without a report;
        // name and handle then keep their defaults.
        if (index == -1 || !SceneRef(block, index, slot, res)) {
            return;
        }
        if (res.type != kCinResReference || !res.HasStringID()) {
            QV_CIN_REPORT("res.GetType()==qvResCollection::REF");
            return;
        }
        name = res.string;
        refHandle = slot->handle;
    };
    ForEachProperty(record, [&](const CinTrack& track) {
        CinKeyBlock keys;
        switch (track.property) {
        case kCinPropPosition:
            if (track.subtype == kSubtypeAbsolute) {
                if (keys.Read(track.body, 12) && !keys.Empty()) {
                    state.TransformType = qvCinCamState::POSITION_HEADING;
                    state.position = keys.VectorAt(keys.Locate(t));
                }
            } else if (track.subtype == kSubtypeRelative) {
                if (keys.Read(track.body, 16) && !keys.Empty()) {
                    const CinKeyLocation at = keys.Locate(t);
                    state.TransformType = qvCinCamState::RELATIVE_POSITION_TARGET_UP;
                    // The 16-byte value is a 4-byte reference index followed by three floats,
                    // hence the vector at offset 4.
                    state.relativePosition = keys.VectorAt(at, 4);
                    reference(keys, at, state.relativeRefName, state.relativeRefHandle);
                }
            } else {
                QV_CIN_REPORT("Position Property Type Unknown !");
            }
            break;
        case kCinPropHeading:
            if (track.subtype == kSubtypeRotation) {
                if (keys.Read(track.body, 16) && !keys.Empty()) {
                    // Tracks are applied in file order, so a position track must come before the
                    // heading track for this test to hold. A mismatch is only reported: the
                    // heading is stored all the same, and TransformType keeps what the position
                    // track set.
                    if (state.TransformType != qvCinCamState::POSITION_HEADING) {
                        QV_CIN_REPORT("state.TransformType==qvCinCamState::POSITION_HEADING");
                    }
                    state.heading = keys.QuatAt(keys.Locate(t));
                }
            } else if (track.subtype == kSubtypeRelative) {
                if (keys.Read(track.body, 16) && !keys.Empty()) {
                    // The relative form of the heading is a target point, which goes with a
                    // relative position; as above, a mismatch is reported and the value kept.
                    if (state.TransformType != qvCinCamState::RELATIVE_POSITION_TARGET_UP) {
                        QV_CIN_REPORT("state.TransformType==qvCinCamState::RELATIVE_POSITION_TARGET_UP");
                    }
                    const CinKeyLocation at = keys.Locate(t);
                    state.target = keys.VectorAt(at, 4);
                    reference(keys, at, state.targetRefName, state.targetRefHandle);
                }
            } else {
                QV_CIN_REPORT("Heading Property Type Unknown !");
            }
            break;
        case kCinPropUp:
            if (keys.Read(track.body, 12) && !keys.Empty()) {
                if (state.TransformType != qvCinCamState::RELATIVE_POSITION_TARGET_UP) {
                    QV_CIN_REPORT("state.TransformType==qvCinCamState::RELATIVE_POSITION_TARGET_UP");
                }
                state.up = keys.VectorAt(keys.Locate(t));
            }
            break;
        case kCinPropFov:
            if (keys.Read(track.body, 4) && !keys.Empty()) {
                state.fov = keys.FloatAt(keys.Locate(t));
            }
            break;
        default:
            break;
        }
    });
    UpdateCamera(state);
}

// Builds one state from all the tracks of the object and passes it to UpdateObject once.
// Animation, message and effect tracks write into that same state, so the message and effect
// counts run on over several tracks of one object.
void qvCinematic::EvaluateObject(SceneBlock& block, CinSpan record, qvCinHandle handle, float t) {
    qvCinObjState state;
    const qvCinObjDesc desc = RecordDesc(record, handle);
    if (!desc.name) {
        return;
    }
    state.name = desc.name;
    state.id = desc.id;
    state.hashcode = desc.hashcode;
    state.handle = handle;
    state.time = t;
    ForEachProperty(record, [&](const CinTrack& track) {
        CinKeyBlock keys;
        switch (track.property) {
        case kCinPropPosition:
            if (track.subtype != kSubtypeAbsolute) {
                QV_CIN_REPORT("Position Property Type Unknown !");
            } else if (keys.Read(track.body, 12) && !keys.Empty()) {
                state.position = keys.VectorAt(keys.Locate(t));
                // Set only when keys were really read, so that UpdateObject can tell a position
                // given by the track from the default. A track with an empty key block leaves it
                // unset.
                state.hasPosition = true;
            }
            break;
        case kCinPropScale:
            if (track.subtype != kSubtypeAbsolute) {
                QV_CIN_REPORT("Scale Property Subtype Unknown !");
            } else if (keys.Read(track.body, 12) && !keys.Empty()) {
                state.scale = keys.VectorAt(keys.Locate(t));
            }
            break;
        case kCinPropHeading:
            if (track.subtype != kSubtypeRotation) {
                QV_CIN_REPORT("Heading Property Subtype Unknown !");
            } else if (keys.Read(track.body, 16) && !keys.Empty()) {
                state.heading = keys.QuatAt(keys.Locate(t));
                state.hasHeading = true;
            }
            break;
        case kCinPropVisibility:
            if (keys.Read(track.body, 1) && !keys.Empty()) {
                // Visibility is a switch, not a blend: the byte of the lower key holds, and any
                // value but 0 means visible.
                state.visible = keys.Value(keys.Locate(t).lower)[0] != 0;
            }
            break;
        case kCinPropAnimation:
            EvaluateAnimation(block, track, t, state);
            break;
        case kCinPropMessages:
            EvaluateMessages(block, track, t, state);
            break;
        case kCinPropEffects:
            EvaluateEffects(block, track, t, state);
            break;
        default:
            break;
        }
    });
    UpdateObject(state);
}

// Finds the key in force and sets either one animation or a blend of two. Take a key at time 10
// with lengths 2, 4 and 1 that is not the first. At t = 11 it is halfway through its blend part,
// so the previous key's tail and its own blend part are mixed at ratio 0.5. At t = 14 its main
// part is at (4 - 2) / 4 = 0.5. From t = 16 on it sets nothing.
void qvCinematic::EvaluateAnimation(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state) {
    CinKeyBlock keys;
    if (!keys.Read(track.body, kCinAnimationKeySize) || keys.Empty()) {
        return;
    }
    const int32_t k = keys.Locate(t).lower;
    const float local = t - keys.Time(k);
    // Written as a negated comparison so that a time that is not a number is turned away too, as
    // well as one before the key.
    if (!(local >= 0.0f)) {
        return;
    }
    const uint8_t* key = keys.Value(k);
    float length[3];
    static const char* const kLengthChecks[3] = {"val.Length[0]>=0.f", "val.Length[1]>=0.f", "val.Length[2]>=0.f"};
    for (int i = 0; i < 3; ++i) {
        length[i] = CinReadF32(key + kAnimLengths + 4 * i);
        // A negative length is reported, but the evaluation goes on with it.
        if (!(length[i] >= 0.0f)) {
            QV_CIN_REPORT(kLengthChecks[i]);
        }
    }
    // The handle of an animation reference; -1 (or an index outside the scene's references) has none.
    auto animation = [&block](const uint8_t* value, int32_t& ref, qvCinHandle& handle) {
        ref = CinReadI32(value + kAnimRef);
        handle = 0;
        RefSlot* slot = nullptr;
        CinRes res;
        if (ref == -1) {
            return;
        }
        // A bad index is turned into -1, so the state never carries a reference number that the
        // scene does not have.
        if (!SceneRef(block, ref, slot, res)) {
            ref = -1;
            return;
        }
        handle = slot->handle;
    };
    auto blend = [](const uint8_t* value, uint32_t start, uint32_t end, float r) {
        return (1.0f - r) * CinReadF32(value + start) + r * CinReadF32(value + end);
    };
    // The first key has no previous tail to blend from. Within its blend length it falls through
    // to the main part, where the ratio is negative and is reported: with lengths 2 and 4 and
    // local at 1, it is (1 - 2) / 4 = -0.25.
    if (local < length[0] && k > 0) {
        const float r = length[0] > 0.0f ? local / length[0] : 0.0f;
        const uint8_t* previous = keys.Value(k - 1);
        animation(previous, state.animRef, state.animHandle);
        state.animTime = blend(previous, kAnimTailStart, kAnimTailEnd, r);
        animation(key, state.anim2Ref, state.anim2Handle);
        state.anim2Time = blend(key, kAnimBlendStart, kAnimBlendEnd, r);
        state.blendRatio = r;
        return;
    }
    // A main part of length 0 avoids the division and gives ratio 0, so the animation is held at
    // its main start time for as long as this key is in force.
    const float r = length[1] > 0.0f ? (local - length[0]) / length[1] : 0.0f;
    if (!(r >= 0.0f)) {
        QV_CIN_REPORT("ratio>=0.f");
        return;
    }
    if (r >= 1.0f) {
        return;
    }
    animation(key, state.animRef, state.animHandle);
    state.animTime = blend(key, kAnimMainStart, kAnimMainEnd, r);
    state.blendRatio = 0.0f;
}

// Adds every message that is running at time t to the state. A message key holds the reference
// index at 0 and its length at 4.
void qvCinematic::EvaluateMessages(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state) {
    CinKeyBlock keys;
    if (!keys.Read(track.body, kCinMessageKeySize)) {
        return;
    }
    // All keys are tried, not just the located one, because messages may overlap. With one key at
    // 1 lasting 5 and another at 3 lasting 1, both run at t = 3.5, but only the first at t = 5.
    for (int32_t i = 0; i < keys.Count(); ++i) {
        const float local = t - keys.Time(i);
        const uint8_t* key = keys.Value(i);
        const float length = CinReadF32(key + 4);
        if (!KeyRuns(local, length)) {
            continue;
        }
        // The last element of the array is never filled: an array of 8 would take 7 messages.
        // Further ones are reported and dropped, in key order.
        if (!(state.MsgCount + 1 < kCinStateArraySize)) {
            QV_CIN_REPORT("state.MsgCount+1<msg_array_size");
            continue;
        }
        RefSlot* slot = nullptr;
        CinRes res;
        if (!SceneRef(block, CinReadI32(key), slot, res)) {
            continue;
        }
        if (res.type != kCinResMessage) {
            QV_CIN_REPORT("res.GetType()==qvResCollection::MSG");
            continue;
        }
        if (!res.HasStringID()) {
            QV_CIN_REPORT("res.HasStringID()");
            continue;
        }
        qvCinMessage& message = state.messages[state.MsgCount++];
        message.handle = slot->handle;
        message.key = i;
        message.text = res.string;
        message.textLength = res.length;
        message.keyLength = length;
        message.timeSinceKey = local;
    }
}

// Works like EvaluateMessages, but the track may hold several channels, each with a key block of
// its own, and an effect is identified by its hashcode, so no string is asked for.
void qvCinematic::EvaluateEffects(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state) {
    uint32_t offset = 0;
    for (uint32_t channel = 0; channel < track.channels; ++channel) {
        CinKeyBlock keys;
        // The channels lie one behind the other, and Extent tells where the next begins. The
        // offset is tested first because the subtraction is unsigned and would wrap if it lay past
        // the body. A block that cannot be read ends the track, as the start of the next is then
        // unknown.
        if (offset > track.body.size || !keys.Read(track.body.Sub(offset, track.body.size - offset), kCinEffectKeySize)) {
            return;
        }
        offset += keys.Extent();
        for (int32_t i = 0; i < keys.Count(); ++i) {
            const float local = t - keys.Time(i);
            const uint8_t* key = keys.Value(i);
            if (!KeyRuns(local, CinReadF32(key + kEffectLength))) {
                continue;
            }
            if (!(state.FxCount + 1 < kCinStateArraySize)) {
                QV_CIN_REPORT("state.FxCount+1<fx_array_size");
                continue;
            }
            const int32_t index = CinReadI32(key);
            if (!(index >= 0 && static_cast<uint32_t>(index) < block.refCount)) {
                QV_CIN_REPORT("(ptr->FxResIndex>=0)&&(ptr->FxResIndex<mParentScene->NbRefs())");
                continue;
            }
            RefSlot* slot = &block.Refs()[index];
            const CinRes res = CinResCollection::Read(slot->entry);
            if (res.type != kCinResEffect) {
                QV_CIN_REPORT("res.GetType()==qvResCollection::FX");
                continue;
            }
            qvCinEffect& effect = state.effects[state.FxCount++];
            effect.handle = slot->handle;
            effect.hashcode = res.hashcode;
            effect.key = i;
            effect.timeSinceKey = local;
            for (int w = 0; w < 4; ++w) {
                // The words are copied as raw bits from offsets 4, 8, 12 and 16; words[2] is
                // therefore the length at kEffectLength, still in its float encoding.
                effect.words[w] = CinReadU32(key + 4 + 4 * w);
            }
            effect.matrix = ReadMatrix(key + kEffectMatrix);
        }
    }
}
