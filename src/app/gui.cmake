# windows, tray and the program (pw_gui)
add_executable(pegelwart ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(pegelwart PRIVATE pw_gui)
install(TARGETS pegelwart RUNTIME DESTINATION bin)
