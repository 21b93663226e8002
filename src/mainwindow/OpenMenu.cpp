/*
 * Turns the arrangement folder on disk into a tree of menu items and keeps the two lists of
 * recently used files. CreateOpenMenu uses a MenuBuilder once: Build visits the direct subfolders
 * in name order and then the folder itself, and AddFolder, AddFiles and AddFile pass the files
 * down into one shared model. Between these steps folderMenu_ holds the index of the submenu being
 * filled, or -1 when files go to the menu itself. Directory errors end a listing quietly, so an
 * unreadable folder gives fewer items or none.
 */
#include "mainwindow/OpenMenu.h"

#include "mainwindow/ArrFormat.h"
#include "platform/Paths.h"
#include "song/Common.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string WithoutExt(const std::string& name)
{
    // Only the last dot counts: "my.song.mid" becomes "my.song".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Files of a folder with one extension (any case), in name order.
std::vector<std::string> ListFiles(const fs::path& folder, std::string_view ext)
{
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; files found
    // before an error stay in the list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (song::LowCaseFileExt(it->path().string()) == ext) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class MenuBuilder
{
  public:
    // Letter grouping wins over the date order, so byDate_ is false whenever alpha_ is true.
    MenuBuilder(std::string arrPath, bool byDate, bool alpha)
        : arrPath_(std::move(arrPath)), byDate_(byDate && !alpha), alpha_(alpha)
    {
    }

    OpenMenuModel Build()
    {
        std::vector<fs::path> folders;
        std::error_code ec;
        for (fs::directory_iterator it(arrPath_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code dec;
            if (it->is_directory(dec)) folders.push_back(it->path());
        }
        std::sort(folders.begin(), folders.end());
        for (const fs::path& f : folders)
            AddFolder(f, false);
        AddFolder(arrPath_, true);
        // The model is moved out, so a builder serves for one Build only.
        return std::move(model_);
    }

  private:
    void AddFolder(const fs::path& folder, bool isArrPath)
    {
        // Each folder's own submenu; the arrangement folder's files go to the menu itself.
        folderMenu_ = -1;
        // Each extension is listed and sorted by itself, so files with kArrExt stand before those
        // with kOldArrExt even in date order. The submenu is created at the first extension that
        // has files and shared by the second, so a folder without arrangements gets none.
        for (std::string_view ext : {kArrExt, kOldArrExt}) {
            std::vector<std::string> files = ListFiles(folder, ext);
            if (files.empty()) continue;
            if (!isArrPath && folderMenu_ < 0) {
                model_.items.push_back({OpenMenuItem::Folder, folder.filename().string(), {}, {}});
                // An index is kept instead of a pointer, because a later push_back may move the
                // items.
                folderMenu_ = static_cast<int>(model_.items.size()) - 1;
            }
            AddFiles(files, isArrPath);
        }
    }

    void AddFiles(std::vector<std::string> files, bool isArrPath)
    {
        if (byDate_) {
            // The day count with two decimals, compared as text: the latest first.
            std::vector<std::pair<std::string, std::string>> dated;
            for (const std::string& f : files)
                dated.emplace_back(song::Fmt("%.2f", song::MyFileAge(f)), f);
            // The sort is stable, so files with the same day text keep the name order they came
            // in.
            std::stable_sort(dated.begin(), dated.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            files.clear();
            for (auto& d : dated)
                files.push_back(d.second);
        }
        for (const std::string& f : files)
            AddFile(f, isArrPath);
    }

    void AddFile(const std::string& path, bool isArrPath)
    {
        OpenMenuItem item{OpenMenuItem::File, NameOf(path), path, {}};
        ++model_.fileCount;
        // Only files of the arrangement folder itself are grouped by letter; a subfolder's files
        // stay in its own submenu.
        if (!alpha_ || !isArrPath) {
            if (folderMenu_ >= 0)
                model_.items[static_cast<size_t>(folderMenu_)].items.push_back(std::move(item));
            else
                model_.items.push_back(std::move(item));
            return;
        }
        const std::string letter(
            1, static_cast<char>(std::toupper(static_cast<unsigned char>(item.caption[0]))));
        const std::string caption = letter + " ...";
        auto& items = model_.items;
        auto found = std::find_if(items.begin(), items.end(), [&](const OpenMenuItem& m) {
            return m.kind == OpenMenuItem::Letter && m.caption == caption;
        });
        if (found == items.end()) {
            // A new letter goes before the first greater one, or to the end if there is none. With
            // "A ..." and "D ..." present, "B ..." lands before "D ...". Folder items are passed
            // over because only the Letter kind is compared. The insert invalidates old iterators,
            // so its result replaces found.
            auto after = std::find_if(items.begin(), items.end(), [&](const OpenMenuItem& m) {
                return m.kind == OpenMenuItem::Letter && m.caption.substr(0, 1) > letter;
            });
            found = items.insert(after, {OpenMenuItem::Letter, caption, {}, {}});
        }
        found->items.push_back(std::move(item));
    }

    std::string arrPath_;
    bool byDate_, alpha_;
    int folderMenu_ = -1;
    OpenMenuModel model_;
};

} // namespace

OpenMenuModel CreateOpenMenu(const std::string& arrPath, bool sortByDate, bool alphaSubmenus)
{
    if (arrPath.empty()) return {};
    return MenuBuilder(arrPath, sortByDate, alphaSubmenus).Build();
}

std::string OpenMenuItemFile(const std::string& arrPath, const OpenMenuItem& item,
                             const OpenMenuItem* parentFolder)
{
    // Letter items have no path either, so they and other items outside a folder submenu give back
    // their caption.
    if (!item.path.empty()) return item.path;
    if (parentFolder && parentFolder->kind == OpenMenuItem::Folder)
        return arrPath + parentFolder->caption + "/" + item.caption;
    return item.caption;
}

bool RecentFileLists::AddFileToMostRecent(const std::string& fileName)
{
    if (!platform::FileExists(fileName)) return false;
    const std::string name = NameOf(fileName);
    const bool arrangement = IsArrangementFile(fileName);
    // Names are compared without their folders and in lower case, so a file of the same name
    // elsewhere counts as listed. Searching mostRecent_ alone is enough to refuse a file for both
    // lists, which are filled and cleared together.
    for (const std::string& listed : mostRecent_) {
        const std::string other = NameOf(listed);
        if (arrangement ? Lower(other) == Lower(name) : Lower(WithoutExt(other)) == Lower(WithoutExt(name)))
            return false;
    }
    // The count includes the two fixed items: 19 files give 21, which is above 20, so the oldest
    // goes and the list settles at 19 files. The test for recentFiles_ counts files only, so that
    // list settles at 21.
    if (MostRecentItemCount() > kMaxItems) mostRecent_.pop_back();
    mostRecent_.insert(mostRecent_.begin(), fileName);
    if (static_cast<int>(recentFiles_.size()) > kMaxItems) recentFiles_.pop_back();
    recentFiles_.insert(recentFiles_.begin(), fileName);
    return true;
}

void RecentFileLists::ClearRecentHistory()
{
    mostRecent_.clear();
    recentFiles_.clear();
}

} // namespace mainwindow
