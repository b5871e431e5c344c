#include "d3d_predetect.h"

void StartPreDetectD3D() {}
