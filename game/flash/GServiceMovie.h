#pragma once
// "Service : Movie": drives the movie library through the service lifecycle: Init gives it the memory it
// asks for (none when it asks for 0), Update advances its movies, Term stops it and frees that memory.
// Draw, Start and Stop are the base's.

#include <cstdint>

#include "frame/GService.h"

class GServiceMovie : public GService {
public:
    const char* GetName() override { return "Service : Movie"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    uint8_t* GetMemory() const { return memory; }

private:
    uint8_t* memory = nullptr;
};

GServiceMovie& GetMovieService();
