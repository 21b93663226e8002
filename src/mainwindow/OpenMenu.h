#pragma once
// The open menu of the arrangement folder (its direct subfolders first, then the folder itself,
// sorted by name or by date, optionally grouped into letter submenus) and the two lists of
// recently used files. The windows build their menus from these models.
#include <string>
#include <vector>

namespace mainwindow {

struct OpenMenuItem
{
    enum Kind { Folder, Letter, File } kind = File;
    std::string caption; // folder name, "B ..." or the file name
    std::string path;    // files: the full path
    std::vector<OpenMenuItem> items;
};

struct OpenMenuModel
{
    std::vector<OpenMenuItem> items; // what follows the menu's fixed items
    int fileCount = 0;
    bool deleteEnabled() const { return fileCount > 0; }
    bool sortEnabled() const { return fileCount > 1; }
};

// arrPath ends with '/'. Letter grouping implies the order by name.
OpenMenuModel CreateOpenMenu(const std::string& arrPath, bool sortByDate, bool alphaSubmenus);

// The file an item of the menu opens: a file item's path; otherwise its caption, in a folder
// submenu under ArrPath + the folder's name.
std::string OpenMenuItemFile(const std::string& arrPath, const OpenMenuItem& item,
                             const OpenMenuItem* parentFolder);

// "Most recent" of the open menu (two fixed items, then files) and "Recent files" of the File
// menu (files only), newest first.
class RecentFileLists
{
  public:
    static constexpr int kMaxItems = 20; // a list above this loses its last item before a new one

    // False when the file is missing or already listed (arrangements by file name, other files by
    // their name without extension, so a song is not listed beside its arrangement).
    bool AddFileToMostRecent(const std::string& fileName);
    void ClearRecentHistory();

    // Files of "Most recent" (without its two fixed items) and of "Recent files".
    const std::vector<std::string>& MostRecent() const { return mostRecent_; }
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }
    // Items of "Most recent" including "Clear the history" and its separator.
    int MostRecentItemCount() const
    {
        return mostRecent_.empty() ? 0 : static_cast<int>(mostRecent_.size()) + 2;
    }

  private:
    std::vector<std::string> mostRecent_, recentFiles_;
};

} // namespace mainwindow
