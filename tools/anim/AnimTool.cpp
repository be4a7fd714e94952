// anim dump FILE: a run-time animation block, fields separated by tabs. A skeleton block prints
//   skeleton <bone count> <flags>
// then one line per bone: <index> <id, 8 hex digits> <parent index>. A clip block prints
//   clip <channel count> <length> <looped length>
// then one line per channel: <bone id, 8 hex digits> <tracks: r t s, or -> <key counts r,t,s>
// <duration, the longest track's>. A block that is exactly a sound skeleton is read as one; anything
// else as a clip. A block that is neither prints one line with the reason and exits 1.

#include <cstdio>
#include <string>
#include <vector>

#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: anim dump FILE",
                          "Prints the bones of a skeleton block or the channels of a clip block, the run-time "
                          "animation data the game reads in place."};

void DumpSkeleton(const qvAnimSkeleton& skeleton) {
    printf("skeleton\t%d\t%u\n", skeleton.GetBoneCount(), skeleton.GetFlags());
    for (int i = 0; i < skeleton.GetBoneCount(); ++i) {
        printf("%d\t%08X\t%d\n", i, skeleton.GetBoneId(i), skeleton.GetParent(i));
    }
}

void DumpClip(const qvAnimClip& clip) {
    printf("clip\t%u\t%g\t%g\n", clip.GetChannelCount(), static_cast<double>(clip.GetLength()),
           static_cast<double>(clip.GetLoopedLength()));
    size_t at = qvAnimClip::FirstChannel();
    for (uint32_t c = 0; c < clip.GetChannelCount(); ++c) {
        qvAnimChannelView channel;
        clip.GetChannel(at, channel);
        at += channel.blockSize;
        std::string tracks;
        float duration = 0.0f;
        for (int kind = 0; kind < 3; ++kind) {
            if (channel.tracks[kind].keys > 0) {
                tracks += "rts"[kind];
                if (channel.tracks[kind].duration > duration) {
                    duration = channel.tracks[kind].duration;
                }
            }
        }
        printf("%08X\t%s\t%d,%d,%d\t%g\n", channel.boneId, tracks.empty() ? "-" : tracks.c_str(), channel.tracks[0].keys,
               channel.tracks[1].keys, channel.tracks[2].keys, static_cast<double>(duration));
    }
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("anim", path, file)) {
        return kToolExitRefused;
    }
    ToolReasonChannel quiet;
    qvLibrary& library = qvAnimGetLibrary();
    qvLogChannel* previous = library.logChannel;
    library.logChannel = &quiet;
    qvAnimSkeleton skeleton;
    const bool isSkeleton = skeleton.Validate(file.data(), file.size()) &&
                            qvAnimSkeleton::BlockSize(skeleton.GetBoneCount(), skeleton.GetFlags()) == file.size();
    int exitCode = 0;
    if (isSkeleton) {
        DumpSkeleton(skeleton);
    } else {
        ToolReasonChannel channel;
        library.logChannel = &channel;
        qvAnimClip clip;
        if (clip.Validate(file.data(), file.size())) {
            DumpClip(clip);
        } else {
            exitCode = ToolRefuse("anim", path, channel.Reason("neither a skeleton nor a clip block"));
        }
    }
    library.logChannel = previous;
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }
