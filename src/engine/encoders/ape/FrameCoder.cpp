/*
 * Turns the samples of one frame into range-coded bytes. EncodeChunk passes each block through
 * stereo decorrelation, the predictor and the filter stages, all in place in the caller's arrays,
 * and hands the final residuals to a ResidualCoder per channel; both of these write through one
 * RangeEncoder. A frame is BeginFrame, then EncodeChunk as often as needed, then EndFrame.
 * Histories, coefficients and coder state carry over between chunks, so splitting a frame
 * differently gives the same bytes. After a false return that state is partly advanced, and only
 * BeginFrame makes the encoder usable again.
 */
#include "engine/encoders/ape/FrameCoder.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::ape {

namespace {

constexpr uint32_t Top = 1u << 31;
// Normalize keeps range_ above this 2^23, so dividing it by a total of up to 65536 still leaves at
// least 128 per slot.
constexpr uint32_t Bottom = Top >> 8;
constexpr int ByteShift = 23; // 31-bit window minus one output byte

// Overflow symbols 0..20 and their cumulative frequencies (total 65536); 21..62 take one slot
// each above the table, 63 escapes to a raw 32-bit value.
constexpr std::array<uint32_t, 22> OverflowCum = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435,
                                                  64971, 65232, 65351, 65416, 65447, 65466, 65476, 65482,
                                                  65485, 65488, 65490, 65491, 65492, 65493};
constexpr uint32_t TableSymbols = 21;
constexpr uint32_t EscapeSymbol = 63;
// Symbol 21 lands on 65493, right where the table ends, and symbol 63 on 65535, the last slot of
// 65536.
constexpr uint32_t DirectBase = 65472; // cumulative frequency of symbol s (21..63) is DirectBase + s

// The codec's sign convention: -1 for positive, +1 for negative.
template <typename T> constexpr T ApeSign(T v)
{
    // Both the history signs and the residual sign go through this, so the inversion cancels in
    // their product: a coefficient grows when the two agree.
    return static_cast<T>((v < 0) - (v > 0));
}

// Wrap-around arithmetic in the predictor's width: the decoder's predictor is modular, so is
// ours. (Loud 24-bit input does overflow 32 bits: 677 times a frame's first sample exceeds 2^31
// above 38 % of full scale.)
template <typename T> T Mul(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}
template <typename T> T Add(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <typename T> T Sub(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <typename T> T ScaleBy31Over32(T v)
{
    // The shift rounds toward minus infinity, not zero: 100 gives 3100 >> 5 = 96, but -100 gives
    // -97. A plain division would differ from this on negative values.
    return Mul<T>(v, 31) >> 5;
}

// Slicing-by-8 tables: table[k][b] is the CRC of byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // Each table advances the previous one's CRC by one more zero byte.
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables Crc = MakeCrcTables();

struct FilterStage
{
    int order;
    int fracBits;
};
// NN filter stages per compression level (1000 has none).
const std::vector<FilterStage>& StagesFor(int level)
{
    static const std::array<std::vector<FilterStage>, 5> stages = {{
        {},
        {{16, 11}},
        {{64, 11}},
        {{32, 10}, {256, 13}},
        {{16, 11}, {256, 13}, {1280, 15}},
    }};
    // Level 4000 gives index 3, the pair of orders 32 and 256. Levels outside 1000 to 5000 fall to
    // the nearest end.
    const int index = std::clamp(level / 1000 - 1, 0, 4);
    return stages[static_cast<size_t>(index)];
}

} // namespace

uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t size)
{
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // The state is folded into the first four bytes. The first byte still has seven after it
        // in this block, hence table 7, and the last has none, hence table 0.
        const uint32_t lo = state ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 |
                                     uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24);
        state = Crc[7][lo & 0xFF] ^ Crc[6][(lo >> 8) & 0xFF] ^ Crc[5][(lo >> 16) & 0xFF] ^ Crc[4][lo >> 24] ^
                Crc[3][data[i + 4]] ^ Crc[2][data[i + 5]] ^ Crc[1][data[i + 6]] ^ Crc[0][data[i + 7]];
    }
    // The remaining 0 to 7 bytes go one at a time, with the same result as the block loop, so
    // callers may split the data anywhere.
    for (; i < size; ++i)
        state = Crc[0][(state ^ data[i]) & 0xFF] ^ (state >> 8);
    return state;
}

