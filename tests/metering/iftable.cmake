pw_add_test(tst_iftable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_iftable.cpp)
# Runs itself inside a network namespace pair when started as root; skips otherwise.
pw_add_test(tst_iftable_netns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_iftable_netns.cpp LABELS netns TIMEOUT 120)
