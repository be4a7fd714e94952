#pragma once
// The post effects' debug pages (menu "PostFX"), one per effect by function key: "Desaturation(f2)",
// "GlowPause(f3)", "RadialBlur(f4)", "HDRI(f5)" (only when PFX_HDRI exists), "FakeDOF(f6)" and
// "RadialBlurCockpit(f7)". Each starts with "On/Off" (the effect's state when the page opened) and an
// "idle" item that applies it every frame; opening a page puts the effects under manual control for
// the rest of the run.

constexpr char kPostEffectMenu[] = "PostFX";

void PostEffectRegisterPages();
