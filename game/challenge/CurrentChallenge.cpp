/*
 * Builds mission images from the current description's controls and the caller's objects, and
 * keeps them in one process-wide challenge. Both launches hand their own buffer, source and name
 * to one shared helper. A request by name changes only name, source and marker, so images from
 * earlier launches stay until a reset or the next launch into the same buffer.
 */
#include "challenge/CurrentChallenge.h"

#include <cstdio>

#include "challenge/IGEFile.h"

namespace {

bool Launch(std::vector<uint8_t>& buffer, int32_t source, const char* name, const IGEObject* objects,
            uint32_t objectCount) {
    CurrentChallenge& current = GetCurrentChallenge();
    buffer.clear();
    buffer.shrink_to_fit();
    // Ten objects give (10 + 4) x 500 = 7000 bytes, the limit the writer checks against.
    buffer.resize((objectCount + kHandOverSpareObjects) * kHandOverBytesPerObject);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    const bool written = IGEFile::WriteMission(buffer.data(), size, current.description.controls, objects, objectCount);
    // A failed write leaves an empty buffer, yet source and name below still change.
    buffer.resize(written ? size : 0);
    current.description.source = source;
    snprintf(current.description.name, sizeof current.description.name, "%s", name);
    return written;
}

}  // namespace

void CurrentChallenge::SetRequest(const char* name, int32_t source, uint32_t requestMarker) {
    snprintf(description.name, sizeof description.name, "%s", name ? name : "");
    description.source = source;
    marker = requestMarker;
}

void CurrentChallenge::Reset() {
    description.ResetToDefaults();
    description.source = kChallengeSourceNone;
    description.name[0] = '\0';
    marker = 0;
    trialRunImage = {};
    instantImage = {};
    driveInImage = {};
}

CurrentChallenge& GetCurrentChallenge() {
    static CurrentChallenge current;
    return current;
}

bool LaunchTrialRun(const IGEObject* objects, uint32_t objectCount) {
    return Launch(GetCurrentChallenge().trialRunImage, kChallengeSourceTrialRun, kTrialRunName, objects, objectCount);
}

bool LaunchInstantChallenge(const IGEObject* objects, uint32_t objectCount) {
    return Launch(GetCurrentChallenge().instantImage, kChallengeSourceInstant, kInstantChallengeName, objects,
                  objectCount);
}
