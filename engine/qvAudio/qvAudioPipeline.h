#pragma once
// qvAudioPipeline: the base of every pipeline (a group of sources the audio service hands a client):
// its own lock over its source list, the counts of its playing sources (heard and silent) and of all
// its sources, its output node, and its place in the engine's registry of pipelines, which lists at
// most 32 (the debug page's selector reads it; a pipeline beyond that works but is not listed).
//
// The output node carries the pipeline's volume and pitch and runs the pipeline's pass when the mixing
// thread reaches it, before its inputs are processed. The pipeline's owner connects it to its target.

#include <cstdint>

#include "qvAudio/qvAudioNode.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kAudioPipelineRegistry = 32;  // pipelines the debug page can select
constexpr int32_t kAudioDebugItemCount = 16;
constexpr int32_t kAudioDebugTextLines = 8;
constexpr int32_t kAudioDebugTextSize = 64;
constexpr float kAudioDebugStep = 0.01f;

class qvAudioPipeline;

// The values a pipeline offers the debug menu; the game's page turns them into menu items.
enum qvAudioDebugItemKind : int32_t { kAudioDebugFloatItem = 0, kAudioDebugBoolItem = 1 };
struct qvAudioDebugItem {
    const char* label = nullptr;
    int32_t kind = kAudioDebugFloatItem;
    void* value = nullptr;  // float or bool
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
};
struct qvAudioDebugItems {
    qvAudioDebugItem items[kAudioDebugItemCount];
    int32_t count = 0;
    void AddFloat(const char* label, std::atomic<float>* value, float minimum, float maximum, float step);
    void AddBool(const char* label, void* value);  // a bool or std::atomic<bool>
};
// The lines a pipeline prints on the page; indented lines are drawn 10 pixels to the right.
struct qvAudioDebugText {
    char lines[kAudioDebugTextLines][kAudioDebugTextSize] = {};
    bool indented[kAudioDebugTextLines] = {};
    int32_t count = 0;
    void Print(bool indent, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// Where a pipeline draws its 3-D debug view (the game hands the renderer's debug commands); colours are
// red, green, blue, alpha.
class qvAudioDebugDraw {
public:
    virtual void Line(const qvMathVec& from, const qvMathVec& to, const uint8_t (&rgba)[4]) = 0;
    virtual void Text(const qvMathVec& at, const char* text, const uint8_t (&rgba)[4]) = 0;
    virtual void Sphere(const qvMathVec& centre, float radius, const uint8_t (&rgba)[4]) = 0;
    virtual void Cone(const qvMathVec& apex, const qvMathVec& direction, float degrees, float length,
                      const uint8_t (&rgba)[4]) = 0;

protected:
    ~qvAudioDebugDraw() = default;
};

// The node through which the engine runs a pipeline's pass.
class qvAudioPipelineNode : public qvAudioNode {
public:
    explicit qvAudioPipelineNode(qvAudioPipeline* pipeline) : qvAudioNode(0, 0), owner(pipeline) {}
    bool Prepare(qvAudioProcessContext& context) override;

private:
    qvAudioPipeline* owner;
};

class qvAudioPipeline {
public:
    explicit qvAudioPipeline(int32_t channels = 0);  // joins the registry when there is room
    virtual ~qvAudioPipeline();                      // leaves it
    qvAudioPipeline(const qvAudioPipeline&) = delete;
    qvAudioPipeline& operator=(const qvAudioPipeline&) = delete;

    // The four node values "Volume ", "Pitch  ", "Muted  " and "Paused ".
    virtual void BuildDebugPage(qvAudioDebugItems& items);
    // "Name : %s", then, indented, "Sources : %i+%i/%i" (heard, silent, all).
    virtual void DrawDebugPage(qvAudioDebugText& text);
    virtual void DrawDebug(qvAudioDebugDraw& draw) {}  // the 3-D debug view, under the graph lock
    // One pass, run by the output node before its inputs; false leaves them out.
    virtual bool Pass(qvAudioProcessContext& context) { return true; }

    qvAudioNode* GetOutputNode() { return &output; }
    bool IsRegistered() const { return registered; }

    qvSysMutex lock{"qvAudioPipeline"};
    int32_t playingAudible = 0;
    int32_t playingSilent = 0;
    int32_t sourceCount = 0;

protected:
    qvAudioPipelineNode output{this};

private:
    bool registered = false;
};

// The registry, under the engine's graph lock.
void qvAudioResetPipelineRegistry();
int32_t qvAudioGetPipelineCount();
qvAudioPipeline* qvAudioGetPipeline(int32_t index);  // null outside 0..count-1