// ---- Range encoder ----------------------------------------------------------------------------

void RangeEncoder::Start(std::vector<uint8_t>& out)
{
    out_ = &out;
    low_ = 0;
    range_ = Top;
    cache_ = 0; // becomes the skipped leading byte
    pending_ = 0;
}

void RangeEncoder::ShiftLow()
{
    // The top byte is final unless it is 0xFF with no carry yet: then a later carry may still
    // ripple through it, so it waits as a pending byte.
    if (low_ < (uint64_t{0xFF} << ByteShift) || low_ >= Top) {
        const auto carry = static_cast<uint8_t>(low_ >> 31);
        out_->push_back(static_cast<uint8_t>(cache_ + carry));
        for (; pending_ > 0; --pending_)
            out_->push_back(static_cast<uint8_t>(0xFF + carry));
        // The cast drops the carry bit, which the bytes just written have already absorbed.
        cache_ = static_cast<uint8_t>(low_ >> ByteShift);
    } else {
        ++pending_;
    }
    low_ = (low_ << 8) & (Top - 1);
}

void RangeEncoder::Normalize()
{
    // One pass may not be enough: a one-slot symbol of 65536 takes a full range of 2^31 down to
    // 2^15, the first shift brings it to 2^23, which still counts as too small, and the second
    // back to 2^31.
    while (range_ <= Bottom) {
        ShiftLow();
        range_ <<= 8;
    }
}

void RangeEncoder::EncodeFreq(uint32_t freq, uint32_t cum, uint32_t total)
{
    Normalize();
    // The remainder of the division is given up: the symbols share r * total, and the decoder has
    // to divide in the same way to find the same slots.
    const uint32_t r = range_ / total;
    low_ += static_cast<uint64_t>(r) * cum;
    range_ = r * freq;
}

void RangeEncoder::EncodeShift(uint32_t freq, uint32_t cum, int shift)
{
    Normalize();
    const uint32_t r = range_ >> shift;
    low_ += static_cast<uint64_t>(r) * cum;
    range_ = r * freq;
}

void RangeEncoder::Finish()
{
    // The cached byte, the pending ones and the four bytes of the window.
    for (int i = 0; i < 5; ++i)
        ShiftLow();
}

// ---- Residual coder -----------------------------------------------------------------------------

void ResidualCoder::Reset()
{
    k_ = 10;
    // Gives a first pivot of 16384 >> 5 = 512.
    ksum_ = 16384;
}

void ResidualCoder::Adapt(uint32_t x)
{
    const uint32_t lower = k_ ? (1u << (k_ + 4)) : 0;
    // A decaying sum that loses about 1/32 of itself per value and gains half of x, so the pivot
    // settles near half the average x. From 16384, x = 1024 adds 512 and removes 512, while x = 0
    // lowers the sum to 15872 and the pivot to 496.
    ksum_ += (x + 1) / 2 - ((ksum_ + 16) >> 5);
    if (ksum_ < lower)
        --k_;
    else if (ksum_ >= (1u << (k_ + 5)) && k_ < 24)
        ++k_;
}

