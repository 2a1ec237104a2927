# Every third-party library, found once here and exposed as a target named
# dep::<name>, so components list what they use without repeating look-ups.
find_package(PkgConfig REQUIRED)

function(quorvelle_pkg alias)
  pkg_check_modules(${alias} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(dep::${alias} ALIAS PkgConfig::${alias})
endfunction()

quorvelle_pkg(sqlite3 sqlite3)
quorvelle_pkg(zlib zlib)
quorvelle_pkg(png libpng)
quorvelle_pkg(deflate libdeflate)
quorvelle_pkg(zstd libzstd)
quorvelle_pkg(icu icu-uc icu-i18n)
quorvelle_pkg(re2 re2)
quorvelle_pkg(sodium libsodium)
quorvelle_pkg(plist libplist-2.0)
quorvelle_pkg(curl libcurl)
quorvelle_pkg(ffmpeg libavformat libavcodec libavutil libswresample)
quorvelle_pkg(soxr soxr)
quorvelle_pkg(fftw3f fftw3f)
quorvelle_pkg(expat expat)
quorvelle_pkg(tomlplusplus tomlplusplus)
quorvelle_pkg(archive libarchive)
quorvelle_pkg(pulse libpulse-simple libpulse)

find_package(SQLiteCpp REQUIRED)
add_library(dep::sqlitecpp INTERFACE IMPORTED GLOBAL)
target_link_libraries(dep::sqlitecpp INTERFACE SQLiteCpp dep::sqlite3)

find_package(nlohmann_json REQUIRED)
add_library(dep::json ALIAS nlohmann_json::nlohmann_json)

find_package(fmt REQUIRED)
add_library(dep::fmt ALIAS fmt::fmt)

find_package(TBB REQUIRED)
add_library(dep::tbb ALIAS TBB::tbb)

find_package(Threads REQUIRED)
add_library(dep::threads ALIAS Threads::Threads)

add_library(dep::asio INTERFACE IMPORTED GLOBAL)
target_compile_definitions(dep::asio INTERFACE ASIO_STANDALONE)
target_link_libraries(dep::asio INTERFACE Threads::Threads)

find_library(CSV_LIBRARY csv REQUIRED)
add_library(dep::csv INTERFACE IMPORTED GLOBAL)
target_link_libraries(dep::csv INTERFACE ${CSV_LIBRARY})

# The window shell is only needed by the program itself.
pkg_check_modules(webkit IMPORTED_TARGET GLOBAL webkit2gtk-4.1 gtk+-3.0 x11)
if(webkit_FOUND)
  add_library(dep::webkit ALIAS PkgConfig::webkit)
endif()

# Qt 6 only for the wheel program's own library (never in its core).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick QuickWidgets QuickControls2 QuickTest Test Svg)
# The wheel program's desktop seams: its own X11 connections (the front
# program, windows, the hot key grab, XTest keys and XInput 2 buttons).
quorvelle_pkg(xcb xcb xcb-ewmh xcb-keysyms xcb-xtest xcb-xinput xcb-xfixes)

if(QUORVELLE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORVELLE_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Compressed interface assets (encoder at build time, decoder per request) and
# the loopback transport of the serve mode.
quorvelle_pkg(brotli libbrotlienc libbrotlidec)
quorvelle_pkg(httplib cpp-httplib)
