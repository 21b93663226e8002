# Build speed only; nothing here changes what is built.
#
# Compiler caching: when ccache is installed every tree compiles through it, so a second build of
# the same sources in the same place (a clean tree, a switched branch) takes its objects from the
# cache. A clone elsewhere shares only the objects built without a precompiled header: the
# header's binary holds its own paths. CV_CCACHE=OFF, or a launcher given on the command line,
# leaves the compiler alone.
option(CV_CCACHE "Compile through ccache when it is installed" ON)
if(CV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CV_CCACHE_PROGRAM ccache)
  if(CV_CCACHE_PROGRAM)
    # Paths relative to the source folder let clones at other places share what they can; the
    # sloppiness lets objects built with a precompiled header be cached too; the depend mode takes
    # the headers from the compiler's own dependency list, so a first build (all misses) does not
    # pay for a second run of the preprocessor.
    set(cv_launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_DEPEND=1
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${CV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${cv_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${cv_launcher})
  endif()
endif()

# Precompiled headers: the standard headers nearly every file includes, GoogleTest for the test
# programs and the common Qt Widgets headers for the windows are parsed once per target instead of
# once per file.
option(CV_PCH "Precompile the common standard, test and Qt headers" ON)
set(CV_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread> <vector>)
set(CV_PCH_QT <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox>
    <QHBoxLayout> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QPainter> <QPointer> <QPushButton>
    <QRadioButton> <QScrollBar> <QSpinBox> <QTabWidget> <QTimer> <QToolButton> <QVBoxLayout> <QWidget>)

# cv_precompile(TARGET [QT] [TEST])
function(cv_precompile target)
  cmake_parse_arguments(ARG "QT;TEST" "" "" ${ARGN})
  if(NOT CV_PCH)
    return()
  endif()
  set(headers ${CV_PCH_STD})
  if(ARG_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if(ARG_QT)
    list(APPEND headers ${CV_PCH_QT})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
