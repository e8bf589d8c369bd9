# windows, tray and the program (pw_gui)
target_sources(pw_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/germanlocale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/germanlocale.h
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mainwindow_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/programicon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/programicon.h
    ${CMAKE_CURRENT_LIST_DIR}/qtmessageboxes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qtmessageboxes.h
    ${CMAKE_CURRENT_LIST_DIR}/trayicon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trayicon.h)

add_executable(pegelwart ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(pegelwart PRIVATE pw_gui)
install(TARGETS pegelwart RUNTIME DESTINATION bin)
