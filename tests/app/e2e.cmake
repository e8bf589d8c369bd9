# The real program under its own X server inside a network namespace; needs
# root, iproute2, Xvfb and xdotool, and skips without them.
pw_add_test(tst_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_e2e.cpp LABELS e2e TIMEOUT 300)
target_compile_definitions(tst_e2e PRIVATE PEGELWART_EXE="$<TARGET_FILE:pegelwart>")
add_dependencies(tst_e2e pegelwart)