void ResidualCoder::Encode(RangeEncoder& rc, int32_t value)
{
    // Zig-zag: 1, 2, 3 -> 1, 3, 5; 0, -1, -2 -> 0, 2, 4.
    const auto v = static_cast<uint32_t>(value);
    // Computed unsigned so that doubling cannot overflow a signed type. INT32_MIN would wrap to 0
    // and read back as zero, which is why EncodeChunk refuses it beforehand.
    const uint32_t x = value > 0 ? 2 * v - 1 : 0u - 2 * v;
    // The lower limit of 1 avoids a division by zero once silence has brought the sum below 32.
    const uint32_t pivot = std::max(ksum_ >> 5, 1u);
    // With a pivot of 512, the value 700 becomes x = 1399, which splits into overflow 2 and base
    // 375.
    const uint32_t overflow = x / pivot;
    const uint32_t base = x % pivot;

    if (overflow < TableSymbols) {
        rc.EncodeShift(OverflowCum[overflow + 1] - OverflowCum[overflow], OverflowCum[overflow], 16);
    } else if (overflow < EscapeSymbol) {
        rc.EncodeShift(1, DirectBase + overflow, 16);
    } else {
        // The escape symbol is followed by the full overflow count as two 16-bit halves, high half
        // first, each coded with equal odds.
        rc.EncodeShift(1, DirectBase + EscapeSymbol, 16);
        rc.EncodeShift(1, overflow >> 16, 16);
        rc.EncodeShift(1, overflow & 0xFFFF, 16);
    }

    if (pivot < 0x10000) {
        rc.EncodeFreq(1, base, pivot);
    } else {
        // Large pivots go in two parts: the top 16 bits, then the rest.
        int lowBits = 0;
        uint32_t high = pivot;
        // Halves the pivot until it fits 16 bits: 100001 becomes high = 50000 with lowBits = 1. A
        // base of 100000 then has a top part of 50000, equal to high, so the total below must be
        // high + 1.
        while (high & ~0xFFFFu) {
            high >>= 1;
            ++lowBits;
        }
        rc.EncodeFreq(1, base >> lowBits, high + 1);
        rc.EncodeFreq(1, base & ((1u << lowBits) - 1), 1u << lowBits);
    }
    // Done after coding, because the decoder knows x only once it has decoded it with the old
    // pivot.
    Adapt(x);
}

// ---- NN filter ----

namespace {

// Sum of products modulo 2^32 (the decoder's multiply-add wraps the same way). n is a multiple of 8.
int32_t DotProduct(const int16_t* a, const int16_t* b, size_t n)
{
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Multiplies eight pairs and adds neighbours, giving four 32-bit partial sums. Wrapping in
        // separate lanes is harmless, since addition modulo 2^32 gives the same total in any
        // order.
        acc = _mm_add_epi32(acc, _mm_madd_epi16(va, vb));
    }
    // Folds the four lanes into one: first the upper half onto the lower, then the neighbouring
    // lane.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    return _mm_cvtsi128_si32(acc);
#else
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<uint32_t>(int32_t{a[i]} * int32_t{b[i]});
    return static_cast<int32_t>(sum);
#endif
}

// coeffs += sign * steps with 16-bit wrap-around; sign is +1 or -1.
void AdaptCoefficients(int16_t* coeffs, const int16_t* steps, size_t n, int sign)
{
#if defined(__SSE2__)
    for (size_t i = 0; i < n; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coeffs + i),
                         sign > 0 ? _mm_add_epi16(c, s) : _mm_sub_epi16(c, s));
    }
#else
    for (size_t i = 0; i < n; ++i)
        coeffs[i] = static_cast<int16_t>(coeffs[i] + sign * steps[i]);
#endif
}

} // namespace

NnFilter::NnFilter(int order, int fracBits)
    : order_(order), fracBits_(fracBits), coeffs_(static_cast<size_t>(order)),
      delay_(Window + static_cast<size_t>(order)), adapt_(Window + static_cast<size_t>(order))
{
    Reset();
}

void NnFilter::Reset()
{
    std::fill(coeffs_.begin(), coeffs_.end(), int16_t{0});
    std::fill(delay_.begin(), delay_.end(), int16_t{0});
    std::fill(adapt_.begin(), adapt_.end(), int16_t{0});
    // Starting at order_ leaves a full window of zeros in front of the first sample, so the filter
    // needs no special case for it.
    pos_ = static_cast<size_t>(order_);
    avg_ = 0;
}

void NnFilter::Slide()
{
    const auto order = static_cast<size_t>(order_);
    // Moves the newest order entries to the front once every 512 samples. For order 1280 source
    // and target overlap, which the forward copy handles because the target lies before the
    // source.
    std::copy(delay_.begin() + static_cast<ptrdiff_t>(pos_ - order),
              delay_.begin() + static_cast<ptrdiff_t>(pos_), delay_.begin());
    std::copy(adapt_.begin() + static_cast<ptrdiff_t>(pos_ - order),
              adapt_.begin() + static_cast<ptrdiff_t>(pos_), adapt_.begin());
    pos_ = order;
}

