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
    PkgConfig::PLIST SQLite::SQLite3 ICU::uc ICU::i18n)

# oxt_namespaced_library(TARGET NAMESPACE SOURCES...): a static library of shared sources
# compiled inside the namespace NAMESPACE with hidden visibility. A bundle links its own one.
function(oxt_namespaced_library target ns)
    add_library(${target} STATIC ${ARGN})
    target_compile_definitions(${target} PUBLIC OXT_NS=${ns})
    target_include_directories(${target} PUBLIC
        ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/platform
        ${CMAKE_SOURCE_DIR}/Extras/Common
        ${CMAKE_SOURCE_DIR}/Classes)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources)
    target_link_libraries(${target} PUBLIC ${OXT_COMMON_LIBRARIES})
endfunction()
