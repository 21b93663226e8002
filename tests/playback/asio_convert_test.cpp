// Sample-format converters: the edge values of every type in both directions, saturation of the
// integer outputs, round trips of every 16- and 24-bit code in both byte orders, and 32-bit
// outputs against the exactly rounded product.
#include "playback/asio/AsioConvert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace playback;

namespace {

using Bytes = std::vector<uint8_t>;

// Converts one float to a sample of the given type and returns its bytes as they lie in memory.
// The lookup must succeed, because the converter is called through the pointer that it fills in.
Bytes Out32(int32_t type, float x)
{
    TInConvertor in;
    TOutConvertor out;
    EXPECT_TRUE(ConvertorsFor(type, in, out)) << type;
    // Four bytes of 0xEE follow the sample, and the first of them is compared after the call. A
    // 3-byte type written as a whole 32-bit word would show up there.
    Bytes b(std::size_t(AsioSampleBytes(type)) + 4, 0xEE);
    out.oc32(&x, b.data(), 1);
    EXPECT_EQ(b[std::size_t(AsioSampleBytes(type))], 0xEE) << "wrote past the sample";
    // The extra bytes go before returning, since comparing two vectors also compares their sizes.
    b.resize(std::size_t(AsioSampleBytes(type)));
    return b;
}

// The double counterpart of Out32, without bytes behind the sample and without a check of the
// lookup.
Bytes Out64(int32_t type, double x)
{
    TInConvertor in;
    TOutConvertor out;
    ConvertorsFor(type, in, out);
    Bytes b(std::size_t(AsioSampleBytes(type)));
    out.oc64(&x, b.data(), 1);
    return b;
}

// Reads one stored sample back as a float. The bytes given must cover the whole sample, as the
// converter gets a bare pointer and no length.
float In32(int32_t type, const Bytes& b)
{
    TInConvertor in;
    TOutConvertor out;
    EXPECT_TRUE(ConvertorsFor(type, in, out));
    float f = 0;
    in.ic32(b.data(), &f, 1);
    return f;
}

// The low `bytes` bytes of v in two's complement, lowest first. Going through uint64_t keeps the
// sign bits, so Le(-32767, 2) is 01 80 and Le(-32768, 4) is 00 80 FF FF. At most 8 bytes can be
// asked for, or the shift would exceed the word.
Bytes Le(int64_t v, int bytes)
{
    Bytes b;
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return b;
}
// The same bytes in reverse order: Be(-32767, 2) is 80 01.
Bytes Be(int64_t v, int bytes)
{
    Bytes b = Le(v, bytes);
    return {b.rbegin(), b.rend()};
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// What the live block handler makes of the 16-bit sample -32768.
const float kMinus32768 = -32768.0f / 32767.0f;

// One float and the bytes it must become. The expected bytes span the whole storage of the type,
// so a 16-bit value kept in a 32-bit word needs four, sign extension included.
struct OutCase
{
    int32_t type;
    float x;
    Bytes expected;
};

} // namespace

TEST(AsioConvert, OutputEdgeValuesAndSaturation)
{
    // Full scale is the largest positive code, so -1.0 gives -32767 and not -32768. The tie is 0.5
    // * 32767 = 16383.5, which goes to the even 16384. kMinus32768 lies just below -1: times 32767
    // it is the lowest 16-bit code, but times 8388607 it is about -8388863, past the 24-bit range,
    // and saturates to -8388608. NaN becomes 0 in the integer types.
    const OutCase cases[] = {
        // 16-bit: ties to even, full scale, the handler's -32768, saturation
        {ASIOSTInt16LSB, 0.5f, Le(16384, 2)},
        {ASIOSTInt16LSB, 1.0f, Le(32767, 2)},
        {ASIOSTInt16LSB, -1.0f, Le(-32767, 2)},
        {ASIOSTInt16LSB, kMinus32768, Le(-32768, 2)},
        {ASIOSTInt16LSB, 2.0f, Le(32767, 2)},
        {ASIOSTInt16LSB, -2.0f, Le(-32768, 2)},
        {ASIOSTInt16LSB, kNaN, Le(0, 2)},
        {ASIOSTInt16LSB, kInf, Le(32767, 2)},
        {ASIOSTInt16LSB, -kInf, Le(-32768, 2)},
        {ASIOSTInt16MSB, 1.0f, Be(32767, 2)},
        {ASIOSTInt16MSB, kMinus32768, Be(-32768, 2)},
        // 24-bit: -1 gives 01 00 80; beyond full scale it saturates instead of wrapping
        {ASIOSTInt24LSB, -1.0f, {0x01, 0x00, 0x80}},
        {ASIOSTInt24LSB, 1.0f, {0xFF, 0xFF, 0x7F}},
        {ASIOSTInt24LSB, kMinus32768, {0x00, 0x00, 0x80}},
        {ASIOSTInt24LSB, 2.0f, {0xFF, 0xFF, 0x7F}},
        {ASIOSTInt24LSB, kNaN, {0, 0, 0}},
        {ASIOSTInt24MSB, -1.0f, {0x80, 0x00, 0x01}},
        {ASIOSTInt24MSB, -kInf, {0x80, 0x00, 0x00}},
        // 32-bit
        {ASIOSTInt32LSB, 1.0f, Le(2147483647, 4)},
        {ASIOSTInt32LSB, -1.0f, Le(-2147483647, 4)},
        {ASIOSTInt32LSB, kMinus32768, Le(INT32_MIN, 4)},
        {ASIOSTInt32LSB, 0.5f, Le(1073741824, 4)}, // 1073741823.5 to even
        {ASIOSTInt32LSB, 2.0f, Le(INT32_MAX, 4)},
        {ASIOSTInt32LSB, kNaN, Le(0, 4)},
        {ASIOSTInt32MSB, 1.0f, Be(2147483647, 4)},
        // 16..24-bit values in 32-bit words
        {ASIOSTInt32LSB16, 1.0f, Le(32767, 4)},
        {ASIOSTInt32LSB16, 2.0f, Le(32767, 4)},
        {ASIOSTInt32LSB16, kMinus32768, Le(-32768, 4)},
        {ASIOSTInt32LSB18, 1.0f, Le(131071, 4)},
        {ASIOSTInt32LSB18, -kInf, Le(-131072, 4)},
        {ASIOSTInt32LSB20, -1.0f, Le(-524287, 4)},
        {ASIOSTInt32LSB24, 1.0f, Le(8388607, 4)},
        {ASIOSTInt32LSB24, 2.0f, Le(8388607, 4)},
        {ASIOSTInt32MSB16, 1.0f, Be(32767, 4)},
        {ASIOSTInt32MSB18, -1.0f, Be(-131071, 4)},
        {ASIOSTInt32MSB20, 1.0f, Be(524287, 4)},
        {ASIOSTInt32MSB24, kNaN, Be(0, 4)},
        // floats copy, swap, widen
        {ASIOSTFloat32MSB, 1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {ASIOSTFloat32LSB, 1.0f, {0x00, 0x00, 0x80, 0x3F}},
        {ASIOSTFloat32LSB, 2.0f, {0x00, 0x00, 0x00, 0x40}},
        {ASIOSTFloat64LSB, 1.0f, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {ASIOSTFloat64MSB, -2.0f, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const OutCase& c : cases)
        EXPECT_EQ(Out32(c.type, c.x), c.expected) << "type " << c.type << " x " << c.x;
}

TEST(AsioConvert, DoubleTwinsFollowTheSameRules)
{
    // One case from each kind of rule is enough here: a rounding tie, the 24-bit byte layout,
    // saturation, NaN in a wider word, and narrowing to a swapped float.
    EXPECT_EQ(Out64(ASIOSTInt16LSB, 0.5), Le(16384, 2));
    EXPECT_EQ(Out64(ASIOSTInt24LSB, -1.0), (Bytes{0x01, 0x00, 0x80}));
    EXPECT_EQ(Out64(ASIOSTInt32MSB, 2.0), Be(INT32_MAX, 4));
    EXPECT_EQ(Out64(ASIOSTInt32LSB16, std::nan("")), Le(0, 4));
    EXPECT_EQ(Out64(ASIOSTFloat32MSB, 1.0), (Bytes{0x3F, 0x80, 0x00, 0x00}));
    TInConvertor in;
    TOutConvertor out;
    ASSERT_TRUE(ConvertorsFor(ASIOSTInt16MSB, in, out));
    const Bytes b = Be(-32768, 2);
    double d = 0;
    in.ic64(b.data(), &d, 1);
    // The exact quotient is -32768 / 32767. The literal is rounded to seven decimals, hence a
    // tolerance instead of equality.
    EXPECT_NEAR(d, -1.0000305, 1e-7);
}

TEST(AsioConvert, InputEdgeValues)
{
    // Inputs divide by the largest positive code, so the lowest code comes out slightly beyond -1
    // and is not clamped.
    EXPECT_NEAR(In32(ASIOSTInt16LSB, Le(-32768, 2)), -1.0000305f, 1e-7);
    EXPECT_EQ(In32(ASIOSTInt16LSB, Le(32767, 2)), 1.0f);
    EXPECT_EQ(In32(ASIOSTInt16MSB, Be(-32767, 2)), -1.0f);
    // The bytes 80 00 01 are the code -8388607, which is exactly minus full scale.
    EXPECT_EQ(In32(ASIOSTInt24MSB, {0x80, 0x00, 0x01}), -1.0f);
    // the little-endian 24-bit input reads its bytes as the top of a 32-bit word
    EXPECT_EQ(In32(ASIOSTInt24LSB, {0x00, 0x00, 0x80}), float(-2147483648.0 / 2147483647.0));
    // The bytes 00 00 40 are read as the word 0x40000000, or 1073741824, and divided by the 32-bit
    // full scale. The code alone would be 4194304, divided by 8388607.
    EXPECT_EQ(In32(ASIOSTInt24LSB, {0x00, 0x00, 0x40}), float(1073741824.0 / 2147483647.0));
    EXPECT_EQ(In32(ASIOSTInt32LSB, Le(INT32_MIN, 4)), float(-2147483648.0 / 2147483647.0));
    EXPECT_EQ(In32(ASIOSTInt32MSB18, Be(131071, 4)), 1.0f);
    EXPECT_EQ(In32(ASIOSTInt32LSB20, Le(-524287, 4)), -1.0f);
    EXPECT_EQ(In32(ASIOSTFloat32MSB, {0x3F, 0x80, 0x00, 0x00}), 1.0f);
    EXPECT_EQ(In32(ASIOSTFloat64MSB, {0xC0, 0, 0, 0, 0, 0, 0, 0}), -2.0f);
    // A NaN in the buffer must reach the caller as a NaN; the float input does not turn it into
    // zero.
    EXPECT_TRUE(std::isnan(In32(ASIOSTFloat32LSB, {0x00, 0x00, 0xC0, 0x7F})));
}

TEST(AsioConvert, TypesWithoutConvertersAndSampleSizes)
{
    // The input pointer starts out set, so the first failed lookup has to clear it. A lookup that
    // merely returned false would leave a converter of another type behind.
    TInConvertor in{SingleLSBToSingle_FPU, nullptr};
    TOutConvertor out{SingleToSingleLSB_FPU, nullptr};
    for (int32_t type : {int32_t(ASIOSTDSDInt8LSB1), int32_t(ASIOSTDSDInt8NER8), int32_t(5), int32_t(99), int32_t(-1)}) {
        EXPECT_FALSE(ConvertorsFor(type, in, out)) << type;
        EXPECT_EQ(in.ic32, nullptr);
        EXPECT_EQ(out.oc64, nullptr);
    }
    EXPECT_EQ(AsioSampleBytes(ASIOSTInt16MSB), 2);
    // Storage size, not precision, is what counts: packed 24-bit samples take 3 bytes, while 16
    // bits in a 32-bit word take 4. A size is also given for a type that has no converters, as the
    // DSD line shows.
    EXPECT_EQ(AsioSampleBytes(ASIOSTInt24LSB), 3);
    EXPECT_EQ(AsioSampleBytes(ASIOSTFloat64MSB), 8);
    EXPECT_EQ(AsioSampleBytes(ASIOSTInt32LSB16), 4);
    EXPECT_EQ(AsioSampleBytes(ASIOSTDSDInt8LSB1), 4);
}

// Every code of the 16- and 24-bit types, in both byte orders, comes back unchanged through
// float; the little-endian 24-bit input (scaled by 256 / 2147483647) loses one code at most.
TEST(AsioConvert, EveryCodeRoundTrips)
{
    // `bits` is the number of significant bits, which may be fewer than the storage holds, and
    // `maxDrift` is the largest accepted distance between a code and its return, in codes.
    struct Type
    {
        int32_t type;
        int bits;
        int maxDrift;
    };
    // Only the last entry may drift, as its two directions use different scales. Code 8388607 is
    // read as 2147483392 / 2147483647, about 0.99999988, and times 8388607 that rounds to 8388606.
    const Type types[] = {{ASIOSTInt16LSB, 16, 0},   {ASIOSTInt16MSB, 16, 0},   {ASIOSTInt32LSB16, 16, 0},
                          {ASIOSTInt32MSB16, 16, 0}, {ASIOSTInt32LSB18, 18, 0}, {ASIOSTInt32MSB18, 18, 0},
                          {ASIOSTInt32LSB20, 20, 0}, {ASIOSTInt32MSB20, 20, 0}, {ASIOSTInt24MSB, 24, 0},
                          {ASIOSTInt32LSB24, 24, 0}, {ASIOSTInt32MSB24, 24, 0}, {ASIOSTInt24LSB, 24, 1}};
    for (const Type& t : types) {
        TInConvertor in;
        TOutConvertor out;
        ASSERT_TRUE(ConvertorsFor(t.type, in, out));
        const int bytes = AsioSampleBytes(t.type);
        // This relies on the numbering of the types: the big-endian ones used here lie below
        // ASIOSTInt16LSB. A type added to the table must fit that split, or its bytes are built in
        // the wrong order.
        const bool msb = t.type < ASIOSTInt16LSB;
        // All codes of the width: 65536 for 16 bits and 16777216 for 24 bits. The latter in 32-bit
        // words take 64 MiB in each of the two byte arrays.
        const int64_t count = int64_t(1) << t.bits;
        std::vector<uint8_t> codes(std::size_t(count * bytes)), back(codes.size());
        // Index i stands for the code i - count / 2, so 16 bits run from -32768 to 32767. The
        // shift through uint64_t also fills the upper bytes of wider words with the sign.
        for (int64_t i = 0; i < count; ++i)
            for (int k = 0; k < bytes; ++k)
                codes[std::size_t(i * bytes + k)] =
                    uint8_t(uint64_t(i - count / 2) >> (8 * (msb ? bytes - 1 - k : k)));
        std::vector<float> f(static_cast<std::size_t>(count));
        in.ic32(codes.data(), f.data(), int32_t(count));
        out.oc32(f.data(), back.data(), int32_t(count));
        int64_t worst = 0, changed = 0;
        for (int64_t i = 0; i < count; ++i) {
            // The bytes are joined without sign extension, which is enough for a distance between
            // codes of the same sign: 0x800000 and 0x800001 differ by 1. A code that crossed zero
            // would give a huge distance and fail.
            int64_t a = 0, b = 0;
            for (int k = 0; k < bytes; ++k) {
                const int shift = 8 * (msb ? bytes - 1 - k : k);
                a |= int64_t(codes[std::size_t(i * bytes + k)]) << shift;
                b |= int64_t(back[std::size_t(i * bytes + k)]) << shift;
            }
            // `worst` is the largest distance met and `changed` the number of codes that moved at
            // all, which tells a lone slip from a shifted range when the test fails.
            worst = std::max(worst, std::abs(a - b));
            changed += a != b;
        }
        EXPECT_LE(worst, t.maxDrift) << "type " << t.type;
        if (t.maxDrift == 0) {
            EXPECT_EQ(changed, 0) << "type " << t.type;
        }
    }
}

// round(x * 2147483647) of the exact product, ties to even, saturated: checked against integer
// arithmetic on the float's mantissa for a spread of bit patterns and for the rounding ties.
TEST(AsioConvert, Int32OutputsRoundTheExactProduct)
{
    // The expected result without floating-point rounding. For 0.5 the mantissa is 8388608 and the
    // shift 24; the quotient is 1073741823 with a remainder of exactly half, and as it is odd it
    // goes up to 1073741824.
    const auto reference = [](float x) -> int64_t {
        if (std::isnan(x)) return 0;
        if (std::isinf(x)) return x > 0 ? INT32_MAX : INT32_MIN;
        int exp = 0;
        const float m = std::frexp(x, &exp); // x = m * 2^exp, 0.5 <= |m| < 1
        // A float has at most 24 significant bits, so m * 2^24 is a whole number and the cast
        // loses nothing.
        const __int128 mant = __int128(std::ldexp(double(m), 24));
        __int128 p = mant * 2147483647;            // x * scale = p * 2^(exp - 24)
        const int shift = 24 - exp;
        __int128 r;
        if (shift <= 0) {
            // With no fraction left the product is only shifted up. Its magnitude stays below
            // 2^55, so up to 40 places fit in 128 bits; beyond that 2^80 takes its place, which
            // saturates just the same.
            r = shift < -40 ? (p < 0 ? -(__int128(1) << 80) : __int128(1) << 80) : p << -shift;
        } else if (shift >= 120) {
            // The product is then below 2^-65 and rounds to zero. Very small floats would
            // otherwise ask for shifts of 128 and more, which the type does not allow.
            r = 0;
        } else {
            // Rounding works on the magnitude and puts the sign back afterwards, because a right
            // shift of a negative number rounds towards minus infinity.
            const bool negative = p < 0;
            const __int128 a = negative ? -p : p;
            __int128 q = a >> shift;
            const __int128 rem = a - (q << shift), half = __int128(1) << (shift - 1);
            if (rem > half || (rem == half && (q & 1))) ++q;
            r = negative ? -q : q;
        }
        if (r > INT32_MAX) return INT32_MAX;
        if (r < INT32_MIN) return INT32_MIN;
        return int64_t(r);
    };
    std::vector<float> xs;
    // About a million patterns, NaNs and denormals among them. The odd step varies the low
    // mantissa bits too, and the 64-bit counter lets the loop end, where a 32-bit one would wrap.
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 4099)
        xs.push_back(std::bit_cast<float>(uint32_t(bits)));
    // ties: k + 0.5 over the scale, where the float can hold them
    for (int64_t k : {1, 3, 1000001, 1073741823, -1073741824, 16777215})
        xs.push_back(float((double(k) + 0.5) / 2147483647.0));
    std::vector<int32_t> lsb(xs.size()), msb(xs.size());
    SingleToInt32LSB_FPU(xs.data(), lsb.data(), int32_t(xs.size()));
    SingleToInt32MSB_FPU(xs.data(), msb.data(), int32_t(xs.size()));
    int failures = 0;
    // Stops after ten mismatches, so that a broken converter does not flood the log with a million
    // lines.
    for (std::size_t i = 0; i < xs.size() && failures < 10; ++i) {
        const int64_t want = reference(xs[i]);
        // The big-endian result is swapped back before comparing, which assumes a little-endian
        // machine.
        if (lsb[i] != want || int32_t(__builtin_bswap32(uint32_t(msb[i]))) != want) {
            ADD_FAILURE() << "x " << xs[i] << " gives " << lsb[i] << ", exact " << want;
            ++failures;
        }
    }
}

TEST(AsioConvert, FloatsCopyAndSwapBitExactly)
{
    std::vector<float> xs;
    // The step 65537 is 0x10001, so both 16-bit halves of a pattern hold the same number: 65536
    // patterns from 0x00000000 to 0xFFFFFFFF, with every sign and exponent present.
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 65537)
        xs.push_back(std::bit_cast<float>(uint32_t(bits)));
    const auto n = int32_t(xs.size());
    std::vector<uint32_t> stored(xs.size()), back(xs.size());
    std::vector<float> f(xs.size());
    SingleToSingleMSB_FPU(xs.data(), stored.data(), n);
    SingleMSBToSingle_FPU(stored.data(), f.data(), n);
    // Compared as integers, since a NaN is unequal to itself and -0.0 equals 0.0 as floats.
    std::memcpy(back.data(), f.data(), f.size() * 4);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_EQ(stored[i], __builtin_bswap32(std::bit_cast<uint32_t>(xs[i])));
        ASSERT_EQ(back[i], std::bit_cast<uint32_t>(xs[i]));
    }
    std::vector<double> wide(xs.size());
    // Every float fits a double exactly, so going there and back must return the same value; NaNs
    // are left out because equality cannot hold for them.
    SingleToDoubleLSB_FPU(xs.data(), wide.data(), n);
    DoubleLSBToSingle_FPU(wide.data(), f.data(), n);
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (!std::isnan(xs[i])) {
            ASSERT_EQ(f[i], xs[i]);
        }
    uint8_t be[8] = {};
    ReverseEndian8(wide.data(), 1);
    std::memcpy(be, wide.data(), 8);
    float one = 0;
    DoubleMSBToSingle_FPU(be, &one, 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(one), std::bit_cast<uint32_t>(xs[0]));
}
