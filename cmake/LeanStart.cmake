# The program runs once per command, so its start is part of its speed. It never builds a
# URL transport, so it links neither TLS nor Boost.URL. Loading and relocating shared
# libraries (libstdc++, libedit and what it uses) cost more than the whole rest of
# `kwel_rizoduro health` does, so the packaged program loads the C library alone, and the
# chat loads libedit when it edits lines. Linked statically at a fixed address it needs no
# dynamic loader at all (bench/ measures both). The price: in a static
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

# kwel_lean_start(TARGET [PACKAGED]): links TARGET as the program is linked in this build;
# with PACKAGED always as in the Debian package, whatever KWEL_STATIC_PROGRAM says (the bench
# measures a C++ reference program linked that way beside the static program).
function(kwel_lean_start target)
  cmake_parse_arguments(PARSE_ARGV 1 L "PACKAGED" "" "")
  # Asio and Beast come compiled in one piece each (libs/asio); the program keeps only the
  # sections it uses, so it loads no bigger than with their header-only form.
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(KWEL_STATIC_PROGRAM AND NOT L_PACKAGED)
    target_link_options(${target} PRIVATE -static)
  elseif(NOT KWEL_SANITIZE AND NOT KWEL_FUZZ)
    # Linked dynamically (the packaged program), it still loads no shared library but the C
    # library: the C++ runtime goes into the program, where the loader has nothing to look up.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    # libstdc++'s conversions of floating-point numbers set the rounding mode, a function of
    # the maths library: taken from its archive, so that libm.so is not loaded for it either.
    target_link_options(${target} PRIVATE -Wl,--undefined=fesetround,--undefined=fegetround
      -l:libm.a)
    # The JSON library's public parsing interface compiles its readers of binary formats in
    # beside the text reader; an unoptimised build keeps them, and they call ldexp, which the
    # C library defines as well as the maths library. Named ahead of everything, the C library
    # is the one that provides it.
    target_link_options(${target} PRIVATE -Wl,--push-state,--no-as-needed,-l:libc.so.6,--pop-state)
    # The relative relocations packed (glibc 2.36): fewer to read and apply at each start.
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
