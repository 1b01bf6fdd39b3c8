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

# The libraries every piece of shared code may use (see docs/architecture.md).
set(OXT_COMMON_LIBRARIES
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus Qt6::Network Qt6::Svg Qt6::Concurrent
    PkgConfig::PLIST SQLite::SQLite3 ICU::uc ICU::i18n PkgConfig::ICAL
    oxtmenuextra)

# oxt_namespaced_library(TARGET NAMESPACE SOURCES...): a static library of shared sources
# compiled inside the namespace NAMESPACE with hidden visibility. A bundle links its own one.
function(oxt_namespaced_library target ns)
    add_library(${target} STATIC ${ARGN})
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
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX ".so"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        BUILD_RPATH "${CMAKE_BINARY_DIR}/lib"
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS")
    set(OXT_BUNDLE_IDENTIFIER ${EXTRA_IDENTIFIER})
    set(OXT_BUNDLE_EXECUTABLE ${target})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/MenuExtraInfo.plist.in "${bundle}/Contents/Info.plist" @ONLY)
    # Every bundle carries the string tables of resources/strings/<language>.lproj/.
    file(MAKE_DIRECTORY "${bundle}/Contents/Resources")
    add_custom_target(${target}_resources ALL
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/strings "${bundle}/Contents/Resources"
        VERBATIM)
    add_dependencies(${target} ${target}_resources)
endfunction()
