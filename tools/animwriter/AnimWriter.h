#pragma once
// Writers of the animation data the game reads: skeleton images (the layout qvAnimSkeleton reads)
// and XML files of key controllers. Shared by the tests' fixtures and the benchmarks.

#include <cstdint>
#include <string>
#include <vector>

class qvAnimController;

struct AnimSkeletonBone {
    std::string name;  // at most 63 characters
    int32_t parent;    // -1 for the root
};

// False when there are more bones than a skeleton holds or a name is too long.
bool WriteAnimSkeleton(const std::vector<AnimSkeletonBone>& bones, std::vector<uint8_t>& image);

// A file whose root "Controllers" holds one element per controller, named "Track<n>", in the XML form
// of the controllers; false when the document cannot be built or saved.
bool WriteAnimControllerFile(const std::string& path, const std::vector<qvAnimController*>& controllers);
