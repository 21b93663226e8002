#pragma once
// Floating-point state around calls into plug-in code. Plug-ins are built by others: some leave
// exceptions unmasked, flush-to-zero on or another rounding mode behind, and library
// constructors run by dlopen may do the same. The host therefore enters plug-in code with pending
// exceptions cleared and a known state loaded (all exceptions masked, round to nearest, 64-bit x87
// precision: control word 0x133F), and puts its own state back afterwards.
#include <cfenv>
#include <cstdint>

namespace playback::vst {

inline constexpr uint16_t VstFPUControlWord = 0x133F;

// Dispatcher calls, the host callback, entry points and dlopen: full save, clear, load, restore.
class FpuCallScope
{
  public:
    FpuCallScope() noexcept;
    ~FpuCallScope();
    FpuCallScope(const FpuCallScope&) = delete;
    FpuCallScope& operator=(const FpuCallScope&) = delete;

  private:
    std::fenv_t saved_;
};

// Processing calls: only the control words are kept (a few cycles), nothing is loaded.
class FpuKeepScope
{
  public:
    FpuKeepScope() noexcept
    {
#if defined(__x86_64__)
        __asm__ volatile("stmxcsr %0" : "=m"(mxcsr_));
        __asm__ volatile("fnstcw %0" : "=m"(x87_));
#endif
    }
    ~FpuKeepScope()
    {
#if defined(__x86_64__)
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr_));
        __asm__ volatile("fldcw %0" : : "m"(x87_));
#endif
    }
    FpuKeepScope(const FpuKeepScope&) = delete;
    FpuKeepScope& operator=(const FpuKeepScope&) = delete;

  private:
    uint32_t mxcsr_ = 0;
    uint16_t x87_ = 0;
};

} // namespace playback::vst