int32_t NnFilter::EncodeOne(int32_t out)
{
    const auto order = static_cast<size_t>(order_);
    int16_t* coeffs = coeffs_.data();
    // Both windows run from oldest to newest and end just before pos_, so the current sample
    // cannot influence its own prediction.
    const int16_t* delay = delay_.data() + (pos_ - order);
    const int16_t* adapt = adapt_.data() + (pos_ - order);

    const int32_t dot = DotProduct(coeffs, delay, order);
    // Adds half a unit before the shift to round to nearest, in 64 bits so that the addition
    // cannot overflow. With 11 fraction bits, a dot product of 3000 gives 4024 >> 11 = 1.
    const auto prediction =
        static_cast<int32_t>((int64_t{dot} + (int64_t{1} << (fracBits_ - 1))) >> fracBits_);
    const auto in = static_cast<int32_t>(static_cast<uint32_t>(out) - static_cast<uint32_t>(prediction));

    const int sign = ApeSign(in);
    // Uses the steps of earlier samples only, so it must run before this sample's step is stored
    // and the older ones are halved. A zero residual leaves the coefficients alone.
    if (sign != 0) AdaptCoefficients(coeffs, adapt, order, sign);

    // Only the history is clipped to 16 bits; the prediction is taken from the full value.
    delay_[pos_] = static_cast<int16_t>(std::clamp(out, -32768, 32767));
    const uint32_t magnitude = out < 0 ? 0u - static_cast<uint32_t>(out) : static_cast<uint32_t>(out);
    int16_t step = 0;
    if (magnitude != 0) {
        // Bigger steps for outputs well above the running average magnitude.
        const int shift =
            (int64_t{magnitude} > int64_t{avg_} * 3) + (magnitude > static_cast<uint32_t>(avg_ + avg_ / 3));
        step = static_cast<int16_t>(ApeSign(out) * (8 << shift));
    }
    adapt_[pos_] = step;
    // The signed division truncates toward zero, so differences under 16 do not move the average:
    // from 100, a magnitude of 110 changes nothing and 150 gives 103.
    avg_ += static_cast<int32_t>(magnitude - static_cast<uint32_t>(avg_)) / 16;
    // Steps fade with age, halved when they are 1, 2 and 8 samples old: 8 becomes 4, 2, then 1.
    // The smallest step is 8, so no bit is lost. The reach of eight entries back relies on an
    // order of at least 8.
    adapt_[pos_ - 1] = static_cast<int16_t>(adapt_[pos_ - 1] >> 1);
    adapt_[pos_ - 2] = static_cast<int16_t>(adapt_[pos_ - 2] >> 1);
    adapt_[pos_ - 8] = static_cast<int16_t>(adapt_[pos_ - 8] >> 1);

    if (++pos_ == delay_.size()) Slide();
    return in;
}

void NnFilter::EncodeBlock(int32_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        data[i] = EncodeOne(data[i]);
}

// ---- Predictor ----------------------------------------------------------------------------------

namespace {
// Offsets into the shared history window (four or five taps each, eight slots apart).
constexpr int YDelayA = 50;
constexpr int YDelayB = 42;
constexpr int XDelayA = 34;
constexpr int XDelayB = 26;
constexpr int YAdaptA = 18;
constexpr int XAdaptA = 14;
constexpr int YAdaptB = 10;
constexpr int XAdaptB = 5;
constexpr std::array<int32_t, 4> InitialCoeffsA = {360, 317, -109, 98};

template <typename T> bool FitsInt32(T v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}
// The zig-zag mapping has no code for the most negative 32-bit value.
bool HasUncodable(const int32_t* data, size_t count)
{
    return std::find(data, data + count, std::numeric_limits<int32_t>::min()) != data + count;
}
} // namespace

bool UsesWidePredictor(int level, int bitsPerSample)
{
    return level >= 5000 && bitsPerSample > 16;
}

