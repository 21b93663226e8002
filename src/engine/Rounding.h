#pragma once
// Rounding to the nearest integer, halves to even, without a library call.

namespace engine {

constexpr double kRoundHalfEvenShift = 6755399441055744.0; // 1.5 x 2^52: no fraction bits left

// std::nearbyint in the default rounding mode for |x| < 2^51; larger values come back within a few
// units of x, so a caller that clamps to a smaller range gets nearbyint's result everywhere.
[[gnu::always_inline]] inline double RoundHalfEven(double x)
{
    return (x + kRoundHalfEvenShift) - kRoundHalfEvenShift;
}

} // namespace engine
