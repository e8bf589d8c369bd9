# main window, tray and message boxes (pw_gui)
pw_add_test(tst_mainwindow GUI LABELS gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/faketrayhost.h)
pw_add_test(tst_mainwindow_boxes GUI LABELS gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_boxes.cpp)
pw_add_test(tst_mainwindow_core GUI LABELS gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow_core.cpp ${CMAKE_CURRENT_LIST_DIR}/faketrayhost.h)
