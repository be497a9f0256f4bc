# Warnings and sanitizers as interface targets: every target of the project links
# kwel_warnings and kwel_sanitizers, so one place decides how strict the build is and how it
# is instrumented.
add_library(kwel_warnings INTERFACE)
target_compile_options(kwel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kwel_warnings INTERFACE -Wduplicated-cond -Wlogical-op)
else()
  # GCC 12 runs this check after inlining and reports paths inside Asio's executors and
  # scheduler and libstdc++'s stream buffers (some 180 in the dev build, none in our code),
  # which no change of ours can settle. Clang checks what the source says; the fuzz build
  # compiles every target with it.
  target_compile_options(kwel_warnings INTERFACE -Wnull-dereference)
endif()
# Records are built with designated initializers that name only the fields present; every
# other field starts absent on purpose, which this warning would flag on every record.
target_compile_options(kwel_warnings INTERFACE -Wno-missing-field-initializers)
# GCC 12 reports Asio's coroutine frame allocator as a mismatched new/delete pair; it is not
# (the frame's operator new and delete are a matching pair of class-specific functions).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kwel_warnings INTERFACE -Wno-mismatched-new-delete)
endif()
# GCC reads every file of a unity batch but the first as a header, and warns when a "header"
# declares a type that uses a file-local one (each coroutine frame of a file-local function
# does). The batch is one translation unit, so nothing is shared across units as the warning
# fears.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kwel_warnings INTERFACE -Wno-subobject-linkage)
endif()
if(KWEL_WERROR)
  target_compile_options(kwel_warnings INTERFACE -Werror)
endif()

if(KWEL_SANITIZE)
  # GCC's flow analysis runs over the sanitizers' instrumentation and then reports Beast's
  # optional header fields as maybe uninitialized; the plain build keeps this warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kwel_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
  # GCC warns that ThreadSanitizer does not model the fences Asio uses; Asio's fences sit
  # beside atomics that TSan does see, so the warning says nothing about our code.
  if(KWEL_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kwel_warnings INTERFACE -Wno-tsan)
  endif()
endif()

# The instrumentation of the sanitizer and fuzz builds. Every C++ target of the project links
# kwel_sanitizers beside kwel_warnings, Asio's and Beast's compiled part too: ThreadSanitizer
# sees no synchronisation in code it has not instrumented, and then reports races that are
# not there.
# Exported libraries link both as $<BUILD_INTERFACE:...>, so the package carries neither.
add_library(kwel_sanitizers INTERFACE)
if(KWEL_SANITIZE)
  target_compile_options(kwel_sanitizers INTERFACE
    -fsanitize=${KWEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kwel_sanitizers INTERFACE -fsanitize=${KWEL_SANITIZE})
endif()
# Coverage feedback for libFuzzer; only the harnesses link its driver. A target that sets the
# property KWEL_FUZZ_UNGUIDED is left out: code that plays a peer should not guide the fuzzer.
if(KWEL_FUZZ)
  target_compile_options(kwel_sanitizers INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KWEL_FUZZ_UNGUIDED>>>:-fsanitize=fuzzer-no-link>)
endif()

# Compile options added after the build type's to the test programs and the fuzz harnesses.
# The presets that run tests compile them without optimisation (dev with line tables only):
# the test files are most of what those builds compile and then take a third less time, and
# the sanitizers check them as well at -O0. The code under test and the fake daemons of
# testing/, which serve replies of up to 100 MB, keep the build's level.
set(KWEL_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the test programs and testing/")

# Small helper so every test binary is declared the same way.
function(kwel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${KWEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kwel_warnings kwel_sanitizers GTest::gtest
    GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
