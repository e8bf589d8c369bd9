# log database, recording, totals
target_sources(pw_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/logdatabase.cpp ${CMAKE_CURRENT_LIST_DIR}/logdatabase.h
    ${CMAKE_CURRENT_LIST_DIR}/logquery.cpp ${CMAKE_CURRENT_LIST_DIR}/logquery.h
    ${CMAKE_CURRENT_LIST_DIR}/recording.cpp ${CMAKE_CURRENT_LIST_DIR}/recording.h
    ${CMAKE_CURRENT_LIST_DIR}/totals.cpp ${CMAKE_CURRENT_LIST_DIR}/totals.h)
