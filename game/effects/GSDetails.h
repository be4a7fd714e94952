#pragma once
// "Details": small life of the streamed world: particle spots, road patches, papers and birds, each a
// detail group (world/DetailGroup.h) found by its four-character type code. The service keeps the
// groups in order, loads, updates and draws them.
// Placeholder for the rest: the particle, road patch and paper groups are not built yet.

#include <cstdint>

#include "frame/GService.h"
#include "world/DetailGroup.h"

constexpr int32_t kDetailsMaxGroups = 8;
constexpr int32_t kDetailGroupNameSize = 32;

class GSDetails : public GService {
public:
    const char* GetName() override { return "Details"; }
    bool Init(GApplication* app) override;  // loads every group
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    // Appends a group; false (logged) when kDetailsMaxGroups are kept.
    bool AddGroup(DetailGroup* group);
    void RemoveGroup(DetailGroup* group);
    DetailGroup* FindGroup(uint32_t typeCode) const;  // the first of that code, null when none
    int32_t GetGroupCount() const { return groupCount; }
    DetailGroup* GetGroup(int32_t index) const { return index >= 0 && index < groupCount ? groups[index] : nullptr; }

    // For every group in order: "Details Group %s (%s) - %d KB" (its memory rounded down to whole KB)
    // in colour 2, its counts of loaded images in colour 6, then a line of four blanks.
    void PrintMemoryReport() const;

private:
    DetailGroup* groups[kDetailsMaxGroups] = {};
    int32_t groupCount = 0;
};

inline GSDetails& GetDetailsService() {
    static GSDetails service;
    return service;
}
