add_executable(bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/idle/bare_tray_app.cpp)
target_link_libraries(bare_tray_app PRIVATE Qt6::Widgets)
# The metering tick of the real engine and window against one reading of the table.
add_executable(bench_tick ${CMAKE_CURRENT_LIST_DIR}/bench_tick.cpp)
target_link_libraries(bench_tick PRIVATE pw_gui pw_benchsupport)
# Idle: the real program beside the yardstick under Xvfb (bench/idle/).
add_executable(idle_bench ${CMAKE_CURRENT_LIST_DIR}/idle/idle_bench.cpp)
target_link_libraries(idle_bench PRIVATE pw_benchsupport)
target_compile_definitions(idle_bench PRIVATE
    PEGELWART_EXE="$<TARGET_FILE:pegelwart>" BARE_TRAY_APP_EXE="$<TARGET_FILE:bare_tray_app>")
add_dependencies(idle_bench pegelwart bare_tray_app)
# Start-up of the real program to its mapped window, empty log against 1,000,000 rows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE pw_benchsupport PkgConfig::XCB)
target_compile_definitions(bench_startup PRIVATE PEGELWART_EXE="$<TARGET_FILE:pegelwart>")
add_dependencies(bench_startup pegelwart)
