target_sources(pw_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/iftable.cpp ${CMAKE_CURRENT_LIST_DIR}/iftable.h
    ${CMAKE_CURRENT_LIST_DIR}/iftablebuilder.cpp ${CMAKE_CURRENT_LIST_DIR}/iftablebuilder.h
    ${CMAKE_CURRENT_LIST_DIR}/netlinkiftablesource.cpp ${CMAKE_CURRENT_LIST_DIR}/netlinkiftablesource.h)
