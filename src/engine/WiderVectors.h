#pragma once
// The engine's inner loops in wider vector code too, picked at load time on processors that have
// it; the build itself stays portable. The engine is built without contraction into fused
// multiply-adds (CMakeLists.txt), so every version rounds the same way.

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(VORLANE_ONE_VERSION)
#define VORLANE_WIDER_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
// One version: on other processors (aarch64, whose vector extensions become NEON) there is no
// choice to make, ThreadSanitizer's runtime is not up yet when the load-time choice runs, and a
// build for testing may ask for the portable version alone (VORLANE_ONE_VERSION), which is
// otherwise only run where the processor lacks the wider vectors.
#define VORLANE_WIDER_VECTORS
#endif
