# start-up, shut-down and display logic that runs without a desktop (pw_core)
target_sources(pw_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/maindisplay.h
    ${CMAKE_CURRENT_LIST_DIR}/appcore.cpp ${CMAKE_CURRENT_LIST_DIR}/appcore.h
    ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp ${CMAKE_CURRENT_LIST_DIR}/commandline.h
    ${CMAKE_CURRENT_LIST_DIR}/display.cpp ${CMAKE_CURRENT_LIST_DIR}/display.h
    ${CMAKE_CURRENT_LIST_DIR}/singleinstance.cpp ${CMAKE_CURRENT_LIST_DIR}/singleinstance.h
    ${CMAKE_CURRENT_LIST_DIR}/unixsignals.cpp ${CMAKE_CURRENT_LIST_DIR}/unixsignals.h)
