#include "playback/vst/VstFpu.h"

namespace playback::vst {

FpuCallScope::FpuCallScope() noexcept
{
    std::fegetenv(&saved_);
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
    const uint16_t x87 = VstFPUControlWord;
    __asm__ volatile("fldcw %0" : : "m"(x87));
    // SSE: every exception masked, round to nearest, no flush-to-zero or denormals-are-zero.
    const uint32_t mxcsr = 0x1F80;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
    std::fesetround(FE_TONEAREST);
#endif
}

FpuCallScope::~FpuCallScope()
{
    std::fesetenv(&saved_);
}

} // namespace playback::vst
