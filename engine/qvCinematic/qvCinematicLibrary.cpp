/*
 * Keeps one static descriptor object for the cut-scene library and hands out a reference to it.
 */
#include "qvCinematic/qvCinematicLibrary.h"

namespace {

class qvCinematicLibrary : public qvPlainLibrary {
public:
    qvCinematicLibrary() : qvPlainLibrary("qvCinematic (horror !)", 1, 5, 6, "", "") { platform = ""; }
};

qvCinematicLibrary g_library;

}  // namespace

qvLibrary& qvCinematicGetLibrary() { return g_library; }
