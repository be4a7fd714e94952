#pragma once
// The descriptor every engine library registers: its name, version, build stamp and log channel.
// A host configures a library by writing its descriptor's settings before Init.

#include <cstdint>

class qvLogChannel;

class qvLibrary {
public:
    qvLibrary(const char* name, int major, int minor, int patch, const char* buildDate, const char* buildTime);
    virtual ~qvLibrary() = default;
    virtual bool Init() = 0;
    virtual void Term() = 0;

    uint32_t reserved[2] = {0, 0};
    const char* name;
    int32_t version[3];
    const char* buildDate;
    const char* buildTime;
    const char* platform = "PC";
    const char* flavour = "O";
    qvLogChannel* logChannel = nullptr;
    bool initialised = false;
    bool loggingEnabled = false;
};

// A descriptor for code that has no Init or Term of its own (the game's own code, tests).
class qvPlainLibrary : public qvLibrary {
public:
    using qvLibrary::qvLibrary;
    bool Init() override { initialised = true; return true; }
    void Term() override { initialised = false; }
};
