# running-connection backup and recovery
pw_add_test(tst_backup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backup.cpp LABELS log)
