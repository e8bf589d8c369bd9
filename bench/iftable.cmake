add_executable(bench_iftable ${CMAKE_CURRENT_LIST_DIR}/bench_iftable.cpp)
target_link_libraries(bench_iftable PRIVATE pw_benchsupport)
