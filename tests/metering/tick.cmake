# metering tick
pw_add_test(tst_metertick SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_metertick.cpp LABELS metering)
