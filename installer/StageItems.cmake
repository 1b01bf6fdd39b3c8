# cmake -DITEMS=a|b -DDESTINATION=dir -P StageItems.cmake: copies each item that exists (file or
# folder) into DESTINATION, replacing an earlier copy of a folder so that nothing stale stays.
string(REPLACE "|" ";" staged_items "${ITEMS}")
file(MAKE_DIRECTORY "${DESTINATION}")
foreach(item IN LISTS staged_items)
    if(NOT EXISTS "${item}")
        continue()
    endif()
    get_filename_component(name "${item}" NAME)
    if(IS_DIRECTORY "${item}")
        file(REMOVE_RECURSE "${DESTINATION}/${name}")
    endif()
    file(COPY "${item}" DESTINATION "${DESTINATION}")
endforeach()
