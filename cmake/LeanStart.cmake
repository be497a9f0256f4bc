# The program runs once per command, so its start is part of its speed. Linked dynamically,
# loading and relocating libstdc++, OpenSSL, Boost.URL and libedit costs several times what
# the whole rest of `kwel_rizoduro health` does. Linked statically at a fixed address it
# needs no dynamic loader, and OpenSSL, there for the URL kind, costs little more than its
# CPU probe until a URL transport uses it (bench/ measures all this). The price: in a static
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
  if(KWEL_STATIC_PROGRAM)
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
  endif()
endfunction()
