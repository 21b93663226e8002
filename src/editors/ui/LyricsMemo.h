#pragma once
// The karaoke lyrics window: a stay-on-top text box that the engine fills with the song's lyrics
// before a run and empties after it; each lyric sung (the follower's WM_SHOWLYRIC, on the GUI
// thread) is searched from the caret on and coloured. Its two colours and its position are kept in
// the settings file's [Karaoke] section.
#include "engine/PlayList.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>

class QAction;
class QComboBox;
class QPushButton;
class QTextEdit;

namespace editors::ui {

// A colour value of the settings file (0x00BBGGRR) as a colour, and back.
QColor ColorOfValue(int value);
int ValueOfColor(const QColor& color);

class TLyricsMemoForm : public QWidget, public engine::LyricsDisplay
{
    Q_OBJECT
  public:
    explicit TLyricsMemoForm(QWidget* parent = nullptr);
    ~TLyricsMemoForm() override;

    // engine::LyricsDisplay
    void Clear() override;
    void Prepare(const std::vector<engine::LyricText>& lyrics) override;

    // Colours the next occurrence of the lyric with that text index, from the caret on.
    void ShowLyric(int32_t textIndex);
    void SetTextMargins();
    int ForegroundValue() const;
    int BackgroundValue() const;

    std::string IniFile; // the settings file (empty: the program's)
    QPointer<QAction> menuItem; // the main window's "Show Karaoke Lyrics" item
    std::function<bool()> shiftHeld; // Shift is held down (tests set it)

    QTextEdit* reLyrics = nullptr;
    QComboBox* ColorBox1 = nullptr;
    QComboBox* ColorBox2 = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ColorBoxChange(QComboBox* box, const char* key);
    void SetColorBox(QComboBox* box, int value);
    std::string SettingsFile() const;

    std::unordered_map<int32_t, std::string> marks_;
    int highestLine_ = 0;
    bool colorsRead_ = false;
    bool loading_ = false;
};

// The program's lyrics window while it exists.
inline TLyricsMemoForm* LyricsMemoForm = nullptr;

} // namespace editors::ui
