/*
 * Draws a segmented level meter into a bitmap and, on a level update, redraws just the parts that
 * change. BuildLevels turns the dB range and the height into a table of thresholds and colours,
 * which MoveBar and MarkSegment then compare with incoming levels. Current holds each channel's
 * first unlit segment and has to agree with the bitmap, so Redraw paints every segment dark and
 * zeroes it in the same pass.
 */
#include "engine/ui/FBVUMeter.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

namespace {
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr float kFullScale = 32767.0f;
} // namespace

TFBVUMeter::TFBVUMeter(QWidget* owner) : TDrawBox(owner)
{
    // While this is false BuildLevels returns at once, so no table is made from half-set fields.
    FCreated = false;
    resize(32, 152);
    CheckSize();
    FLeft = FRight = 0;
    FPenWIdth = 2;
    // The lowest byte is red: 255 is red, 65535 yellow and 65280 green.
    FHigh = 255;
    FMed = 65535;
    FLow = 65280;
    UpdateShades();
    FMax = 0;
    FMin = -50;
    FHighLevel = -6;
    FMedLevel = -12;
    BuildLevels(); // nothing yet: the table comes with the next size or scale change
    FStereo = true;
    FCreated = true;
    Redraw();
}

uint32_t TFBVUMeter::SetShadow(uint32_t colour)
{
    // The shift moves each byte's lowest bit into the byte below, and the mask clears it there:
    // 0x00FFFF becomes 0x007F7F.
    return (colour >> 1) & 0x7F7F7F7F;
}

void TFBVUMeter::UpdateShades()
{
    FDHigh = SetShadow(FHigh);
    FDMed = SetShadow(FMed);
    FDLow = SetShadow(FLow);
    // The segments take their colours from the table.
    if (numberLevels > 0)
        BuildLevels();
    else
        Redraw();
}

void TFBVUMeter::SetlevelMax(int v)
{
    FMax = v;
    // A maximum below the minimum lands one above it: with FMin -50, asking for -60 gives -49.
    if (v < FMin) FMax = FMin + 1;
    BuildLevels();
}

void TFBVUMeter::SetlevelMin(int v)
{
    FMin = v;
    // The mirror case: with FMax 0, asking for 5 gives -1.
    if (FMax < v) FMin = FMax - 1;
    BuildLevels();
}

void TFBVUMeter::SetlevelHigh(int v)
{
    // Clamped to the range as it is now, so set levelMax and levelMin before the zone limits.
    FHighLevel = std::max(std::min(v, FMax), FMin);
    BuildLevels();
}

void TFBVUMeter::SetlevelMed(int v)
{
    FMedLevel = std::max(std::min(v, FMax), FMin);
    BuildLevels();
}

void TFBVUMeter::SetcolorHigh(uint32_t c)
{
    FHigh = c;
    UpdateShades();
}

void TFBVUMeter::SetcolorMed(uint32_t c)
{
    FMed = c;
    UpdateShades();
}

void TFBVUMeter::SetcolorLow(uint32_t c)
{
    FLow = c;
    UpdateShades();
}

void TFBVUMeter::Setstereo(bool v)
{
    if (v == FStereo) return;
    FStereo = v;
    BuildLevels();
}

void TFBVUMeter::SetpenWidth(int v)
{
    if (v == FPenWIdth) return;
    FPenWIdth = v;
    Redraw();
}

void TFBVUMeter::BuildLevels()
{
    if (!FCreated || height() == 0) return;
    if (width() != myWidth || height() != myHeight) {
        CheckSize(); // builds the table for the new size
        return;
    }
    // Each segment takes three rows: height 152 gives 150 / 3 = 50 segments.
    const int n = int(std::nearbyint((height() - 2) / 3.0));
    if (n < 2) {
        // One segment has no step between levels: such a meter shows nothing.
        numberLevels = 0;
        levels.clear();
        lvlColor.clear();
        lvlDColor.clear();
        Redraw();
        return;
    }
    if (FMax == FMin) return;
    numberLevels = n;
    levels.resize(std::size_t(n));
    lvlColor.resize(std::size_t(n));
    lvlDColor.resize(std::size_t(n));
    // n levels have n - 1 steps between them, so the last one lands on FMax: -50 to 0 dB over 50
    // segments steps by about 1.02 dB.
    const float step = float(FMax - FMin) / float(n - 1);
    float c = float(FMin);
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        // The base is 10^(1/20), so this turns dB into an amplitude ratio: 0 dB gives 1.0 and -6
        // dB about 0.501.
        levels[i] = float(std::pow(1.122018454, double(c)));
        // The limits belong to the zone below them: with the defaults, -6 dB is still medium and
        // -12 dB still low.
        if (c > float(FHighLevel)) {
            lvlColor[i] = FHigh;
            lvlDColor[i] = FDHigh;
        } else if (c <= float(FMedLevel)) {
            lvlColor[i] = FLow;
            lvlDColor[i] = FDLow;
        } else {
            lvlColor[i] = FMed;
            lvlDColor[i] = FDMed;
        }
        c += step;
    }
    const int w = FStereo ? width() / 2 : width();
    // The ends are exclusive: a stereo meter 32 wide has its bars in columns 1 to 13 and 17 to 29.
    x1 = {1, FStereo ? w + 1 : 0};
    x2 = {w - 2, FStereo ? width() - 2 : 0};
    Redraw();
}

