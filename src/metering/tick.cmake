target_sources(pw_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/meterstate.h
    ${CMAKE_CURRENT_LIST_DIR}/metertick.cpp ${CMAKE_CURRENT_LIST_DIR}/metertick.h)
