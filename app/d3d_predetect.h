// Direct3D pre-detection: probes the first display adapter on a thread of its
// own, for the debug output only.
#pragma once

// Starts the probe thread at most once per process.
void StartPreDetectD3D();
