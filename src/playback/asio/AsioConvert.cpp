/*
 * Turns driver sample buffers into float arrays and back through small templates, one instance per
 * sample format, direction and float width. Integer input goes through LoadInt and a reciprocal
 * scale, integer output through ScaleRound and StoreInt; float formats only change width and byte
 * order. The instances are published as named function pointers, and ConvertorsFor picks the four
 * that belong to a driver's sample type. Source and target must each hold count samples, as no
 * loop checks its bounds.
 */
#include "playback/asio/AsioConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace playback {

namespace {

// A signed integer of Bytes bytes, most significant byte first when Msb.
template <int Bytes, bool Msb> inline int32_t LoadInt(const uint8_t* p)
{
    // Assembled unsigned, so that shifting a byte into the top bits can't overflow a signed value.
    uint32_t u = 0;
    for (int i = 0; i < Bytes; ++i)
        u |= uint32_t(p[i]) << (8 * (Msb ? Bytes - 1 - i : i));
    // Moves the sample's sign bit up to bit 31, then shifts back arithmetically to extend the
    // sign. Three bytes FF FF FF give 0x00FFFFFF, shifted left by 8 0xFFFFFF00, and shifted back
    // -1. With 4 bytes the shift is 0.
    constexpr int unused = 32 - 8 * Bytes;
    return int32_t(u << unused) >> unused;
}

template <int Bytes, bool Msb> inline void StoreInt(uint8_t* p, int32_t v)
{
    // Stores the low Bytes bytes of the value; the caller has already limited it to a range that
    // fits.
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < Bytes; ++i)
        p[i] = uint8_t(u >> (8 * (Msb ? Bytes - 1 - i : i)));
}

// Widths other than 16, 18, 20 and 24 fall through to the 32-bit constant, here and in RecipOf.
template <int Bits> constexpr double ScaleOf()
{
    if constexpr (Bits == 16) return kScale16;
    if constexpr (Bits == 18) return kScale18;
    if constexpr (Bits == 20) return kScale20;
    if constexpr (Bits == 24) return kScale24;
    return kScale32;
}
template <int Bits> constexpr double RecipOf()
{
    if constexpr (Bits == 16) return kRecip16;
    if constexpr (Bits == 18) return kRecip18;
    if constexpr (Bits == 20) return kRecip20;
    if constexpr (Bits == 24) return kRecip24;
    return kRecip32;
}

// round(x * scale) on the exact product, limited to the Bits-bit range; NaN gives 0. A float
// times a scale of up to 24 bits is exact in a double; the 31-bit scale needs the wider type.
template <int Bits, typename F> inline int32_t ScaleRound(F x)
{
    using Wide = std::conditional_t<(Bits < 32 && sizeof(F) == 4), double, long double>;
    // The range is that of two's complement, one step wider below than above: for 16 bits -32768
    // to 32767. An input of -1.0 gives -32767, so -32768 is reached only by inputs below -1.0.
    constexpr Wide lo = -Wide(int64_t(1) << (Bits - 1));
    constexpr Wide hi = Wide((int64_t(1) << (Bits - 1)) - 1);
    Wide p = Wide(x) * Wide(ScaleOf<Bits>());
    // NaN is the one value that differs from itself. Limiting comes before the cast because
    // converting an out-of-range floating value to an integer is undefined.
    p = p == p ? std::clamp(p, lo, hi) : Wide(0);
    // Uses the current rounding mode, by default ties to even: 0.5 gives 0, 1.5 gives 2. Limits
    // are whole numbers, so rounding can't leave the range.
    return int32_t(std::nearbyint(p));
}

// Integer types: Bytes in the buffer, Bits of value range. Input reads (v << Shift) times the
// reciprocal of InBits (the little-endian 24-bit input reads its bytes as the top of a 32-bit word).
template <int Bytes, bool Msb, int Bits, int Shift, int InBits, typename F>
void IntIn(const void* source, F* target, int32_t count)
{
    const auto* p = static_cast<const uint8_t*>(source);
    // The product is formed in double and narrowed to F once at the end, so a float target is
    // rounded from the full result.
    constexpr double recip = RecipOf<InBits>();
    for (int32_t i = 0; i < count; ++i, p += Bytes)
        target[i] = F(double(int32_t(uint32_t(LoadInt<Bytes, Msb>(p)) << Shift)) * recip);
}

