# One interface target carries the options every Pegelwart target shares.
add_library(pw_options INTERFACE)
target_compile_definitions(pw_options INTERFACE
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING)
target_compile_options(pw_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(PEGELWART_WERROR)
    target_compile_options(pw_options INTERFACE -Werror)
endif()
if(PEGELWART_SANITIZE)
    target_compile_options(pw_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(pw_options INTERFACE -fsanitize=address,undefined)
endif()
