#pragma once
// The rows of the group-file editor: a melodic pool of 128 program rows and a percussion pool of
// 16 kit rows, each with a sound file, its chosen source preset, a volume and the path; reading
// a group file into them and the rows to write back; and the rules of the folder import, which
// places single-instrument files by the numbers their names begin with.
//
// A row whose file is missing when the group is opened keeps what was read, is marked, and is
// written back as it was, so opening and saving a group never drops an entry.
#include "banks/GroupFile.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

enum class TGroupPool { Melodic = 0, Percussion = 1 };

inline constexpr int kMelodicRows = 128;
inline constexpr int kPercussionRows = 16;

struct TGroupEditRow
{
    // The list's sub-items.
    std::string FileName;   // without folder
    std::string PresetName; // "VSTI" for a plug-in
    std::string Volume;     // percent as text
    std::string Path;
    // The row's data: the source preset is chosen, and its bank and preset.
    bool Chosen = false;
    uint8_t Bank = 0;
    uint8_t Preset = 0;
    bool Missing = false; // the file was not found when the group was read
    std::string Stored;   // the value as read, for a missing file

    bool HasFile() const { return !Path.empty(); }
};

// ".dll" or ".so": a VST instrument entry.
bool IsPluginFile(std::string_view path);

class TGroupRows
{
  public:
    TGroupRows();

    std::vector<TGroupEditRow>& Pool(TGroupPool pool) { return pools_[Index(pool)]; }
    const std::vector<TGroupEditRow>& Pool(TGroupPool pool) const { return pools_[Index(pool)]; }
    TGroupEditRow& Row(TGroupPool pool, int row) { return Pool(pool).at(static_cast<std::size_t>(row)); }

    // "000:%.3d=%s" (program plus the display offset, GM name) or "128:%.3d=%s" (kit program
    // plus the display offset, kit name).
    static std::string Caption(TGroupPool pool, int row);
    // The program a row stands for: its index, or the kit's program.
    static int Program(TGroupPool pool, int row);
    // The bank of a pool's presets: 0 or 128.
    static int PoolBank(TGroupPool pool) { return pool == TGroupPool::Percussion ? 128 : 0; }
    static int Rows(TGroupPool pool)
    {
        return pool == TGroupPool::Percussion ? kPercussionRows : kMelodicRows;
    }

    void Clear(TGroupPool pool);
    void ClearAll();

    struct TReadResult
    {
        std::array<int, 2> Missing{};     // files not found, per pool
        std::array<int, 2> First{-1, -1}; // the first row read, per pool
    };
    // Reads sections "Bank 0" and "Bank 128" into the rows (keys "0", "1", ... up to the first
    // missing key; values naming no row are skipped).
    TReadResult Read(const std::string& groupFile);

    // Rows with a file in row order, as the writer takes them.
    std::vector<TGroupRow> RowsToWrite(TGroupPool pool) const;
    // Rows with a file whose source preset is still to be chosen (not plug-ins, not missing).
    std::vector<int> RowsNeedingPreset(TGroupPool pool) const;
    bool AnyFile(TGroupPool pool) const;

  private:
    static std::size_t Index(TGroupPool pool) { return pool == TGroupPool::Percussion ? 1 : 0; }
    std::array<std::vector<TGroupEditRow>, 2> pools_;
};

// A group file that is, or names as a source directly or through the group files it names, the
// target: adding it to the target would make the group read itself.
bool GroupLeadsTo(const std::string& group, const std::string& target);

// ---- folder import ----

// The numbers a file name begins with: "000-002ElectricPiano.sf2" is bank 0 preset 2,
// "2_ElectricPiano.sf2" preset 2. -1 where there is none.
struct TFileNameNumbers
{
    int Bank = -1;
    int Preset = -1;
};
TFileNameNumbers ParseFileNameNumbers(std::string_view fileName);

struct TImportPlace
{
    bool Skip = false; // the file does not belong in this pool
    int Row = -1;      // the row its preset names; -1 when the user has to choose
};
// Where the folder import puts a file on a pool's page.
TImportPlace FolderImportPlace(const TFileNameNumbers& numbers, TGroupPool pool, bool skipBanks1to127);

} // namespace banks
