// The rasteriser's edges built with AVX2 encodings (three-operand forms, one
// instruction for each rounding), chosen at run time where the processor has
// AVX2. The build gives this file -mavx2 -mno-fma: contracted products would
// round differently from the plain build, so FMA stays off.
#if defined(__AVX2__)
#if defined(__FMA__)
#error "raster_avx2.cpp must be built without FMA"
#endif
#define QM_RASTER_EDGES edgesAvx2
#include "codecs/raster_edges.h"
#undef QM_RASTER_EDGES
#endif