template <typename Value> void Predictor<Value>::Reset()
{
    history_.fill(0);
    buf_ = history_.data();
    for (int f = 0; f < 2; ++f) {
        std::copy(InitialCoeffsA.begin(), InitialCoeffsA.end(), coeffsA_[f]);
        std::fill(std::begin(coeffsB_[f]), std::end(coeffsB_[f]), 0);
        lastA_[f] = filterA_[f] = filterB_[f] = 0;
    }
}

template <typename Value> void Predictor<Value>::Advance()
{
    // At the end of the buffer the 50 slots from buf_ on move to the front. Slot 50 itself is not
    // copied, because the next sample writes it before reading it.
    if (++buf_ == history_.data() + HistorySize) {
        std::copy(buf_, buf_ + Size, history_.data());
        buf_ = history_.data();
    }
}

template <typename Value>
Value Predictor<Value>::EncodeFilter(Value target, int filter, int delayA, int delayB, int adaptA, int adaptB)
{
    Value* b = buf_;
    Value* cA = coeffsA_[filter];
    Value* cB = coeffsB_[filter];

    // The slot below still holds the previous sample's value, and the next subtraction turns it
    // into a difference. The taps are thus the latest value and three successive differences.
    b[delayA] = lastA_[filter];
    b[adaptA] = ApeSign(b[delayA]);
    b[delayA - 1] = Sub(b[delayA], b[delayA - 1]);
    b[adaptA - 1] = ApeSign(b[delayA - 1]);
    Value predictionA = 0;
    for (int i = 0; i < 4; ++i)
        predictionA = Add(predictionA, Mul(b[delayA - i], cA[i]));

    // The other channel's smoothed output feeds a second set of taps.
    b[delayB] = Sub(filterA_[filter ^ 1], ScaleBy31Over32(filterB_[filter]));
    b[adaptB] = ApeSign(b[delayB]);
    b[delayB - 1] = Sub(b[delayB], b[delayB - 1]);
    b[adaptB - 1] = ApeSign(b[delayB - 1]);
    filterB_[filter] = filterA_[filter ^ 1];
    Value predictionB = 0;
    for (int i = 0; i < 5; ++i)
        predictionB = Add(predictionB, Mul(b[delayB - i], cB[i]));

    // The decoder adds the prediction, then undoes the first-order smoothing.
    const Value lastA = Sub(target, ScaleBy31Over32(filterA_[filter]));
    // The other channel's prediction counts half, and the sum carries 10 fraction bits.
    const Value residual = Sub(lastA, Add<Value>(predictionA, predictionB >> 1) >> 10);
    lastA_[filter] = lastA;
    filterA_[filter] = target;

    // Coefficients change only after the residual is known, by the sign of each tap, whatever its
    // size. A zero residual changes none.
    const Value sign = ApeSign(residual);
    for (int i = 0; i < 4; ++i)
        cA[i] = Add(cA[i], Mul(b[adaptA - i], sign));
    for (int i = 0; i < 5; ++i)
        cB[i] = Add(cB[i], Mul(b[adaptB - i], sign));
    return residual;
}

template <typename Value> bool Predictor<Value>::EncodeStereo(int32_t* y, int32_t* x, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Y must go first: it is predicted from the previous X, whereas X is predicted from the Y
        // of the same sample, which this call leaves in filterA_[0].
        const Value ry = EncodeFilter(y[i], 0, YDelayA, YDelayB, YAdaptA, YAdaptB);
        const Value rx = EncodeFilter(x[i], 1, XDelayA, XDelayB, XAdaptA, XAdaptB);
        // Cannot fail when Value is int32_t. In 64 bits it stops in the middle of the block, with
        // earlier samples already replaced by residuals.
        if (!FitsInt32(ry) || !FitsInt32(rx)) return false;
        y[i] = static_cast<int32_t>(ry);
        x[i] = static_cast<int32_t>(rx);
        Advance();
    }
    return true;
}

