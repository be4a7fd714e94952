#pragma once
// The small description records of the interior banks: `MUSD` "MusicDesc" names a music, `WTHD`
// "WeatherDesc" a weather configuration (a zero-terminated text in the bank image after the entity's
// part, padded to 4 bytes), and `_CAM`/`CACI` "Camera", a camera placement: its matrix is the entity's,
// its two words are the field of view in radians and the reference aspect ratio (stored as floats).

#include <cstdint>

#include "scenaric/Entity.h"

class SCTextDescription : public Entity {
public:
    // The entity's part, then the text; false when the text does not end in the element.
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    const char* text = nullptr;
};

class SCMusicDesc : public SCTextDescription {
public:
    const char* GetTypeName() override { return "MusicDesc"; }
};

class SCWeatherDesc : public SCTextDescription {
public:
    const char* GetTypeName() override { return "WeatherDesc"; }
};

class SCCamera : public Entity {
public:
    const char* GetTypeName() override { return "Camera"; }
    bool Load(SCBankReader& reader) override;  // the entity's part, then the two words
    void CopyTo(MngActor* manager, Entity* instance) override;

    float GetFov() const;          // radians
    float GetReferenceAspect() const;

    uint32_t valueA = 0;
    uint32_t valueB = 0;
};