// Bytes may exceed what Bits needs; the value then sits in the low bits with its sign extended
// above. For Int32LSB16, -1.0 becomes -32767, stored as 01 80 FF FF.
template <int Bytes, bool Msb, int Bits, typename F> void IntOut(const F* source, void* target, int32_t count)
{
    auto* p = static_cast<uint8_t*>(target);
    for (int32_t i = 0; i < count; ++i, p += Bytes)
        StoreInt<Bytes, Msb>(p, ScaleRound<Bits>(source[i]));
}

template <typename Stored, bool Msb> inline Stored LoadFloat(const uint8_t* p)
{
    // The bytes are put in order in a local array and copied with memcpy, because the driver's
    // buffer need not be aligned for Stored and a pointer cast would break the aliasing rules.
    // Taking the unreversed order as native assumes a little-endian host.
    uint8_t b[sizeof(Stored)];
    for (std::size_t i = 0; i < sizeof(Stored); ++i)
        b[i] = p[Msb ? sizeof(Stored) - 1 - i : i];
    Stored v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

template <typename Stored, bool Msb> inline void StoreFloat(uint8_t* p, Stored v)
{
    uint8_t b[sizeof(Stored)];
    std::memcpy(b, &v, sizeof v);
    for (std::size_t i = 0; i < sizeof(Stored); ++i)
        p[Msb ? sizeof(Stored) - 1 - i : i] = b[i];
}

template <typename Stored, bool Msb, typename F> void FloatIn(const void* source, F* target, int32_t count)
{
    const auto* p = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i, p += sizeof(Stored))
        target[i] = F(LoadFloat<Stored, Msb>(p));
}

// No limiting here, unlike the integer outputs: values beyond -1 to +1 reach the driver as they
// are.
template <typename Stored, bool Msb, typename F> void FloatOut(const F* source, void* target, int32_t count)
{
    auto* p = static_cast<uint8_t*>(target);
    for (int32_t i = 0; i < count; ++i, p += sizeof(Stored))
        StoreFloat<Stored, Msb>(p, Stored(source[i]));
}

// Swaps each N-byte group in place, so calling it twice restores the buffer.
template <int N> void ReverseEndian(void* buffer, int32_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i, p += N)
        std::reverse(p, p + N);
}

} // namespace

void ReverseEndian3(void* buffer, int32_t count)
{
    ReverseEndian<3>(buffer, count);
}
void ReverseEndian4(void* buffer, int32_t count)
{
    ReverseEndian<4>(buffer, count);
}
void ReverseEndian8(void* buffer, int32_t count)
{
    ReverseEndian<8>(buffer, count);
}

// Defines the four pointers of one integer format. Shift and InBits concern input only; output
// depends on Bytes, Msb and Bits.
#define CV_INT_CONVERTERS(Type, Bytes, Msb, Bits, Shift, InBits)                                            \
    const TInConvert32 Type##ToSingle_FPU = &IntIn<Bytes, Msb, Bits, Shift, InBits, float>;                 \
    const TOutConvert32 SingleTo##Type##_FPU = &IntOut<Bytes, Msb, Bits, float>;                            \
    const TInConvert64 Type##ToDouble_FPU = &IntIn<Bytes, Msb, Bits, Shift, InBits, double>;                \
    const TOutConvert64 DoubleTo##Type##_FPU = &IntOut<Bytes, Msb, Bits, double>;
// Int24LSB is the one format whose input scale differs from its value width: its largest sample
// 0x7FFFFF is shifted to 0x7FFFFF00 and divided by 2147483647, giving about 0.99999988 rather than
// 1.0.
CV_INT_CONVERTERS(Int16LSB, 2, false, 16, 0, 16)
CV_INT_CONVERTERS(Int24LSB, 3, false, 24, 8, 32)
CV_INT_CONVERTERS(Int32LSB, 4, false, 32, 0, 32)
CV_INT_CONVERTERS(Int32LSB16, 4, false, 16, 0, 16)
CV_INT_CONVERTERS(Int32LSB18, 4, false, 18, 0, 18)
CV_INT_CONVERTERS(Int32LSB20, 4, false, 20, 0, 20)
CV_INT_CONVERTERS(Int32LSB24, 4, false, 24, 0, 24)
CV_INT_CONVERTERS(Int16MSB, 2, true, 16, 0, 16)
CV_INT_CONVERTERS(Int24MSB, 3, true, 24, 0, 24)
CV_INT_CONVERTERS(Int32MSB, 4, true, 32, 0, 32)
CV_INT_CONVERTERS(Int32MSB16, 4, true, 16, 0, 16)
CV_INT_CONVERTERS(Int32MSB18, 4, true, 18, 0, 18)
CV_INT_CONVERTERS(Int32MSB20, 4, true, 20, 0, 20)
CV_INT_CONVERTERS(Int32MSB24, 4, true, 24, 0, 24)
#undef CV_INT_CONVERTERS

