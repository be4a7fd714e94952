#pragma once
// The math library's door: vectors, matrices, quaternions, the random generator and the descriptor.
// Curves and splines have their own headers (qvMathBezier.h, CSpline.h, CQuatSpline.h,
// CSampledTable.h, CDensityCurve.h).

#include "qvMath/CRandom.h"
#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathTypes.h"
#include "qvMath/qvMathVec.h"
