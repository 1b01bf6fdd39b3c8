# Helpers shared by every CMakeLists of the project.

# oxt_glob_sources(VAR dir...): every .cpp/.h/.ui/.qrc directly in the given folders (not below).
# Folders own their files; adding a file needs no edit here.
function(oxt_glob_sources var)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
            ${CMAKE_SOURCE_DIR}/${dir}/*.h
            ${CMAKE_SOURCE_DIR}/${dir}/*.ui
            ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
        list(APPEND result ${found})
    endforeach()
    set(${var} ${result} PARENT_SCOPE)
endfunction()

# oxt_unity_groups(TARGET SOURCES...): compiles TARGET's .cpp files in unity batches of up to
# OXT_UNITY_BATCH files of one folder. Every deliverable compiles its own copy of the shared code,
# and one batch parses the Qt headers once for eight files. A file only ever shares a batch with
# files of its own folder, so names local to a file (anonymous namespaces, statics) need only be
# distinct within their folder; a file that cannot take part gets SKIP_UNITY_BUILD_INCLUSION.
set(OXT_UNITY_BATCH 8 CACHE STRING "Files of one folder compiled as one unit (1: each on its own)")
function(oxt_unity_groups target)
    set(sources ${ARGN})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    # A program's main may open namespaces with `using`: it stays on its own.
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    list(SORT sources)
    set(folder "")
    foreach(source IN LISTS sources)
        get_filename_component(dir ${source} DIRECTORY)
        if(NOT dir STREQUAL folder)
            set(folder ${dir})
            set(count 0)
        endif()
        math(EXPR batch "${count} / ${OXT_UNITY_BATCH}")
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
        string(MAKE_C_IDENTIFIER "${rel}_${batch}" group)
        set_property(SOURCE ${source} PROPERTY UNITY_GROUP ${group})
        math(EXPR count "${count} + 1")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# oxt_debug_info(TARGET FULL|LINES|NONE): how much debug information TARGET's code carries in
# RelWithDebInfo builds. The deliverables keep it all; the tests and benchmarks keep line tables
# (file and line in backtraces: configure a Debug build to step through a test); the test bundles,
# loaded only to show two copies apart, keep none. It is most of the build folder's size.
function(oxt_debug_info target level)
    oxt_debug_options(${target} ${level})
    # A precompiled header serves only code compiled with its own debug level.
    get_target_property(donor ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(donor MATCHES "^oxt_precompiled_")
        oxt_precompiled_donor(${level} donor)
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
    endif()
endfunction()

function(oxt_debug_options target level)
    if(level STREQUAL "LINES")
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
    elseif(level STREQUAL "NONE")
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g0>)
    endif()
endfunction()

# The Qt and standard headers the shared code uses most: compiled once into a precompiled header
# that every copy of the shared code reads (they do not depend on OXT_NS).
set(OXT_PRECOMPILED_HEADERS
    <algorithm> <cmath> <functional> <limits> <memory> <mutex> <optional> <vector>
    <QByteArray> <QColor> <QCoreApplication> <QDateTime> <QDBusArgument> <QDBusConnection>
    <QDBusMessage> <QDBusVariant> <QDir> <QFile> <QFileInfo> <QFont> <QFontMetricsF> <QHash>
    <QImage> <QLabel> <QList> <QLocale> <QMenu> <QObject> <QPainter> <QPointer> <QString>
    <QStringList> <QThreadPool> <QTimer> <QVariant> <QVariantMap> <QWidget> <QWidgetAction>)

# oxt_precompiled_donor(LEVEL VAR): VAR = the library that compiles that header for copies with
# debug level LEVEL, built like them (hidden visibility, position-independent).
function(oxt_precompiled_donor level var)
    string(TOLOWER "oxt_precompiled_${level}" donor)
    if(NOT TARGET ${donor})
        add_library(${donor} STATIC ${CMAKE_SOURCE_DIR}/cmake/tools/Precompiled.cpp)
        target_link_libraries(${donor} PRIVATE ${OXT_COMMON_LIBRARIES})
        set_target_properties(${donor} PROPERTIES
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
            AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        target_precompile_headers(${donor} PRIVATE ${OXT_PRECOMPILED_HEADERS})
        oxt_debug_options(${donor} ${level})
    endif()
    set(${var} ${donor} PARENT_SCOPE)
endfunction()

# The libraries every piece of shared code may use (see docs/architecture.md).
# NAT-PMP and UPnP to the router (platform/PortMapper).
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)
find_library(OXT_NATPMP_LIBRARY natpmp REQUIRED)
set(OXT_COMMON_LIBRARIES
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus Qt6::Network Qt6::Svg Qt6::Concurrent
    PkgConfig::PLIST SQLite::SQLite3 ICU::uc ICU::i18n PkgConfig::ICAL
    oxtmenuextra PkgConfig::MINIUPNPC ${OXT_NATPMP_LIBRARY})

# oxt_lean_link(TARGET): TARGET keeps only the code it reaches from its entry points, and names
# only the libraries that code uses. Each deliverable carries a copy of all the shared code, and
# unity batches tie files together, so without this a bundle drags in code (and libraries:
# libical, miniupnpc, natpmp) that it never runs; every library named is loaded and relocated at
# start, and every symbol imported is looked up. lld drops what the kept code does not use after
# collecting the unreached sections; GNU ld decides before, so it keeps them all.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld OXT_HAVE_LLD)
if(NOT OXT_HAVE_LLD)
    message(WARNING "lld not found (scripts/setup installs it): the server and the bundles keep every library they were linked with")
endif()
function(oxt_lean_link target)
    if(OXT_HAVE_LLD)
        target_link_options(${target} PRIVATE -fuse-ld=lld)
    endif()
    target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,-O1)
endfunction()

# oxt_namespaced_library(TARGET NAMESPACE SOURCES...): a static library of shared sources
# compiled inside the namespace NAMESPACE with hidden visibility. A bundle links its own one.
function(oxt_namespaced_library target ns)
    add_library(${target} STATIC ${ARGN})
    oxt_unity_groups(${target} ${ARGN})
    oxt_precompiled_donor(FULL donor)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
    target_compile_definitions(${target} PUBLIC OXT_NS=${ns})
    target_include_directories(${target} PUBLIC
        ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/platform
        ${CMAKE_SOURCE_DIR}/Extras/Common
        ${CMAKE_SOURCE_DIR}/Classes
        ${OXT_MODULE_INCLUDE_DIRS})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources)
    target_link_libraries(${target} PUBLIC ${OXT_COMMON_LIBRARIES})
endfunction()

# oxt_menu_extra(TARGET NAMESPACE IDENTIFIER id OUTPUT_DIR dir ENTRY file SOURCES...):
# a menu-extra bundle "<OUTPUT_DIR>/<TARGET>.menu" whose code is its own copy of the shared
# sources and SOURCES, compiled inside NAMESPACE, exporting only the entry point defined in ENTRY:
#   Contents/Info.plist, Contents/MacOS/<TARGET>.so, Contents/Resources/ (string tables).
function(oxt_menu_extra target ns)
    cmake_parse_arguments(EXTRA "" "IDENTIFIER;OUTPUT_DIR;ENTRY" "SOURCES" ${ARGN})
    set(bundle "${EXTRA_OUTPUT_DIR}/${target}.menu")
    oxt_namespaced_library(${target}_code ${ns} ${OXT_SHARED_SOURCES} ${EXTRA_SOURCES})
    # The combined extra keeps its history files apart from the single extras' ("combined_cpu.db"
    # beside "cpu.db"): both run in one menu-bar server and must never write one file.
    if(target STREQUAL "OxtalMenusCombined")
        target_compile_definitions(${target}_code PRIVATE OXT_COMBINED_EXTRA)
    endif()
    add_library(${target} MODULE ${EXTRA_ENTRY})
    target_link_libraries(${target} PRIVATE ${target}_code)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    oxt_lean_link(${target})
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX ".so"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        BUILD_RPATH "${CMAKE_BINARY_DIR}/lib"
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS")
    set(OXT_BUNDLE_IDENTIFIER ${EXTRA_IDENTIFIER})
    set(OXT_BUNDLE_EXECUTABLE ${target})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/MenuExtraInfo.plist.in "${bundle}/Contents/Info.plist" @ONLY)
    # Every bundle carries the string tables of resources/strings/<language>.lproj/.
    # Copied again only when a table changed, so a build with nothing to do runs nothing.
    file(MAKE_DIRECTORY "${bundle}/Contents/Resources")
    file(GLOB_RECURSE tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/strings/*)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/strings "${bundle}/Contents/Resources"
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${tables}
        VERBATIM)
    add_custom_target(${target}_resources ALL DEPENDS ${stamp})
    add_dependencies(${target} ${target}_resources)
    # The staged extras are what scripts/run can start (see oxt_write_menu_extras_list).
    if(EXTRA_OUTPUT_DIR STREQUAL OXT_EXTRAS_DIR)
        set_property(GLOBAL APPEND PROPERTY OXT_MENU_EXTRAS ${target})
    endif()
endfunction()

# oxt_write_menu_extras_list(): writes "<build>/menu-extras.txt", the staged extras' targets one a
# line, for scripts/run to build just the extras it starts.
function(oxt_write_menu_extras_list)
    get_property(extras GLOBAL PROPERTY OXT_MENU_EXTRAS)
    list(JOIN extras "\n" content)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/menu-extras.txt CONTENT "${content}\n")
endfunction()
