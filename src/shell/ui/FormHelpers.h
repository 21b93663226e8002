#pragma once
// Small pieces the shell's windows share.
#include <QString>

#include <string>

namespace shell::ui {

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Code that sets controls marks itself so their change handlers neither write nor mark a change:
//   { LoadingScope loading(loading_); box->setChecked(v); }   ...   if (loading_) return;
class LoadingScope
{
  public:
    explicit LoadingScope(int& counter) : counter_(counter) { ++counter_; }
    ~LoadingScope() { --counter_; }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

  private:
    int& counter_;
};

} // namespace shell::ui
