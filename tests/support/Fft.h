#pragma once
// Spectra for tests that check what a signal sounds like.
#include <complex>
#include <vector>

namespace testsupport {

// In-place radix-2 FFT (size a power of two).
void Fft(std::vector<std::complex<double>>& a);

} // namespace testsupport
