# log database, recording, totals
pw_add_test(tst_logdatabase SOURCES tst_logdatabase.cpp tst_logdatabase_support.h LABELS log)
pw_add_test(tst_recording SOURCES tst_recording.cpp tst_logdatabase_support.h LABELS log)
pw_add_test(tst_totals SOURCES tst_totals.cpp LABELS log)
