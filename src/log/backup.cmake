# running-connection backup and recovery
target_sources(pw_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/backup.cpp ${CMAKE_CURRENT_LIST_DIR}/backup.h)
