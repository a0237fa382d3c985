// The rasteriser's edges built with AVX2 encodings (three-operand forms, one
// instruction for each rounding), chosen at run time where the processor has
// AVX2. The build gives this file -mavx2 -mno-fma: contracted products would
// round differently from the plain build, so FMA stays off.
//
// Where the build gives no AVX2 (other processors, Windows, unoptimised
// builds, in which the standard library's templates would stay out of line
// and could carry AVX2 encodings into the plain build), this is the plain
// code a second time, which nothing calls on other processors.
#if defined(__FMA__)
#error "raster_avx2.cpp must be built without FMA"
#endif
#define QM_RASTER_EDGES edgesAvx2
#include "codecs/raster_edges.h"
#undef QM_RASTER_EDGES
