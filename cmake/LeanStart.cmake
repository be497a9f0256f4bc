# The program runs once per command, so its start is part of its speed. It never builds a
# URL transport, so it links neither TLS nor Boost.URL. Linked dynamically, loading and
# relocating libstdc++ and libedit still costs more than the whole rest of
# `kwel_rizoduro health` does; linked statically at a fixed address it needs no dynamic
# loader (bench/ measures the static program). The price: in a static
# program the first exception of a run sorts the unwind tables, some milliseconds, which only
# a reply that cannot be read or a request that cannot be written pays (the command line
# throws nothing). Sanitizer and fuzzing runtimes cannot be linked statically.
option(KWEL_STATIC_PROGRAM "Link the command-line program statically, for a fast start" OFF)
if(KWEL_SANITIZE OR KWEL_FUZZ)
  set(KWEL_STATIC_PROGRAM OFF)
endif()

if(KWEL_STATIC_PROGRAM)
  # Code and data the program never uses are left out, so what a start touches lies closer
  # together: fewer pages to fault in, and a smaller resident size.
  add_compile_options(-ffunction-sections -fdata-sections)
  # Look for the static archives, also in a build directory that found shared ones before.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(Boost_USE_STATIC_LIBS ON)
  foreach(cached OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY)
    if(${cached} MATCHES "\\.so")
      unset(${cached} CACHE)
    endif()
  endforeach()
endif()

function(kwel_lean_start target)
  # Asio and Beast come compiled in one piece each (libs/asio); the program keeps only the
  # sections it uses, so it loads no bigger than with their header-only form.
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(KWEL_STATIC_PROGRAM)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
