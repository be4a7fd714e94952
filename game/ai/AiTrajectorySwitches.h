#pragma once
// Off switches of the opponents' driving aids: the trajectory optimiser (no optimised paths are fetched,
// extended or submitted) and the obstacle parser.

struct AiTrajectorySwitches {
    bool pathOptimizerOff = false;
    bool obstacleParserOff = false;
};

inline AiTrajectorySwitches& GetAiTrajectorySwitches() {
    static AiTrajectorySwitches switches;
    return switches;
}