const TInConvert32 SingleLSBToSingle_FPU = &FloatIn<float, false, float>;
// Template arguments are the stored type, whether the most significant byte comes first, and the
// host's float type.
const TInConvert32 SingleMSBToSingle_FPU = &FloatIn<float, true, float>;
const TInConvert32 DoubleLSBToSingle_FPU = &FloatIn<double, false, float>;
const TInConvert32 DoubleMSBToSingle_FPU = &FloatIn<double, true, float>;
const TOutConvert32 SingleToSingleLSB_FPU = &FloatOut<float, false, float>;
const TOutConvert32 SingleToSingleMSB_FPU = &FloatOut<float, true, float>;
const TOutConvert32 SingleToDoubleLSB_FPU = &FloatOut<double, false, float>;
const TOutConvert32 SingleToDoubleMSB_FPU = &FloatOut<double, true, float>;
const TInConvert64 SingleLSBToDouble_FPU = &FloatIn<float, false, double>;
const TInConvert64 SingleMSBToDouble_FPU = &FloatIn<float, true, double>;
const TInConvert64 DoubleLSBToDouble_FPU = &FloatIn<double, false, double>;
const TInConvert64 DoubleMSBToDouble_FPU = &FloatIn<double, true, double>;
const TOutConvert64 DoubleToSingleLSB_FPU = &FloatOut<float, false, double>;
const TOutConvert64 DoubleToSingleMSB_FPU = &FloatOut<float, true, double>;
const TOutConvert64 DoubleToDoubleLSB_FPU = &FloatOut<double, false, double>;
const TOutConvert64 DoubleToDoubleMSB_FPU = &FloatOut<double, true, double>;

bool ConvertorsFor(int32_t sampleType, TInConvertor& in, TOutConvertor& out)
{
    in = {};
    out = {};
    switch (sampleType) {
// Pastes the type name into the driver constant and the four pointer names, so a format added here
// needs its CV_INT_CONVERTERS line too.
#define CV_CASE(Type)                                                                                       \
    case ASIOST##Type:                                                                                      \
        in = {Type##ToSingle_FPU, Type##ToDouble_FPU};                                                      \
        out = {SingleTo##Type##_FPU, DoubleTo##Type##_FPU};                                                 \
        return true;
        CV_CASE(Int16LSB)
        CV_CASE(Int24LSB)
        CV_CASE(Int32LSB)
        CV_CASE(Int32LSB16)
        CV_CASE(Int32LSB18)
        CV_CASE(Int32LSB20)
        CV_CASE(Int32LSB24)
        CV_CASE(Int16MSB)
        CV_CASE(Int24MSB)
        CV_CASE(Int32MSB)
        CV_CASE(Int32MSB16)
        CV_CASE(Int32MSB18)
        CV_CASE(Int32MSB20)
        CV_CASE(Int32MSB24)
#undef CV_CASE
    case ASIOSTFloat32LSB:
        in = {SingleLSBToSingle_FPU, SingleLSBToDouble_FPU};
        out = {SingleToSingleLSB_FPU, DoubleToSingleLSB_FPU};
        return true;
    case ASIOSTFloat32MSB:
        in = {SingleMSBToSingle_FPU, SingleMSBToDouble_FPU};
        out = {SingleToSingleMSB_FPU, DoubleToSingleMSB_FPU};
        return true;
    case ASIOSTFloat64LSB:
        in = {DoubleLSBToSingle_FPU, DoubleLSBToDouble_FPU};
        out = {SingleToDoubleLSB_FPU, DoubleToDoubleLSB_FPU};
        return true;
    case ASIOSTFloat64MSB:
        in = {DoubleMSBToSingle_FPU, DoubleMSBToDouble_FPU};
        out = {SingleToDoubleMSB_FPU, DoubleToDoubleMSB_FPU};
        return true;
    default:
        return false;
    }
}

// Gives the size in the driver's buffer, not the value width: the 16 to 24 bit formats in 32-bit
// containers take 4 bytes. The default also answers 4 for types that ConvertorsFor rejects.
int AsioSampleBytes(int32_t sampleType)
{
    switch (sampleType) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
        return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
        return 3;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
        return 8;
    default:
        return 4;
    }
}

} // namespace playback
