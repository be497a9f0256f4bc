# A compiler cache for rebuilding locally: the presets turn KWEL_CCACHE on, and ccache then
# compiles when it is installed (scripts/setup.sh installs it). Nothing depends on it: without
# ccache, or with CCACHE_DISABLE=1 in the environment, every file is compiled as usual. A
# launcher chosen by the caller (CMAKE_CXX_COMPILER_LAUNCHER) is left as it is.
option(KWEL_CCACHE "Compile through ccache when it is installed" OFF)
if(KWEL_CCACHE)
  find_program(KWEL_CCACHE_PROGRAM ccache)
  foreach(lang C CXX)
    if(KWEL_CCACHE_PROGRAM AND NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${KWEL_CCACHE_PROGRAM})
    endif()
  endforeach()
endif()
