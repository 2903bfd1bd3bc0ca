/* A small DLL whose code is AVX2, FMA and SSE4.x: the listing golden of the VEX decoder.
 * Built by build.sh; the committed simd64.dll is what the tests read. */
#include <immintrin.h>
#include <stdint.h>
#include <windows.h>

/* The loop adds eight floats per 256-bit step, and the scalar loop handles the n%8 left over. With
   n = 13, elements 0 to 7 are vector and 8 to 12 are scalar. */
__declspec(dllexport) void AddFloats(float *dst, const float *a, const float *b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
  for (; i < n; ++i) dst[i] = a[i] + b[i];
}

/* Computes dst[k] = a[k]*b[k] + c[k] for four doubles, with a single rounding from the fused
   multiply-add. */
__declspec(dllexport) void MulAdd(double *dst, const double *a, const double *b, const double *c) {
  _mm256_storeu_pd(dst, _mm256_fmadd_pd(_mm256_loadu_pd(a), _mm256_loadu_pd(b), _mm256_loadu_pd(c)));
}

__declspec(dllexport) int SumInts(const int *v, int n) {
  __m256i acc = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) acc = _mm256_add_epi32(acc, _mm256_loadu_si256((const __m256i *)(v + i)));
  /* Adding the two 128-bit halves leaves four lanes, and the two horizontal adds then bring the
     full sum into lane 0. */
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_hadd_epi32(s, s);
  s = _mm_hadd_epi32(s, s);
  int total = _mm_cvtsi128_si32(s);
  for (; i < n; ++i) total += v[i];
  return total;
}

__declspec(dllexport) void ClampBytes(uint8_t *p, int n, uint8_t lo, uint8_t hi) {
  /* The unsigned max against lo, then the min against hi, clamps each byte into lo..hi. */
  __m256i vlo = _mm256_set1_epi8((char)lo), vhi = _mm256_set1_epi8((char)hi);
  for (int i = 0; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256((const __m256i *)(p + i));
    _mm256_storeu_si256((__m256i *)(p + i), _mm256_min_epu8(_mm256_max_epu8(x, vlo), vhi));
  }
}

/* SSE4.1/4.2 intrinsics: under -mavx2 they are VEX-encoded. */
__declspec(dllexport) int FindByte(const char *s, char c) {
  /* Reads 16 bytes of s. The result is the index of the first byte equal to c, before the first
     NUL in either operand, or 16 when there is none. */
  __m128i needle = _mm_set1_epi8(c);
  __m128i hay = _mm_loadu_si128((const __m128i *)s);
  return _mm_cmpistri(needle, hay, _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY);
}

__declspec(dllexport) int MinOfFour(const int *v) {
  __m128i x = _mm_loadu_si128((const __m128i *)v);
  /* 0x4E swaps the 64-bit halves and 0xB1 swaps neighbouring lanes. After the two mins, every lane
     holds the minimum. */
  x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0xB1));
  return _mm_extract_epi32(x, 0);
}

__declspec(dllexport) void Gather(float *dst, const float *base, const int *index) {
  __m256i idx = _mm256_loadu_si256((const __m256i *)index);
  /* Computes dst[k] = base[index[k]], with scale 4 being the size of a float. */
  _mm256_storeu_ps(dst, _mm256_i32gather_ps(base, idx, 4));
}

__declspec(dllexport) double Dot(const double *a, const double *b) {
  /* In mask 0x31, the high nibble multiplies both lanes and the low nibble writes the sum to lane
     0. The sum is then rounded to the nearest integer. */
  __m128d x = _mm_dp_pd(_mm_loadu_pd(a), _mm_loadu_pd(b), 0x31);
  return _mm_cvtsd_f64(_mm_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance, (void)reason, (void)reserved;
  return TRUE;
}
