/*
 * Holds the installed pass as a borrowed pointer, null until set.
 */
#include "frame/CarAlphaPass.h"

namespace {

CarAlphaPass* g_carAlphaPass = nullptr;

}  // namespace

CarAlphaPass* GetCarAlphaPass() { return g_carAlphaPass; }
void SetCarAlphaPass(CarAlphaPass* pass) { g_carAlphaPass = pass; }
