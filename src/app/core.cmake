# start-up, shut-down and display logic that runs without a desktop (pw_core)
target_sources(pw_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/maindisplay.h
    ${CMAKE_CURRENT_LIST_DIR}/display.cpp ${CMAKE_CURRENT_LIST_DIR}/display.h)
