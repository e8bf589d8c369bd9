add_executable(bare_tray_app ${CMAKE_CURRENT_LIST_DIR}/idle/bare_tray_app.cpp)
target_link_libraries(bare_tray_app PRIVATE Qt6::Widgets)
# The metering tick of the real engine and window against one reading of the
# table; the namespace helper of the tests is compiled in (the release preset
# builds no tests).
add_executable(bench_tick ${CMAKE_CURRENT_LIST_DIR}/bench_tick.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/netns.cpp ${CMAKE_SOURCE_DIR}/tests/support/netns.h)
target_include_directories(bench_tick PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_tick PRIVATE pw_gui benchmark::benchmark)