void TFBVUMeter::FillRow(int y, int xFrom, int xEnd, uint32_t colour)
{
    if (y < 0 || y >= theBitmap.height()) return;
    xFrom = std::max(xFrom, 0);
    xEnd = std::min(xEnd, theBitmap.width());
    if (xFrom >= xEnd) return;
    // Colours keep red in the low byte while QRgb keeps it in the third, so the bytes are taken
    // apart.
    const QRgb rgb = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    auto* row = reinterpret_cast<QRgb*>(theBitmap.scanLine(y));
    std::fill(row + xFrom, row + xEnd, rgb);
}

void TFBVUMeter::DrawSegment(int i, bool dark, int k)
{
    const int y = SegmentY(i);
    const uint32_t colour = dark ? lvlDColor[std::size_t(i)] : lvlColor[std::size_t(i)];
    // A pen of 2 covers rows y - 1 and y.
    const int top = y - FPenWIdth / 2;
    for (int r = 0; r < FPenWIdth; ++r)
        FillRow(top + r, x1[std::size_t(k)], x2[std::size_t(k)], colour);
    // SetValue compares this count before and after to see whether a paint is needed.
    ++drawn_;
}

void TFBVUMeter::Redraw()
{
    ClearBmp();
    const int channels = FStereo ? 2 : 1;
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < numberLevels; ++i)
            DrawSegment(i, true, k);
    Current = {0, 0};
    // The marks sit where SetMaxValue draws and erases them.
    DrawLine(0, kWhite);
    DrawLine(1, kWhite);
    RequestPaint();
}

// Walks from the present segment towards v, drawing only those it crosses. With levels 0.1, 0.2,
// 0.4, 0.8 and nothing lit, v = 0.3 lights segments 0 and 1 and stops at 2; v = 0.15 then darkens
// segment 1 and stops at 1.
void TFBVUMeter::MoveBar(int k, float v)
{
    if (numberLevels == 0) return;
    int i = Current[std::size_t(k)];
    if (v > levels[std::size_t(i)]) {
        // The top segment is never lit.
        while (i < numberLevels - 1 && v > levels[std::size_t(i)]) {
            DrawSegment(i, false, k);
            ++i;
        }
    } else {
        while (i > 0 && v <= levels[std::size_t(i - 1)]) {
            --i;
            DrawSegment(i, true, k);
        }
    }
    Current[std::size_t(k)] = i;
}

void TFBVUMeter::SetValue(float left, float right)
{
    const uint64_t before = drawn_;
    float a = left / kFullScale;
    // A bar at 0.5 that gets 0.2 falls to 0.45, and at the next such update to 0.405.
    if (a < FLeft) a = FLeft * 0.9f;
    FLeft = a;
    a = right / kFullScale;
    if (a < FRight) a = FRight * 0.9f;
    FRight = a;
    MoveBar(0, FLeft);
    if (FStereo) MoveBar(1, FRight);
    if (drawn_ != before) RequestPaint();
}

int TFBVUMeter::MarkSegment(float m) const
{
    // Written as a negation so that NaN also gives no mark.
    if (!(m > 0) || numberLevels == 0) return -1;
    // Finds the first level above m; a peak at or above the top level has none and gets no mark.
    const auto it = std::upper_bound(levels.begin(), levels.end(), m);
    return it == levels.end() ? -1 : int(it - levels.begin());
}

void TFBVUMeter::DrawLine(int k, uint32_t colour)
{
    if (k == 1 && !FStereo) return;
    const int i = MarkSegment(k == 0 ? FLeftMax : FRightMax);
    if (i < 0) return;
    FillRow(MarkY(i), x1[std::size_t(k)] + 1, x2[std::size_t(k)], colour);
    ++drawn_;
}

void TFBVUMeter::SetMaxValue(float left, float right)
{
    const float newLeft = left / kFullScale, newRight = right / kFullScale;
    // A mark that stays on its segment needs no drawing.
    if (MarkSegment(newLeft) == MarkSegment(FLeftMax) && MarkSegment(newRight) == MarkSegment(FRightMax)) {
        FLeftMax = newLeft;
        FRightMax = newRight;
        return;
    }
    // Erase before storing the new peaks, because DrawLine finds the row from FLeftMax and
    // FRightMax.
    DrawLine(0, FBackGroundColor);
    DrawLine(1, FBackGroundColor);
    FLeftMax = newLeft;
    FRightMax = newRight;
    DrawLine(0, kWhite);
    DrawLine(1, kWhite);
    RequestPaint();
}

// Without the old values there is nothing to fall from, so the next SetValue shows its level
// directly. The bitmap keeps the old bars until then.
void TFBVUMeter::NullMax(bool all)
{
    FLeft = 0;
    FRight = 0;
    if (all) SetMaxValue(0, 0);
}

} // namespace engine::ui
