// The JPEG library's SIMD routines for compressing, which the static
// template never runs.
//
// The template only decodes JPEG pictures, but the library chooses among its
// SIMD routines, those for decoding and those for encoding alike, in one
// object, so linking it links every encoding routine too (some 135 KB on
// x86-64, the Huffman encoder's tables most of it). These definitions take
// the encoding routines' places in the template alone: nothing in the
// template sets up a JPEG compressor (the library's compressing half is not
// linked at all), so none of them is ever called, and one that were would
// end the program with its name rather than write a wrong picture. A version
// of the library with other routine names fails the link as a duplicate
// definition instead of linking these silently.
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void NeverRuns(const char* routine) {
    std::fprintf(stderr, "JPEG encoding routine %s called in a viewer that only decodes\n",
                 routine);
    std::abort();
}

} // namespace

#define QB_NEVER_RUNS(routine)                                                                     \
    extern "C" void routine() {                                                                    \
        NeverRuns(#routine);                                                                       \
    }

// The converters from each RGB layout to YCbCr (ycc) or grey.
#define QB_COLOUR_CONVERTERS(kind, simd)                                                           \
    QB_NEVER_RUNS(jsimd_extrgb_##kind##_convert_##simd)                                            \
    QB_NEVER_RUNS(jsimd_extrgbx_##kind##_convert_##simd)                                           \
    QB_NEVER_RUNS(jsimd_extbgr_##kind##_convert_##simd)                                            \
    QB_NEVER_RUNS(jsimd_extbgrx_##kind##_convert_##simd)                                           \
    QB_NEVER_RUNS(jsimd_extxbgr_##kind##_convert_##simd)                                           \
    QB_NEVER_RUNS(jsimd_extxrgb_##kind##_convert_##simd)

// The constants of those routines, whose alignment the library checks
// before it would choose one; never read either.
#define QB_NEVER_READ(constants) extern "C" alignas(64) const unsigned char constants[64] = {};

#if defined(__x86_64__)
QB_NEVER_READ(jconst_rgb_ycc_convert_sse2)
QB_NEVER_READ(jconst_rgb_ycc_convert_avx2)
QB_NEVER_READ(jconst_rgb_gray_convert_sse2)
QB_NEVER_READ(jconst_rgb_gray_convert_avx2)
QB_NEVER_READ(jconst_fdct_islow_sse2)
QB_NEVER_READ(jconst_fdct_islow_avx2)
QB_NEVER_READ(jconst_fdct_ifast_sse2)
QB_NEVER_READ(jconst_fdct_float_sse)
QB_NEVER_READ(jconst_huff_encode_one_block)
QB_NEVER_RUNS(jsimd_rgb_ycc_convert_sse2)
QB_NEVER_RUNS(jsimd_rgb_ycc_convert_avx2)
QB_NEVER_RUNS(jsimd_rgb_gray_convert_sse2)
QB_NEVER_RUNS(jsimd_rgb_gray_convert_avx2)
QB_COLOUR_CONVERTERS(ycc, sse2)
QB_COLOUR_CONVERTERS(ycc, avx2)
QB_COLOUR_CONVERTERS(gray, sse2)
QB_COLOUR_CONVERTERS(gray, avx2)
QB_NEVER_RUNS(jsimd_h2v1_downsample_sse2)
QB_NEVER_RUNS(jsimd_h2v1_downsample_avx2)
QB_NEVER_RUNS(jsimd_h2v2_downsample_sse2)
QB_NEVER_RUNS(jsimd_h2v2_downsample_avx2)
QB_NEVER_RUNS(jsimd_convsamp_sse2)
QB_NEVER_RUNS(jsimd_convsamp_avx2)
QB_NEVER_RUNS(jsimd_convsamp_float_sse2)
QB_NEVER_RUNS(jsimd_fdct_islow_sse2)
QB_NEVER_RUNS(jsimd_fdct_islow_avx2)
QB_NEVER_RUNS(jsimd_fdct_ifast_sse2)
QB_NEVER_RUNS(jsimd_fdct_float_sse)
QB_NEVER_RUNS(jsimd_quantize_sse2)
QB_NEVER_RUNS(jsimd_quantize_avx2)
QB_NEVER_RUNS(jsimd_quantize_float_sse2)
QB_NEVER_RUNS(jsimd_huff_encode_one_block_sse2)
QB_NEVER_RUNS(jsimd_encode_mcu_AC_first_prepare_sse2)
QB_NEVER_RUNS(jsimd_encode_mcu_AC_refine_prepare_sse2)
#elif defined(__aarch64__)
QB_COLOUR_CONVERTERS(ycc, neon)
QB_COLOUR_CONVERTERS(gray, neon)
QB_NEVER_RUNS(jsimd_h2v1_downsample_neon)
QB_NEVER_RUNS(jsimd_h2v2_downsample_neon)
QB_NEVER_RUNS(jsimd_convsamp_neon)
QB_NEVER_RUNS(jsimd_fdct_islow_neon)
QB_NEVER_RUNS(jsimd_fdct_ifast_neon)
QB_NEVER_RUNS(jsimd_quantize_neon)
QB_NEVER_RUNS(jsimd_huff_encode_one_block_neon)
QB_NEVER_RUNS(jsimd_encode_mcu_AC_first_prepare_neon)
QB_NEVER_RUNS(jsimd_encode_mcu_AC_refine_prepare_neon)
#endif
