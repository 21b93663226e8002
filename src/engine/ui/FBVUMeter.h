#pragma once
// TFBVUMeter: a vertical segmented level meter, stereo (two bars side by side) or mono, with three
// colour zones, a bar that jumps up at once and falls by a tenth per update, and a white peak-hold
// mark per channel. Levels come in the 16-bit scale (32767 = full scale = 0 dB).
//
// The segment table is built once per size or scale change; an update compares the value with it
// and draws only the segments that change, so it needs no logarithm and allocates nothing.
//
//   TFBVUMeter m(parent); m.setGeometry(...); m.SetlevelMax(12);
//   m.SetValue(left, right); m.SetMaxValue(peakL, peakR); m.NullMax(true);
#include "engine/ui/DrawBox.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine::ui {

class TFBVUMeter : public TDrawBox
{
    Q_OBJECT
  public:
    explicit TFBVUMeter(QWidget* owner = nullptr);

    // Published properties (levels in dB, colours $BBGGRR).
    int levelMax() const { return FMax; }
    int levelMin() const { return FMin; }
    int levelHigh() const { return FHighLevel; }
    int levelMed() const { return FMedLevel; }
    void SetlevelMax(int v);
    void SetlevelMin(int v);
    void SetlevelHigh(int v);
    void SetlevelMed(int v);
    void SetcolorHigh(uint32_t c);
    void SetcolorMed(uint32_t c);
    void SetcolorLow(uint32_t c);
    uint32_t colorHigh() const { return FHigh; }
    uint32_t colorMed() const { return FMed; }
    uint32_t colorLow() const { return FLow; }
    void Setstereo(bool v);
    bool stereo() const { return FStereo; }
    void SetpenWidth(int v);
    int penWidth() const { return FPenWIdth; }

    // Shows a block's levels (the bar falls by a tenth of its value when the new one is lower).
    void SetValue(float left, float right);
    // Moves the peak-hold marks (0: none).
    void SetMaxValue(float left, float right);
    // Bars restart from zero; with all, the marks go too.
    void NullMax(bool all);

    // State for tests and callers.
    int NumberLevels() const { return numberLevels; }
    float Level(int segment) const { return levels[std::size_t(segment)]; }
    uint32_t SegmentColor(int segment, bool dark) const
    {
        return (dark ? lvlDColor : lvlColor)[std::size_t(segment)];
    }
    uint32_t DarkHigh() const { return FDHigh; }
    uint32_t DarkMed() const { return FDMed; }
    uint32_t DarkLow() const { return FDLow; }
    float ShownLeft() const { return FLeft; }
    float ShownRight() const { return FRight; }
    // The peak-hold values the marks stand for (fractions of full scale).
    float PeakLeft() const { return FLeftMax; }
    float PeakRight() const { return FRightMax; }
    // The first segment that is not lit.
    int Lit(int channel) const { return Current[std::size_t(channel)]; }
    // Segments and marks drawn since the meter was made.
    uint64_t Drawn() const { return drawn_; }
    // The y of segment i's bar (its lower row) and of its mark (the gap below it).
    int SegmentY(int i) const { return height() - 3 * i - 2; }
    int MarkY(int i) const { return height() - 3 * i - 1; }
    // x range [first, end) of channel k's bar.
    int BarLeft(int k) const { return x1[std::size_t(k)]; }
    int BarEnd(int k) const { return x2[std::size_t(k)]; }

    // The dark shade of a colour: every byte halved.
    static uint32_t SetShadow(uint32_t colour);

  protected:
    void ChildResize() override { BuildLevels(); }
    void Redraw() override;

  private:
    void BuildLevels();
    void UpdateShades();
    void DrawSegment(int i, bool dark, int k);
    void MoveBar(int k, float v);
    // The mark of channel k in a colour; the segment it sits under, or -1 for none.
    void DrawLine(int k, uint32_t colour);
    int MarkSegment(float m) const;
    void FillRow(int y, int xFrom, int xEnd, uint32_t colour);

    float FLeft = 0, FLeftMax = 0, FRight = 0, FRightMax = 0;
    int FMax = 0, FMin = -50, FHighLevel = -6, FMedLevel = -12;
    int FPenWIdth = 2;
    bool FStereo = true;
    std::array<int, 2> x1{}, x2{};
    std::array<int, 2> Current{};
    uint32_t FHigh = 255, FDHigh = 0, FMed = 65535, FDMed = 0, FLow = 65280, FDLow = 0;
    std::vector<float> levels;
    std::vector<uint32_t> lvlColor, lvlDColor;
    int numberLevels = 0;
    bool FCreated = false;
    uint64_t drawn_ = 0;
};

} // namespace engine::ui
