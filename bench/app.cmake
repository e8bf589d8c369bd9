add_executable(bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/idle/bare_tray_app.cpp)
target_link_libraries(bare_tray_app PRIVATE Qt6::Widgets)
