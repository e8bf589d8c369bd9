# start-up, shut-down and the figures, without a desktop
pw_add_test(tst_display SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_display.cpp LABELS app)
pw_add_test(tst_appcore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appcore.cpp LABELS app)
