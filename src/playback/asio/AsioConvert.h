#pragma once
// Sample-format converters between a driver's buffers and the host's float arrays (-1..+1): for
// every driver sample type one input converter (driver buffer to floats) and one output converter
// (floats to driver buffer), each with a 64-bit float twin of the same rule.
//
// Inputs multiply by the type's reciprocal scale; outputs multiply by the scale, round the exact
// product to the nearest integer (ties to even) and saturate to the type's range (NaN gives 0).
// Floats copy, narrow or widen; MSB types swap the bytes. Each converter is one plain loop that
// keeps no state, so the driver's thread may run them at any time.
#include "playback/asio/AsioTypes.h"

#include <cstdint>

namespace playback {

using TInConvert32 = void (*)(const void* source, float* target, int32_t count);
using TOutConvert32 = void (*)(const float* source, void* target, int32_t count);
using TInConvert64 = void (*)(const void* source, double* target, int32_t count);
using TOutConvert64 = void (*)(const double* source, void* target, int32_t count);

struct TInConvertor
{
    TInConvert32 ic32 = nullptr;
    TInConvert64 ic64 = nullptr;
};
struct TOutConvertor
{
    TOutConvert32 oc32 = nullptr;
    TOutConvert64 oc64 = nullptr;
};

// Scale constants: the integer full scale of each width and its reciprocal.
inline constexpr float kScale16 = 32767.0f, kRecip16 = 1.0f / 32767.0f;
inline constexpr float kScale18 = 131071.0f, kRecip18 = 1.0f / 131071.0f;
inline constexpr float kScale20 = 524287.0f, kRecip20 = 1.0f / 524287.0f;
inline constexpr float kScale24 = 8388607.0f, kRecip24 = 1.0f / 8388607.0f;
inline constexpr double kScale32 = 2147483647.0, kRecip32 = 1.0 / 2147483647.0;

// The converters of a sample type; false (and both pairs empty) for types without converters.
bool ConvertorsFor(int32_t sampleType, TInConvertor& in, TOutConvertor& out);

// Byte-order reversal in place over count samples.
void ReverseEndian3(void* buffer, int32_t count);
void ReverseEndian4(void* buffer, int32_t count);
void ReverseEndian8(void* buffer, int32_t count);

// The converters by name (32-bit float members; the 64-bit twins carry Double in place of Single).
#define CV_ASIO_CONVERTERS(Type)                                                                            \
    extern const TInConvert32 Type##ToSingle_FPU;                                                           \
    extern const TOutConvert32 SingleTo##Type##_FPU;                                                        \
    extern const TInConvert64 Type##ToDouble_FPU;                                                           \
    extern const TOutConvert64 DoubleTo##Type##_FPU;
CV_ASIO_CONVERTERS(Int16LSB)
CV_ASIO_CONVERTERS(Int24LSB)
CV_ASIO_CONVERTERS(Int32LSB)
CV_ASIO_CONVERTERS(Int32LSB16)
CV_ASIO_CONVERTERS(Int32LSB18)
CV_ASIO_CONVERTERS(Int32LSB20)
CV_ASIO_CONVERTERS(Int32LSB24)
CV_ASIO_CONVERTERS(Int16MSB)
CV_ASIO_CONVERTERS(Int24MSB)
CV_ASIO_CONVERTERS(Int32MSB)
CV_ASIO_CONVERTERS(Int32MSB16)
CV_ASIO_CONVERTERS(Int32MSB18)
CV_ASIO_CONVERTERS(Int32MSB20)
CV_ASIO_CONVERTERS(Int32MSB24)
#undef CV_ASIO_CONVERTERS
extern const TInConvert32 SingleLSBToSingle_FPU, SingleMSBToSingle_FPU, DoubleLSBToSingle_FPU,
    DoubleMSBToSingle_FPU;
extern const TOutConvert32 SingleToSingleLSB_FPU, SingleToSingleMSB_FPU, SingleToDoubleLSB_FPU,
    SingleToDoubleMSB_FPU;
extern const TInConvert64 SingleLSBToDouble_FPU, SingleMSBToDouble_FPU, DoubleLSBToDouble_FPU,
    DoubleMSBToDouble_FPU;
extern const TOutConvert64 DoubleToSingleLSB_FPU, DoubleToSingleMSB_FPU, DoubleToDoubleLSB_FPU,
    DoubleToDoubleMSB_FPU;

} // namespace playback
