add_executable(bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/idle/bare_tray_app.cpp)
target_link_libraries(bare_tray_app PRIVATE Qt6::Widgets)
# The metering tick of the real engine and window against one reading of the
# table; the namespace helper of the tests is compiled in (the release preset
# builds no tests).
add_executable(bench_tick ${CMAKE_CURRENT_LIST_DIR}/bench_tick.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/netns.cpp ${CMAKE_SOURCE_DIR}/tests/support/netns.h)
target_include_directories(bench_tick PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_tick PRIVATE pw_gui benchmark::benchmark)
# Idle: the real program beside the yardstick under Xvfb (bench/idle/).
add_executable(idle_bench ${CMAKE_CURRENT_LIST_DIR}/idle/idle_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/netns.cpp ${CMAKE_SOURCE_DIR}/tests/support/netns.h)
target_include_directories(idle_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(idle_bench PRIVATE pw_core)
target_compile_definitions(idle_bench PRIVATE
    PEGELWART_EXE="$<TARGET_FILE:pegelwart>" BARE_TRAY_APP_EXE="$<TARGET_FILE:bare_tray_app>")
add_dependencies(idle_bench pegelwart bare_tray_app)
# Start-up of the real program to its mapped window, empty log against 1,000,000 rows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE pw_core PkgConfig::XCB)
target_compile_definitions(bench_startup PRIVATE PEGELWART_EXE="$<TARGET_FILE:pegelwart>")
add_dependencies(bench_startup pegelwart)