template <typename Value> bool Predictor<Value>::EncodeMono(int32_t* data, size_t count)
{
    // Held in a local during the loop and stored back at the end, so the next chunk continues from
    // the last sample.
    Value current = lastA_[0];
    Value* cA = coeffsA_[0];
    for (size_t i = 0; i < count; ++i) {
        Value* b = buf_;
        b[YDelayA] = current;
        b[YDelayA - 1] = Sub(b[YDelayA], b[YDelayA - 1]);
        Value prediction = 0;
        for (int t = 0; t < 4; ++t)
            prediction = Add(prediction, Mul(b[YDelayA - t], cA[t]));

        const Value target = data[i];
        const Value next = Sub(target, ScaleBy31Over32(filterA_[0]));
        // Same smoothing and scaling as in EncodeFilter, but with no second channel to add.
        const Value residual = Sub<Value>(next, prediction >> 10);
        if (!FitsInt32(residual)) return false;

        b[YAdaptA] = ApeSign(b[YDelayA]);
        b[YAdaptA - 1] = ApeSign(b[YDelayA - 1]);
        const Value sign = ApeSign(residual);
        for (int t = 0; t < 4; ++t)
            cA[t] = Add(cA[t], Mul(b[YAdaptA - t], sign));

        Advance();
        filterA_[0] = target;
        current = next;
        data[i] = static_cast<int32_t>(residual);
    }
    lastA_[0] = current;
    return true;
}

// The member definitions are in this source file, so other files can link only against these two
// widths.
template class Predictor<int32_t>;
template class Predictor<int64_t>;

// ---- Frame encoder ------------------------------------------------------------------------------

FrameEncoder::FrameEncoder(int level, int channels, int bitsPerSample)
    : channels_(channels), widePredictor_(UsesWidePredictor(level, bitsPerSample))
{
    // Each stage has one filter per channel, because their histories and coefficients must not
    // mix. Mono uses only the first.
    for (const FilterStage& stage : StagesFor(level))
        filters_.push_back({NnFilter(stage.order, stage.fracBits), NnFilter(stage.order, stage.fracBits)});
}

void FrameEncoder::BeginFrame(std::vector<uint8_t>& out)
{
    out_ = &out;
    for (auto& pair : filters_) {
        pair[0].Reset();
        pair[1].Reset();
    }
    predictor32_.Reset();
    predictor64_.Reset();
    coderY_.Reset();
    coderX_.Reset();
    rc_.Start(out);
}

bool FrameEncoder::EncodeChunk(int32_t* ch0, int32_t* ch1, size_t count)
{
    if (channels_ == 2) {
        // Side (right minus left) and a mid rounded the way the decoder takes it apart.
        for (size_t i = 0; i < count; ++i) {
            // Halving truncates toward zero. Left 5 and right 2 give side -3 and mid 5 - 1 = 4;
            // the way back is left = 4 + 1 = 5, right = 5 - 3 = 2, so nothing is lost.
            const int32_t side = ch1[i] - ch0[i];
            const int32_t mid = ch0[i] + side / 2;
            ch0[i] = side;
            ch1[i] = mid;
        }
        const bool predicted = widePredictor_ ? predictor64_.EncodeStereo(ch0, ch1, count)
                                              : predictor32_.EncodeStereo(ch0, ch1, count);
        if (!predicted) return false;
        // Runs the stages last to first, so at level 5000 order 1280 comes before 256 and 16.
        for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
            (*it)[0].EncodeBlock(ch0, count);
            (*it)[1].EncodeBlock(ch1, count);
        }
        // Checked for the whole block before the first residual is coded, so a refused chunk adds
        // no bytes to the output.
        if (HasUncodable(ch0, count) || HasUncodable(ch1, count)) return false;
        for (size_t i = 0; i < count; ++i) {
            // Y and X alternate in the single byte stream, while each adapts its own pivot.
            coderY_.Encode(rc_, ch0[i]);
            coderX_.Encode(rc_, ch1[i]);
        }
        return true;
    }
    // The decoder's mono predictor keeps its prediction in 32 bits at every level.
    predictor32_.EncodeMono(ch0, count);
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
        (*it)[0].EncodeBlock(ch0, count);
    if (HasUncodable(ch0, count)) return false;
    for (size_t i = 0; i < count; ++i)
        coderY_.Encode(rc_, ch0[i]);
    return true;
}

void FrameEncoder::EndFrame()
{
    rc_.Finish();
}

} // namespace engine::ape
