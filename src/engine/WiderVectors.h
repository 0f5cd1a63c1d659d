#pragma once
// The engine's inner loops in wider vector code too, picked at load time on processors that have
// it; the build itself stays portable. The engine is built without contraction into fused
// multiply-adds (CMakeLists.txt), so every version rounds the same way.

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime is not up yet when the load-time choice between versions runs.
#define VORLANE_WIDER_VECTORS
#else
#define VORLANE_WIDER_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
