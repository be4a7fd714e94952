#pragma once
// A cut-scene that records every operation the library calls on it, one line each, and keeps the
// last camera and object states; its scene files are served from a map by name.

#include <map>
#include <string>
#include <vector>

#include "cinwriter/CinWriter.h"
#include "qvCinematic/qvCinematic.h"

class CinRecorder : public qvCinematic {
public:
    qvCinHandle CreateRef(uint8_t type, const char* name, const uint64_t* hashcode, uint32_t) override;
    const uint8_t* LoadScene(const char* name, const uint64_t* hashcode, uint32_t* size) override;
    void ReleaseScene(const uint8_t* buffer) override;
    void BeginScene(const qvMathMatrix& placement) override;
    qvCinHandle CreateCamera(const qvCinObjDesc& camera) override;
    void ReleaseCamera(const qvCinObjDesc& camera) override;
    void UpdateCamera(const qvCinCamState& state) override;
    qvCinHandle CreateObject(const qvCinObjDesc& object) override;
    void ReleaseObject(const qvCinObjDesc& object) override;
    void UpdateObject(const qvCinObjState& state) override;
    void OnCut(const qvCinCutEvent& cut) override;
    void OnMessage(const qvCinMessage& message) override;

    // Loads a cinematic into work memory of the size the size query gives (plus extra bytes).
    bool LoadWithInfo(const std::vector<uint8_t>& file, int32_t extraBytes = 0);
    // The objects created and not yet released.
    int32_t Live() const { return live; }

    std::vector<std::string> calls;
    std::map<std::string, std::vector<uint8_t>> sceneFiles;
    std::vector<qvCinCamState> cameras;
    std::vector<qvCinObjState> objects;
    std::vector<qvCinCutEvent> cuts;
    std::vector<std::string> messages;
    qvMathMatrix lastPlacement;
    std::vector<uint64_t> work;
    std::vector<uint8_t> cinematicFile;

private:
    qvCinHandle next = 1000;
    int32_t live = 0;
};

// A scene of one camera (id 7, absolute position and heading keys at 0 and 2 s) and one object.
CinWriterScene CinTestScene(const char* cameraName, const char* objectName);
// A two-scene cinematic: cut keys at 0 (scene 0, 2 s) and 2 s (scene 1, 2 s), duration 4 s.
CinWriterCinematic CinTestCinematic(const std::vector<CinWriterScene>& scenes);
