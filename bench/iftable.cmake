# The namespace helper of the tests is compiled in: the release preset builds no tests.
add_executable(bench_iftable ${CMAKE_CURRENT_LIST_DIR}/bench_iftable.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/netns.cpp ${CMAKE_SOURCE_DIR}/tests/support/netns.h)
target_include_directories(bench_iftable PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_iftable PRIVATE pw_core benchmark::benchmark)
